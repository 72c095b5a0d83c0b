// The frameless windows' geometry alone: edge hit-test, cursor choice, resize limits, confining.
// Pure functions, so every case is one row of rectangles and points.
#include "FramelessGeometry_p.h"

#include <QtTest>

using namespace FramelessGeometry;

// Lets EdgeRule values be stored in QTest data columns.
Q_DECLARE_METATYPE(FramelessGeometry::EdgeRule)

namespace {
// Short names, so rows can write sets of edges as bit combinations such as L | T.
constexpr int L = EdgeLeft, R = EdgeRight, T = EdgeTop, B = EdgeBottom;

// A 200 x 150 frame at (100, 100): right edge x = 299, bottom edge y = 249.
const QRect kFrame(100, 100, 200, 150);
} // namespace

class TestFramelessGeometry : public QObject {
    Q_OBJECT
private slots:
    void edgesAt_data();
    void edgesAt();
    void cursorFor_data();
    void cursorFor();
    void resizeToPointer_data();
    void resizeToPointer();
    void resizeByDelta_data();
    void resizeByDelta();
    void confined_data();
    void confined();
};

void TestFramelessGeometry::edgesAt_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<EdgeRule>("rule");
    QTest::addColumn<int>("edges");
    const auto I = EdgeRule::Independent;
    const auto O = EdgeRule::OnePerAxis;

    // An edge is in reach within 8 pixels on either side of its line. The left line x=100 reaches
    // from 92 to 108, and the right line x=299 from 291 to 307; 109 and 91 are outside.
    // Independent reports every edge in reach. OnePerAxis keeps at most one edge per axis, and
    // left and top win when both edges of an axis are in reach.
    QTest::newRow("centre") << kFrame << QPoint(200, 175) << I << 0;
    QTest::newRow("left, 8 inside") << kFrame << QPoint(108, 175) << I << L;
    QTest::newRow("left, 9 inside") << kFrame << QPoint(109, 175) << I << 0;
    QTest::newRow("left, 8 outside") << kFrame << QPoint(92, 175) << O << L;
    QTest::newRow("left, 9 outside") << kFrame << QPoint(91, 175) << O << 0;
    QTest::newRow("right, 8 outside") << kFrame << QPoint(307, 175) << I << R;
    QTest::newRow("right, 9 outside") << kFrame << QPoint(308, 175) << I << 0;
    QTest::newRow("top, 8 inside") << kFrame << QPoint(200, 108) << O << T;
    QTest::newRow("bottom, on the line") << kFrame << QPoint(200, 249) << I << B;
    // The point lies on the bottom line, but x=320 is past the right edge's reach at 307, so it
    // hits nothing.
    QTest::newRow("bottom, beyond the corner's reach") << kFrame << QPoint(320, 249) << I << 0;
    QTest::newRow("top-left corner") << kFrame << QPoint(100, 100) << O << (L | T);
    QTest::newRow("top-right corner") << kFrame << QPoint(299, 100) << I << (R | T);
    QTest::newRow("bottom-left corner, outside") << kFrame << QPoint(94, 255) << O << (L | B);
    QTest::newRow("bottom-right corner") << kFrame << QPoint(299, 249) << I << (R | B);
    // A frame thinner than two margins: every edge is under the mouse.
    QTest::newRow("tiny frame, edges independent") << QRect(0, 0, 10, 10) << QPoint(5, 5) << I << (L | R | T | B);
    QTest::newRow("tiny frame, left and top win") << QRect(0, 0, 10, 10) << QPoint(5, 5) << O << (L | T);
}

void TestFramelessGeometry::edgesAt()
{
    QFETCH(QRect, frame);
    QFETCH(QPoint, pos);
    QFETCH(EdgeRule, rule);
    QFETCH(int, edges);
    QCOMPARE(EdgesAt(frame, pos, rule), edges);
}

void TestFramelessGeometry::cursorFor_data()
{
    QTest::addColumn<int>("edges");
    QTest::addColumn<Qt::CursorShape>("shape");
    // Left plus right gives the horizontal cursor, and all four edges fall to the
    // top-left/bottom-right diagonal. The two diagonal cursors are chosen by which pair of
    // opposite corners the edges meet at.
    QTest::newRow("none") << 0 << Qt::ArrowCursor;
    QTest::newRow("left") << L << Qt::SizeHorCursor;
    QTest::newRow("right") << R << Qt::SizeHorCursor;
    QTest::newRow("left and right") << (L | R) << Qt::SizeHorCursor;
    QTest::newRow("top") << T << Qt::SizeVerCursor;
    QTest::newRow("bottom") << B << Qt::SizeVerCursor;
    QTest::newRow("left+top") << (L | T) << Qt::SizeFDiagCursor;
    QTest::newRow("right+bottom") << (R | B) << Qt::SizeFDiagCursor;
    QTest::newRow("left+bottom") << (L | B) << Qt::SizeBDiagCursor;
    QTest::newRow("right+top") << (R | T) << Qt::SizeBDiagCursor;
    QTest::newRow("all four") << (L | R | T | B) << Qt::SizeFDiagCursor;
}

