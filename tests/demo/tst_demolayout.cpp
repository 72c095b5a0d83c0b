// The demo picture's layout rules on plain rectangles: which frames break them (overlays on top of
// each other, over the backdrop's texts, off the canvas) and where an overlay goes to keep clear.
#include "DemoLayout.h"

#include <QtTest>

using DemoLayout::Box;

// Registering the list types lets the data tables below carry lists of boxes and of rectangles as
// columns, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(QList<Box>)
Q_DECLARE_METATYPE(QList<QRect>)

namespace {
// All cases are judged on the demo's 1280x720 canvas; for Pollmark at (900,130) with size 696x920,
// 900+696 = 1596 passes 1280 and 130+920 = 1050 passes 720.
const QSize kCanvas(1280, 720);
}

class TestDemoLayout : public QObject {
    Q_OBJECT
private slots:
    void faults_data()
    {
        QTest::addColumn<QList<Box>>("overlays");
        QTest::addColumn<QList<Box>>("texts");
        QTest::addColumn<QStringList>("expected");
        // Title and footer are the backdrop's texts, thanks and song the overlays; thanks ends at
        // x 597 and song starts at x 629, and both lie below y 577, far under the texts at the
        // top.
        const Box title{QStringLiteral("title"), QRect(126, 28, 219, 32)};
        const Box footer{QStringLiteral("footer"), QRect(1006, 34, 242, 20)};
        const Box thanks{QStringLiteral("ThankeryPlugin"), QRect(32, 577, 566, 111)};
        const Box song{QStringLiteral("Tunebar"), QRect(629, 640, 619, 48)};

        // clang-format off
        QTest::newRow("clean") << QList<Box>{thanks, song} << QList<Box>{title, footer} << QStringList();
        // Boxes that only share an edge must not count as faults: a spans x 0..99 and b starts at
        // x 100, c starts at y 50 under a, and the title starts at x 200 just past b.
        QTest::newRow("edges touching are not overlapping")
            << QList<Box>{{QStringLiteral("a"), QRect(0, 0, 100, 50)}, {QStringLiteral("b"), QRect(100, 0, 100, 50)},
                          {QStringLiteral("c"), QRect(0, 50, 100, 50)}}
            << QList<Box>{{QStringLiteral("title"), QRect(200, 0, 10, 10)}} << QStringList();
        // Thanks (x 32..597, y 577..687) and Phonecast (x 505..792, y 120..631) share x 505..597
        // and y 577..631; the fault names both boxes with their geometry.
        QTest::newRow("two overlays overlap")
            << QList<Box>{thanks, {QStringLiteral("Phonecast"), QRect(505, 120, 288, 512)}} << QList<Box>{}
            << QStringList{QStringLiteral("ThankeryPlugin (32,577 566x111) overlaps Phonecast (505,120 288x512)")};
        // At the origin the song spans x 0..618 and y 0..47, which meets the title (x 126..344, y
        // 28..59) but not the footer at x 1006.
        QTest::newRow("the song at the origin over the title")
            << QList<Box>{{QStringLiteral("Tunebar"), QRect(0, 0, 619, 48)}} << QList<Box>{title, footer}
            << QStringList{QStringLiteral("Tunebar (0,0 619x48) covers the backdrop's title (126,28 219x32)")};
        QTest::newRow("thanks over the footer")
            << QList<Box>{thanks} << QList<Box>{{QStringLiteral("footer"), QRect(32, 668, 240, 28)}}
            << QStringList{QStringLiteral("ThankeryPlugin (32,577 566x111) covers the backdrop's footer (32,668 240x28)")};
        // A frame off the canvas is one fault that names the canvas size.
        QTest::newRow("past the canvas's edge")
            << QList<Box>{{QStringLiteral("Pollmark"), QRect(900, 130, 696, 920)}} << QList<Box>{}
            << QStringList{QStringLiteral("Pollmark (900,130 696x920) is not all on the 1280x720 canvas")};
        // Expected order: each overlay's overlaps with the overlays after it, then the texts it
        // covers, before the next overlay; each pair appears once, and b misses the title because
        // the title ends at y 29.
        QTest::newRow("every fault of a frame")
            << QList<Box>{{QStringLiteral("a"), QRect(0, 0, 200, 200)}, {QStringLiteral("b"), QRect(100, 100, 200, 200)},
                          {QStringLiteral("c"), QRect(150, 150, 10, 10)}}
            << QList<Box>{{QStringLiteral("title"), QRect(190, 10, 20, 20)}}
            << QStringList{QStringLiteral("a (0,0 200x200) overlaps b (100,100 200x200)"),
                           QStringLiteral("a (0,0 200x200) overlaps c (150,150 10x10)"),
                           QStringLiteral("a (0,0 200x200) covers the backdrop's title (190,10 20x20)"),
                           QStringLiteral("b (100,100 200x200) overlaps c (150,150 10x10)")};
        // clang-format on
    }

