/*
 * Tests a text renderer in three ways. It rasterises again only when the text, size or colour
 * actually change. Its measured size grows with longer text and a bigger font. It paints its
 * colour only at or to the right of and below the given position. The raster count is a running
 * total, so each check compares it with a value read before the first UpdateTexture.
 */
#include "GraphicsSystem.h"
#include "SimpleTextShow.h"

#include <QtTest>

class TestSimpleTextShow : public QObject {
    Q_OBJECT
private slots:
    void rasterisesOnlyWhenSomethingChanged()
    {
        SimpleTextShow text;
        text.SetText(L"投票已结束");
        text.SetFontSize(12);
        // The count is taken as a baseline so that only this test's rasterisations are compared.
        const quint64 before = OBSTextRasterCount();
        text.UpdateTexture();
        QCOMPARE(OBSTextRasterCount(), before + 1);
        text.UpdateTexture();
        text.SetText(L"投票已结束"); // same text: no new rasterisation
        text.SetFontSize(12);
        text.UpdateTexture();
        QCOMPARE(OBSTextRasterCount(), before + 1);
        // A colour change on its own forces one new rasterisation, bringing the count to baseline
        // plus 2.
        text.SetColor(0xFFBD3A26);
        text.UpdateTexture();
        QCOMPARE(OBSTextRasterCount(), before + 2);
    }

    void sizeFollowsTextAndFontSize()
    {
        SimpleTextShow a, b, c;
        a.SetText(L"0%");
        b.SetText(L"100%");
        c.SetText(L"0%");
        a.SetFontSize(12);
        b.SetFontSize(12);
        c.SetFontSize(26);
        a.UpdateTexture();
        b.UpdateTexture();
        c.UpdateTexture();
        QVERIFY(a.TextWidth() > 0);
        QVERIFY(b.TextWidth() > a.TextWidth());
        QVERIFY(c.TextHeight() > a.TextHeight());
        // An object whose text was never set measures 0 wide and has no texture, even after
        // UpdateTexture.
        SimpleTextShow empty;
        empty.UpdateTexture();
        QCOMPARE(empty.TextWidth(), 0u);
        QVERIFY(empty.GetTexture() == nullptr);
    }

    void rendersInItsColourAtThePosition()
    {
        GraphicsSystem gs(200, 60);
        // GS points at this canvas only for the frame and is reset to null before the canvas is
        // read.
        GS = &gs;
        SimpleTextShow text;
        text.SetText(L"█████");
        text.SetFontSize(30);
        text.SetColor(0xFF2E9ECA);
        gs.BeginFrame(0xFF000000);
        // No UpdateTexture call precedes this Render, so coloured pixels can appear only if Render
        // prepares the texture itself. Every exact match must lie at or beyond x 50 and y 10.
        text.Render(0xFFFFFFFF, 50, 10);
        gs.EndFrame();
        GS = nullptr;
        const QImage canvas = gs.GetCanvas();
        int coloured = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                const QRgb p = canvas.pixel(x, y);
                if (p == qRgb(0x2E, 0x9E, 0xCA)) {
                    ++coloured;
                    QVERIFY(x >= 50 && y >= 10);
                }
            }
        }
        // More than 50 exactly coloured pixels are required, and the count is printed when there
        // are fewer.
        QVERIFY2(coloured > 50, qPrintable(QString::number(coloured)));
    }
};

QTEST_MAIN(TestSimpleTextShow)
#include "tst_simpletextshow.moc"
