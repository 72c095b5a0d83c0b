/*
 * Checks a frameless top-level widget that moves and resizes itself from its own mouse events,
 * driven by the shared wt helpers. It shows feedback through its own cursor rather than an
 * override cursor. It reports a finished move or resize through windowMoveEvent or
 * windowResizeEvent, carrying the final geometry, only at the release. Its movable and resizable
 * flags decide what a drag does, and hovers over registered children still set its cursor.
 */
#include "QFramelessWidget.h"
#include "WidgetTestHelpers.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Counts on_confirm calls so confirmSlotRunsVirtual can see slot_confirm reach the override.
class ConfirmWidget : public QFramelessWidget
{
public:
    using QFramelessWidget::QFramelessWidget;
    void on_confirm() override { ++confirms; }
    int confirms = 0;
};
} // namespace

class TestQFramelessWidget : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void dragMovesAndReportsOnRelease();
    void edgeResize_data();
    void edgeResize();
    void neitherMovableNorResizableIgnoresDrags();
    void cursorCheckWidget_data();
    void cursorCheckWidget();
    void confirmSlotRunsVirtual();
};

// Turning resizing off also turns mouse tracking off.
void TestQFramelessWidget::construction()
{
    QFramelessWidget w(nullptr, true, true);
    QVERIFY(w.isWindow());
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(w.isMovable());
    QVERIFY(w.isResizable());
    QVERIFY(w.hasMouseTracking());
    w.setResizable(false);
    QVERIFY(!w.hasMouseTracking());
}

// A default widget is movable: it follows the drag at once (100,100 + 40,-30 = 140,70), and the
// cursor goes back to an arrow at the release.
void TestQFramelessWidget::dragMovesAndReportsOnRelease()
{
    QFramelessWidget w;
    w.setGeometry(100, 100, 200, 150);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy moved(&w, &QFramelessWidget::windowMoveEvent);
    QSignalSpy resized(&w, &QFramelessWidget::windowResizeEvent);

    const QPoint from = w.mapToGlobal(QPoint(100, 70));
    wt::press(&w, from);
    QCOMPARE(w.cursor().shape(), Qt::ClosedHandCursor);
    wt::move(&w, from + QPoint(40, -30));
    QCOMPARE(w.pos(), QPoint(140, 70));
    QCOMPARE(moved.count(), 0); // only at the release
    wt::release(&w, from + QPoint(40, -30));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0).at(0).toRect(), QRect(140, 70, 200, 150));
    QCOMPARE(resized.count(), 0);
    QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
}

// Local 199 and 149 are the last column and row. A size under 50 px is refused as a whole, so
// those rows expect the start geometry back, which is still reported at the release.
void TestQFramelessWidget::edgeResize_data()
{
    QTest::addColumn<QPoint>("pressLocal");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("expected");
    // The widget starts at 100,100 with 200 x 150.
    QTest::newRow("right edge, wider") << QPoint(199, 75) << QPoint(30, 0) << QRect(100, 100, 230, 150);
    QTest::newRow("right edge, below 50 px keeps left and right")
        << QPoint(199, 75) << QPoint(-160, 0) << QRect(100, 100, 200, 150);
    QTest::newRow("left edge, below 50 px keeps left and right")
        << QPoint(0, 75) << QPoint(170, 0) << QRect(100, 100, 200, 150);
    QTest::newRow("bottom edge, below 50 px keeps top and bottom")
        << QPoint(100, 149) << QPoint(0, -120) << QRect(100, 100, 200, 150);
    // The dragged edge goes where the mouse is (the press was on the edge's first row).
    QTest::newRow("top edge, lower") << QPoint(100, 0) << QPoint(0, 40) << QRect(100, 140, 200, 110);
    // The edge jumps to the mouse rather than moving by the delta: pressed at local y 3 and moved
    // 40, the top lands at 143 and the height is 250 - 143 = 107.
    QTest::newRow("top edge, pressed 3 px inside") << QPoint(100, 3) << QPoint(0, 40) << QRect(100, 143, 200, 107);
    QTest::newRow("bottom-right corner") << QPoint(199, 149) << QPoint(20, 10) << QRect(100, 100, 220, 160);
}

void TestQFramelessWidget::edgeResize()
{
    QFETCH(QPoint, pressLocal);
    QFETCH(QPoint, delta);
    QFETCH(QRect, expected);

    QFramelessWidget w(nullptr, true, true);
    w.setGeometry(100, 100, 200, 150);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy resized(&w, &QFramelessWidget::windowResizeEvent);

    const QPoint from = w.mapToGlobal(pressLocal);
    wt::press(&w, from);
    wt::move(&w, from + delta);
    QCOMPARE(w.geometry(), expected);
    wt::release(&w, from + delta);
    QCOMPARE(resized.count(), 1);
    QCOMPARE(resized.at(0).at(0).toRect(), expected);
}

// With both flags off, a drag neither moves the window nor changes its cursor, and nothing is
// reported.
void TestQFramelessWidget::neitherMovableNorResizableIgnoresDrags()
{
    QFramelessWidget w(nullptr, false, false);
    w.setGeometry(100, 100, 200, 150);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy moved(&w, &QFramelessWidget::windowMoveEvent);
    const QPoint from = w.mapToGlobal(QPoint(100, 70));
    wt::drag(&w, from, from + QPoint(50, 50));
    QCOMPARE(w.pos(), QPoint(100, 100));
    QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(moved.count(), 0);
}

// Local 196 is 3 px from the right column 199; it is a resize zone only when the widget is
// resizable, and otherwise shows the move cursor.
void TestQFramelessWidget::cursorCheckWidget_data()
{
    QTest::addColumn<bool>("resizable");
    QTest::addColumn<QPoint>("local");
    QTest::addColumn<int>("shape");
    QTest::newRow("inside, movable") << false << QPoint(100, 75) << int(Qt::SizeAllCursor);
    QTest::newRow("near right edge, not resizable") << false << QPoint(196, 75) << int(Qt::SizeAllCursor);
    QTest::newRow("near right edge, resizable") << true << QPoint(196, 75) << int(Qt::SizeHorCursor);
    QTest::newRow("near top-left, resizable") << true << QPoint(3, 3) << int(Qt::SizeFDiagCursor);
}

void TestQFramelessWidget::cursorCheckWidget()
{
    QFETCH(bool, resizable);
    QFETCH(QPoint, local);
    QFETCH(int, shape);

    QFramelessWidget w(nullptr, true, resizable);
    w.setGeometry(100, 100, 200, 150);
    auto* child = new QWidget(&w);
    child->setGeometry(w.rect());
    // Registering the child turns on its mouse tracking, so hovers that go to the child still set
    // the widget's cursor.
    w.addCursorCheckWidget(child);
    QVERIFY(child->hasMouseTracking());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    wt::move(&w, w.mapToGlobal(QPoint(100, 75))); // a move to where the mouse already is would be dropped
    wt::move(&w, w.mapToGlobal(local));
    QCOMPARE(int(w.cursor().shape()), shape);
}

void TestQFramelessWidget::confirmSlotRunsVirtual()
{
    ConfirmWidget w;
    w.slot_confirm();
    w.slot_confirm();
    QCOMPARE(w.confirms, 2);
}

QTEST_MAIN(TestQFramelessWidget)
#include "tst_qframelesswidget.moc"
