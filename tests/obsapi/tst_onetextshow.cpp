/*
 * Tests OneTextShow, a text element whose style, scroll speed and opacity come from prefixed keys
 * of an XElement, while the text itself sits under the unprefixed key "text". Preprocess
 * rasterises the text and skips the work when nothing has changed. Render draws through the global
 * GS, so each drawing test points GS at a local GraphicsSystem and sets it back to null. Tick
 * moves scrolling text left at the configured speed in pixels per second. SaveSettings writes the
 * text back to the element.
 */
#include "GraphicsSystem.h"
#include "OneTextShow.h"
#include "XElement.h"

#include <QtTest>

namespace {

// Counts pixels whose RGB lies within the tolerance of colour; alpha is ignored because the canvas
// is cleared to opaque black.
int CountNear(const QImage& image, QRgb colour, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAbs(qRed(p) - qRed(colour)) <= tolerance && qAbs(qGreen(p) - qGreen(colour)) <= tolerance
                && qAbs(qBlue(p) - qBlue(colour)) <= tolerance)
                ++n;
        }
    return n;
}

} // namespace

class TestOneTextShow : public QObject {
    Q_OBJECT
private slots:
    void readsItsPrefixedKeys()
    {
        XElement data(L"data");
        data.SetInt(L"thankery_fontsize", 20);
        data.SetInt(L"thankery_scrollSpeed", 30);
        data.SetInt(L"thankery_textOpacity", 40);
        data.SetString(L"thankery_font", L"WenQuanYi Micro Hei");
        data.SetInt(L"thankery_bold", 1);
        data.SetInt(L"thankery_italic", 1);
        data.SetInt(L"thankery_vertical", 1);
        data.SetHex(L"thankery_color", 0x00FF00);
        // Only keys with this object's own prefix are read, so the 99 must not change the font
        // size.
        data.SetInt(L"musictitle_fontsize", 99); // another prefix: ignored
        OneTextShow text(L"thankery_", &data);
        QCOMPARE(text.Style().pixelSize, 20);
        QCOMPARE(text.ScrollSpeed(), 30);
        QCOMPARE(text.Opacity(), 40);
        QCOMPARE(text.Style().face, QStringLiteral("WenQuanYi Micro Hei"));
        QVERIFY(text.Style().bold && text.Style().italic && text.Style().vertical);
        // The colour is stored as 0x00FF00 without alpha, and it reads back with alpha forced to
        // 0xFF.
        QCOMPARE(text.Style().color, 0xFF00FF00u);
    }

    void defaultsWithoutKeys()
    {
        XElement data(L"data");
        OneTextShow text(L"musictitle_", &data);
        QCOMPARE(text.Style().pixelSize, 36);
        QCOMPARE(text.ScrollSpeed(), 0);
        QCOMPARE(text.Opacity(), 100);
        QCOMPARE(text.Style().face, QStringLiteral("微软雅黑"));
        // With no keys at all, these defaults apply: size 36, no scroll, full opacity and this
        // yellow colour.
        QCOMPARE(text.Style().color, 0xFFDEDE00u);
    }

    void textIsSetPreprocessedAndSaved()
    {
        XElement data(L"data");
        OneTextShow text(L"musictitle_", &data);
        const quint64 before = OBSTextRasterCount();
        text.SetString(L"text", L"请打开音乐播放器");
        text.Preprocess();
        text.Preprocess();
        // The second Preprocess sees no change and must not rasterise again, so the count rises by
        // exactly one.
        QCOMPARE(OBSTextRasterCount(), before + 1);
        QVERIFY(text.GetSize().x > 0);
        // SetString changes only the object; the element is not written until SaveSettings.
        QVERIFY(!data.HasItem(L"text"));
        text.SaveSettings();
        QCOMPARE(data.GetQString(L"text"), QStringLiteral("请打开音乐播放器"));
        // A new object on the same element must read the saved text back.
        OneTextShow reloaded(L"musictitle_", &data);
        QCOMPARE(QString::fromWCharArray(reloaded.GetString(L"text")), QStringLiteral("请打开音乐播放器"));
    }

    void baseSizeKeysGiveTheSize()
    {
        XElement data(L"data");
        data.SetFloat(L"thankery_baseSizeCX", 500.0f);
        data.SetFloat(L"thankery_baseSizeCY", 32.0f);
        OneTextShow text(L"thankery_", &data);
        // The base size keys override the measured text size.
        QCOMPARE(text.GetSize(), Vect2(500.0f, 32.0f));
    }

    void opacityFadesTheDrawnText_data()
    {
        QTest::addColumn<int>("opacity");
        QTest::addColumn<bool>("visible");
        QTest::newRow("full") << 100 << true;
        QTest::newRow("none") << 0 << false;
    }
    void opacityFadesTheDrawnText()
    {
        QFETCH(int, opacity);
        QFETCH(bool, visible);
        XElement data(L"data");
        data.SetInt(L"t_fontsize", 30);
        data.SetInt(L"t_textOpacity", opacity);
        data.SetHex(L"t_color", 0xFF0000);
        data.SetString(L"text", L"███");
        GraphicsSystem gs(300, 80);
        // Render draws through GS, so it must point at this canvas until EndFrame.
        GS = &gs;
        OneTextShow text(L"t_", &data);
        text.Preprocess();
        gs.BeginFrame(0xFF000000);
        text.Render(Vect2(10, 10), text.GetSize());
        gs.EndFrame();
        GS = nullptr;
        // At opacity 0 fewer than 30 red pixels must appear; at 100 the three solid blocks give
        // far more than that.
        QCOMPARE(CountNear(gs.GetCanvas(), qRgb(255, 0, 0), 3) > 30, visible);
    }

    void scrollingMovesTheTextLeft()
    {
        XElement data(L"data");
        data.SetInt(L"t_fontsize", 30);
        data.SetInt(L"t_scrollSpeed", 30);
        data.SetHex(L"t_color", 0xFF0000);
        data.SetString(L"text", L"█");
        data.SetFloat(L"t_baseSizeCX", 200.0f);
        data.SetFloat(L"t_baseSizeCY", 40.0f);
        GraphicsSystem gs(200, 40);
        GS = &gs;
        OneTextShow text(L"t_", &data);
        // The text leaves on the left and its next copy follows: the rightmost red column moves left.
        auto rightmostRed = [&]() {
            gs.BeginFrame(0xFF000000);
            text.Render(Vect2(0, 0), Vect2(200, 40));
            gs.EndFrame();
            const QImage& c = gs.GetCanvas();
            for (int x = c.width() - 1; x >= 0; --x)
                for (int y = 0; y < c.height(); ++y)
                    if (qRed(c.pixel(x, y)) > 200)
                        return x;
            return -1;
        };
        const int start = rightmostRed();
        // 30 px/s × 0.1 s = 3 px, so the rightmost red column must move exactly 3 to the left.
        text.Tick(0.1f); // 3 px at 30 px/s
        const int later = rightmostRed();
        GS = nullptr;
        QVERIFY2(start >= 0 && later >= 0, "text not drawn");
        QVERIFY2(later == start - 3, qPrintable(QStringLiteral("%1 -> %2").arg(start).arg(later)));
    }
};

QTEST_MAIN(TestOneTextShow)
#include "tst_onetextshow.moc"