void TestFramelessGeometry::cursorFor()
{
    QFETCH(int, edges);
    QFETCH(Qt::CursorShape, shape);
    QCOMPARE(CursorFor(edges), shape);
}

void TestFramelessGeometry::resizeToPointer_data()
{
    QTest::addColumn<QRect>("current");
    QTest::addColumn<int>("edges");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QRect>("expected");
    // Pressed at kFrame; the widget's limit is 50 x 50.
    QTest::newRow("right edge to the pointer") << kFrame << R << QPoint(349, 0) << QRect(100, 100, 250, 150);
    QTest::newRow("left edge to the pointer") << kFrame << L << QPoint(50, 0) << QRect(50, 100, 250, 150);
    QTest::newRow("top-left corner") << kFrame << (L | T) << QPoint(90, 80) << QRect(90, 80, 210, 170);
    QTest::newRow("exactly 50 wide") << kFrame << R << QPoint(149, 0) << QRect(100, 100, 50, 150);
    QTest::newRow("49 wide keeps the current left and right")
        << QRect(100, 100, 120, 150) << R << QPoint(148, 0) << QRect(100, 100, 120, 150);
    QTest::newRow("left past the right edge keeps the current sides")
        << QRect(110, 100, 190, 150) << L << QPoint(400, 0) << QRect(110, 100, 190, 150);
    QTest::newRow("too low keeps the current top and bottom, width still follows")
        << QRect(100, 100, 200, 140) << (R | B) << QPoint(399, 120) << QRect(100, 100, 300, 140);
}

void TestFramelessGeometry::resizeToPointer()
{
    QFETCH(QRect, current);
    QFETCH(int, edges);
    QFETCH(QPoint, pointer);
    QFETCH(QRect, expected);
    // The press geometry is always kFrame; current is the geometry at the moment of the move.
    QCOMPARE(ResizeToPointer(kFrame, current, edges, pointer, QSize(50, 50)), expected);
}

void TestFramelessGeometry::resizeByDelta_data()
{
    QTest::addColumn<int>("edges");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("expected");
    // Pressed at kFrame (right 299, bottom 249); the dialog's limits here are 100 x 80 to 400 x 300.
    QTest::newRow("no edge") << 0 << QPoint(30, 30) << kFrame;
    QTest::newRow("left dragged out") << L << QPoint(-50, 0) << QRect(50, 100, 250, 150);
    QTest::newRow("right dragged in") << R << QPoint(-20, 0) << QRect(100, 100, 180, 150);
    QTest::newRow("bottom-right within limits") << (R | B) << QPoint(10, 20) << QRect(100, 100, 210, 170);
    QTest::newRow("left to exactly the minimum") << L << QPoint(100, 0) << QRect(200, 100, 100, 150);
    // Past a limit the dragged edge is set from the opposite edge at the press: right - minimum.
    QTest::newRow("left past the minimum") << L << QPoint(150, 0) << QRect(199, 100, 101, 150);
    QTest::newRow("right past the maximum") << R << QPoint(300, 0) << QRect(100, 100, 401, 150);
    // Top -200 would give height 350, above 300. The top edge becomes 249 - 300 = -51, giving
    // height 301.
    QTest::newRow("top past the maximum") << T << QPoint(0, -200) << QRect(100, -51, 200, 301);
    QTest::newRow("bottom past the minimum") << B << QPoint(0, -100) << QRect(100, 100, 200, 81);
    // Each axis is limited on its own: the left edge is clamped to 199 while the top still moves
    // by -10 to 90.
    QTest::newRow("left past the minimum, top within") << (L | T) << QPoint(190, -10) << QRect(199, 90, 101, 160);
}

void TestFramelessGeometry::resizeByDelta()
{
    QFETCH(int, edges);
    QFETCH(QPoint, delta);
    QFETCH(QRect, expected);
    QCOMPARE(ResizeByDelta(kFrame, edges, delta, QSize(100, 80), QSize(400, 300)), expected);
}

void TestFramelessGeometry::confined_data()
{
    QTest::addColumn<QRect>("r");
    QTest::addColumn<QRect>("expected");
    // Area 800 x 600 at the origin.
    QTest::newRow("inside") << QRect(10, 20, 100, 100) << QRect(10, 20, 100, 100);
    QTest::newRow("past the left and top") << QRect(-30, -5, 100, 100) << QRect(0, 0, 100, 100);
    QTest::newRow("past the right and bottom") << QRect(750, 550, 100, 100) << QRect(700, 500, 100, 100);
    // When the rectangle is larger than the area, the left and top edges win: it starts at the
    // origin and hangs past the right and bottom.
    QTest::newRow("larger than the area: left and top win") << QRect(-10, -10, 1000, 700) << QRect(0, 0, 1000, 700);
}

void TestFramelessGeometry::confined()
{
    QFETCH(QRect, r);
    QFETCH(QRect, expected);
    QCOMPARE(Confined(r, QRect(0, 0, 800, 600)), expected);
}

QTEST_GUILESS_MAIN(TestFramelessGeometry)
#include "tst_framelessgeometry.moc"
