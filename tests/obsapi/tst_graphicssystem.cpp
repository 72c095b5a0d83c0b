/*
 * Tests the software GraphicsSystem, which draws textures onto a premultiplied ARGB canvas between
 * BeginFrame and EndFrame. Sprites are drawn from corner coordinates, and the alpha of the colour
 * argument scales their opacity. DrawSpritePart picks a sub-rectangle in normalised UV. The
 * texture keeps a scaled copy that is reused while the target size stays the same. Textures also
 * come from raw RGBA bytes with a checked pitch, or from files, where a missing file gives null.
 */
#include "GraphicsSystem.h"

#include <QtTest>

namespace {

QImage Solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Compares every channel, alpha included, within ±tolerance, which allows for rounding in
// premultiplied blending.
bool Near(QRgb actual, QRgb expected, int tolerance = 2)
{
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance
        && qAbs(qBlue(actual) - qBlue(expected)) <= tolerance && qAbs(qAlpha(actual) - qAlpha(expected)) <= tolerance;
}

} // namespace

class TestGraphicsSystem : public QObject {
    Q_OBJECT
private slots:
    void canvasIsPremultiplied()
    {
        GraphicsSystem gs(64, 32);
        QCOMPARE(gs.GetCanvas().format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(gs.GetCanvas().size(), QSize(64, 32));
    }

    void spriteAlphaScalesOpacity_data()
    {
        QTest::addColumn<uint>("colour");
        QTest::addColumn<int>("red");
        QTest::newRow("opaque") << 0xFFFFFFFFu << 255;
        // 0x80 is 128, so a white tint with half alpha over a black clear colour gives red near
        // 128.
        QTest::newRow("half") << 0x80FFFFFFu << 128;
        QTest::newRow("invisible") << 0x00FFFFFFu << 0;
    }
    void spriteAlphaScalesOpacity()
    {
        QFETCH(uint, colour);
        QFETCH(int, red);
        GraphicsSystem gs(40, 40);
        std::unique_ptr<Texture> tex(gs.CreateTextureFromImage(Solid(10, 10, qRgb(255, 0, 0))));
        gs.BeginFrame(0xFF000000);
        // The arguments are the corners (5,5) and (25,25); (15,15) lies inside, while (2,2) and
        // (30,30) must keep the black from BeginFrame.
        gs.DrawSprite(tex.get(), colour, 5, 5, 25, 25);
        gs.EndFrame();
        const QImage canvas = gs.GetCanvas().convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(Near(canvas.pixel(15, 15), qRgb(red, 0, 0)), qPrintable(QString::number(canvas.pixel(15, 15), 16)));
        QCOMPARE(canvas.pixel(2, 2), qRgb(0, 0, 0));   // outside the rectangle
        QCOMPARE(canvas.pixel(30, 30), qRgb(0, 0, 0));
    }

    void spriteFillsExactlyItsScaledRectangle()
    {
        GraphicsSystem gs(100, 100);
        std::unique_ptr<Texture> tex(gs.CreateTextureFromImage(Solid(4, 4, qRgb(0, 255, 0))));
        gs.BeginFrame(0xFF000000);
        // The right and bottom corners are exclusive: x covers 10..59 and y covers 20..39, 50×20
        // pixels, which the probes below check on both sides of each edge.
        gs.DrawSprite(tex.get(), 0xFFFFFFFF, 10, 20, 60, 40);
        gs.EndFrame();
        const QImage& c = gs.GetCanvas();
        // An opaque pixel is the same in premultiplied and straight form, so the canvas can be
        // read without conversion.
        QCOMPARE(c.pixel(10, 20), qRgb(0, 255, 0));
        QCOMPARE(c.pixel(59, 39), qRgb(0, 255, 0));
        QCOMPARE(c.pixel(60, 39), qRgb(0, 0, 0));
        QCOMPARE(c.pixel(59, 40), qRgb(0, 0, 0));
        QCOMPARE(c.pixel(9, 20), qRgb(0, 0, 0));
    }

    void spritePartDrawsTheLeftFraction()
    {
        // Left half red, right half blue: drawing u 0..0.5 over 40 px must give only red, 40 px wide.
        QImage image(20, 2, QImage::Format_ARGB32);
        for (int x = 0; x < 20; ++x)
            for (int y = 0; y < 2; ++y)
                image.setPixel(x, y, x < 10 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
        GraphicsSystem gs(100, 10);
        std::unique_ptr<Texture> tex(gs.CreateTextureFromImage(image));
        gs.BeginFrame(0xFF000000);
        // U from 0 to 0.5 picks texture columns 0..9, which are all red, and stretches them over x
        // 0..39.
        gs.DrawSpritePart(tex.get(), 0xFFFFFFFF, 0, 0, 40, 4, 0.0f, 0.0f, 0.5f, 1.0f);
        gs.EndFrame();
        const QImage& c = gs.GetCanvas();
        QCOMPARE(c.pixel(0, 1), qRgb(255, 0, 0));
        QCOMPARE(c.pixel(34, 1), qRgb(255, 0, 0)); // smooth scaling blends only near the seam at 40
        QCOMPARE(c.pixel(41, 1), qRgb(0, 0, 0));
    }

    void steadySizeIsScaledOnce()
    {
        GraphicsSystem gs(100, 100);
        std::unique_ptr<Texture> tex(gs.CreateTextureFromImage(Solid(10, 10, qRgb(1, 2, 3))));
        for (int frame = 0; frame < 5; ++frame) {
            gs.BeginFrame(0xFF000000);
            gs.DrawSprite(tex.get(), 0xFFFFFFFF, 0, 0, 50, 50);
            gs.EndFrame();
        }
        // Five frames at the same 50×50 target must scale the texture once and reuse that copy for
        // every draw.
        QCOMPARE(tex->ScaleCount(), quint64(1));
        QCOMPARE(gs.DrawCount(), quint64(5));
    }

    void createTextureUploadsRgbaBytes()
    {
        GraphicsSystem gs(8, 8);
        const uchar pixels[2 * 4] = {
            0xFF, 0x00, 0x00, 0xFF, // red, opaque
            0x00, 0x00, 0xFF, 0x80, // blue, half transparent
        };
        // The bytes are uploaded later through SetImage.
        std::unique_ptr<Texture> tex(gs.CreateTexture(2, 1, GS_RGBA, nullptr, false, false));
        QCOMPARE(tex->Width(), 2u);
        // A pitch of 8 bytes fits one row of 2 pixels × 4 bytes.
        QVERIFY(tex->SetImage(pixels, GS_IMAGEFORMAT_RGBA, 8));
        const QImage straight = tex->GetImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(straight.pixel(0, 0), qRgba(255, 0, 0, 255));
        // Near is used because the half alpha goes through premultiplied storage and back, which
        // can round by one.
        QVERIFY(Near(straight.pixel(1, 0), qRgba(0, 0, 255, 0x80)));
        QVERIFY(!tex->SetImage(pixels, GS_IMAGEFORMAT_RGBA, 4)); // pitch shorter than a row
    }

    void missingFileGivesNoTexture()
    {
        GraphicsSystem gs(8, 8);
        QVERIFY(gs.LoadTexture(L"/nonexistent/vote_back.png") == nullptr);
    }

    void loadedTextureReportsItsPixelSize()
    {
        QTemporaryDir dir;
        // A file name that is not ASCII checks that the wide path survives the trip to Qt file
        // loading.
        const QString path = dir.filePath(QStringLiteral("图.png"));
        QVERIFY(Solid(17, 9, qRgb(9, 9, 9)).save(path));
        GraphicsSystem gs(8, 8);
        std::unique_ptr<Texture> tex(gs.LoadTexture(path.toStdWString().c_str()));
        QVERIFY(tex);
        QCOMPARE(tex->Width(), 17u);
        QCOMPARE(tex->Height(), 9u);
    }
};

QTEST_MAIN(TestGraphicsSystem)
#include "tst_graphicssystem.moc"
