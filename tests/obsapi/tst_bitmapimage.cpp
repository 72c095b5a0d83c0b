/*
 * Checks that BitmapImage loads a picture from a path set before Init, reports its frame count and
 * size, and shows a current frame that Tick advances. A two-frame animated GIF and a one-frame PNG
 * are written to a temporary directory before each load, so the tests need no files on disk. A
 * path that cannot be opened must make Init fail and leave no texture and a zero size.
 */
#include "BitmapImage.h"
#include "Texture.h"

#include <QtTest>

namespace {

// A 1x1 GIF with two frames (red, then blue), 100 ms each, looping.
const unsigned char kTwoFrameGif[] = {
    'G', 'I', 'F', '8', '9', 'a',
    0x01, 0x00, 0x01, 0x00,     // logical screen 1 x 1
    0x80, 0x00, 0x00,           // global colour table of 2 entries, background 0, no aspect
    0xFF, 0x00, 0x00,           // colour 0: red
    0x00, 0x00, 0xFF,           // colour 1: blue
    0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
    0x03, 0x01, 0x00, 0x00, 0x00, // loop forever
    0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, // frame 1: delay 10 cs
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
    0x02, 0x02, 0x44, 0x01, 0x00, // LZW: clear, index 0, end
    0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, // frame 2: delay 10 cs
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
    0x02, 0x02, 0x4C, 0x01, 0x00, // LZW: clear, index 1, end
    0x3B,
};

// Reads the top-left pixel of the frame that is showing now; the texture must exist, so call this
// only after a successful Init.
QRgb Pixel(const BitmapImage& image)
{
    return image.GetTexture()->GetImage().pixel(0, 0);
}

} // namespace

class TestBitmapImage : public QObject {
    Q_OBJECT
private slots:
    void animatedGifAdvancesWithTicks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("default_img.gif"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The GIF bytes are written as they are, and Init then reads them back from this path.
        file.write(reinterpret_cast<const char*>(kTwoFrameGif), sizeof kTwoFrameGif);
        file.close();

        BitmapImage image;
        image.SetPath(path.toStdWString().c_str());
        QVERIFY(image.Init());
        QCOMPARE(image.NumFrames(), 2u);
        QCOMPARE(image.GetSize(), Vect2(1, 1));
        QCOMPARE(Pixel(image), qRgb(255, 0, 0));
        // 50 ms is less than the 100 ms delay of frame 1, so red is still showing.
        image.Tick(0.05f);
        QCOMPARE(Pixel(image), qRgb(255, 0, 0));
        // Now 50 + 60 = 110 ms has passed, which is beyond 100 ms, so the blue frame shows.
        image.Tick(0.06f);
        QCOMPARE(Pixel(image), qRgb(0, 0, 255));
        // At 210 ms both frames have run, and the loop flag brings red back.
        image.Tick(0.1f);
        QCOMPARE(Pixel(image), qRgb(255, 0, 0));
    }

    void stillPictureHasOneFrame()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("still.png"));
        QImage still(5, 3, QImage::Format_ARGB32);
        still.fill(qRgb(1, 2, 3));
        QVERIFY(still.save(path));
        BitmapImage image;
        image.SetPath(path.toStdWString().c_str());
        QVERIFY(image.Init());
        // A long tick on a single-frame image must leave that frame as it is.
        image.Tick(10.0f);
        QCOMPARE(image.GetSize(), Vect2(5, 3));
        QCOMPARE(Pixel(image), qRgb(1, 2, 3));
    }

    void missingFileFails()
    {
        BitmapImage image;
        image.SetPath(L"/nonexistent/default_img.gif");
        QVERIFY(!image.Init());
        // A failed Init must leave no texture, so callers test GetTexture for null before they
        // draw.
        QVERIFY(image.GetTexture() == nullptr);
        QCOMPARE(image.GetSize(), Vect2());
    }
};

QTEST_MAIN(TestBitmapImage)
#include "tst_bitmapimage.moc"