    void faults()
    {
        QFETCH(QList<Box>, overlays);
        QFETCH(QList<Box>, texts);
        QFETCH(QStringList, expected);
        // A clean frame gives an empty list.
        QCOMPARE(DemoLayout::Faults(DemoLayout::Frame{overlays, texts}, kCanvas), expected);
    }

    void clear_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<QList<QRect>>("obstacles");
        QTest::addColumn<int>("gap");
        QTest::addColumn<QRect>("expected");
        // Anchors go through the table as int and are turned back into Qt::Alignment when Clear is
        // called.
        const int bottom = int(Qt::AlignLeft | Qt::AlignBottom);
        // clang-format off
        QTest::newRow("already clear: stays")
            << QRect(32, 577, 566, 111) << bottom << QList<QRect>{QRect(1006, 34, 242, 20)} << 12
            << QRect(32, 577, 566, 111);
        // A bottom-anchored rect moves up: footer top 668, minus gap 12, minus height 111 gives y
        // 545.
        QTest::newRow("bottom side: up above the footer, the gap kept")
            << QRect(32, 577, 566, 111) << bottom << QList<QRect>{QRect(32, 668, 240, 28)} << 12
            << QRect(32, 545, 566, 111);
        // A top-anchored rect moves down: title bottom edge 20+40 = 60, plus gap 12 gives y 72.
        QTest::newRow("top side: down below the title")
            << QRect(496, 32, 288, 512) << int(Qt::AlignHCenter | Qt::AlignTop) << QList<QRect>{QRect(400, 20, 200, 40)}
            << 12 << QRect(496, 72, 288, 512);
        // A centred anchor may go either way: the obstacle covers y 280..309, so down means y 310
        // (10 pixels) and up means y 180 (120 pixels); the nearer one wins.
        QTest::newRow("centred: the nearer way")
            << QRect(100, 300, 100, 100) << int(Qt::AlignLeft | Qt::AlignVCenter) << QList<QRect>{QRect(100, 280, 100, 30)}
            << 0 << QRect(100, 310, 100, 100);
        // Both obstacles meet the song's x range, so it must rise above the higher top, 600:
        // 600-48 = 552.
        QTest::newRow("clear of several at once")
            << QRect(629, 640, 619, 48) << int(Qt::AlignRight | Qt::AlignBottom)
            << QList<QRect>{QRect(600, 650, 100, 20), QRect(1000, 600, 100, 30)} << 0 << QRect(629, 552, 619, 48);
        // The obstacle fills y 50..719, so the only room is above with y at -51, which is off the
        // canvas, and the rect is returned as given.
        QTest::newRow("no clear place on the canvas: unchanged")
            << QRect(0, 600, 100, 100) << bottom << QList<QRect>{QRect(0, 50, 100, 670)} << 0
            << QRect(0, 600, 100, 100);
        // clang-format on
    }

    void clear()
    {
        QFETCH(QRect, rect);
        QFETCH(int, anchor);
        QFETCH(QList<QRect>, obstacles);
        QFETCH(int, gap);
        QFETCH(QRect, expected);
        QCOMPARE(DemoLayout::Clear(rect, Qt::Alignment(anchor), obstacles, kCanvas, gap), expected);
    }
};

QTEST_MAIN(TestDemoLayout)
#include "tst_demolayout.moc"
