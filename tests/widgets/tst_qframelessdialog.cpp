/*
 * Drives a frameless dialog with synthetic presses, moves, releases and key clicks, then reads
 * back its geometry, its application override cursor and the dynamic properties it exposes
 * (flag_mouse_press_move, flag_mouse_press_resize, flag_resize, fix_type, can_size_variable).
 * Every case builds a TestDialog whose body sits inside a 10-pixel margin, and the margin is where
 * the dialog itself sees the mouse. Moving works by default, while resizing is only tried after
 * SetSizeVariable(true). Because the cursor feedback is an application-wide override, cleanup pops
 * whatever a case left behind.
 */
#include "QFramelessDialog.h"
#include "VelmarTooltip.h"
#include "WidgetTestHelpers.h"

#include <QGraphicsDropShadowEffect>
#include <QHelpEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// A dialog with a transparent 10-pixel margin around its "background_widget" body, as the
// toolkit's dialogs are laid out.
class TestDialog : public QFramelessDialog
{
public:
    // With these margins the body is 380 x 280 at dialog-local 10,10, and the data tables' offsets
    // and expected rectangles are built on those numbers.
    TestDialog()
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        body = new QWidget(this);
        body->setObjectName(QStringLiteral("background_widget"));
        layout->addWidget(body);
        button = new QPushButton(QStringLiteral("button"), body);
        button->setGeometry(10, 10, 80, 30);
        setGeometry(200, 150, 400, 300);
    }
    using QFramelessDialog::SetFix;
    QWidget* body = nullptr;
    QPushButton* button = nullptr;
};

// The body's rectangle in screen coordinates, from which every hover and press position below is
// computed.
QRect bodyGlobal(TestDialog& d)
{
    return QRect(d.body->mapToGlobal(QPoint(0, 0)), d.body->size());
}

// Reads the top of the application's override-cursor stack, where the dialog puts its move and
// resize cursors.
Qt::CursorShape overrideShape()
{
    const QCursor* c = QApplication::overrideCursor();
    return c ? c->shape() : Qt::BitmapCursor; // BitmapCursor stands for "none"
}
} // namespace

class TestQFramelessDialog : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void freshDialogIsFramelessModalAndOnlyMovable();
    void withParentStaysAWindow();
    void dragFromAnySurfacePointMoves();
    void pressOnChildButtonDoesNotDrag();
    void edgeResize_data();
    void edgeResize();
    void resizeCursorNearEdges_data();
    void resizeCursorNearEdges();
    void pressJustInsideEdgeStartsResize_data();
    void pressJustInsideEdgeStartsResize();
    void fixTypes_data();
    void fixTypes();
    void escKey_data();
    void escKey();
    void acceptRejectResults_data();
    void acceptRejectResults();
    void shadowEffect();
    void libraryTooltipReplacesChildTooltip();
    void overrideCursorDroppedWhenHidden();
};

// Override cursors stack application-wide, so each one a case pushed is popped here; otherwise the
// next case's overrideShape could read this case's shape.
void TestQFramelessDialog::cleanup()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

// Without SetSizeVariable the body's left edge, 2 pixels in, which is a resize zone once the size
// is variable, must act as an ordinary move handle.
void TestQFramelessDialog::freshDialogIsFramelessModalAndOnlyMovable()
{
    TestDialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QVERIFY(d.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(d.isWindow());
    QCOMPARE(d.windowModality(), Qt::ApplicationModal);
    QVERIFY(d.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(!d.graphicsEffect());
    QVERIFY(!d.property("can_size_variable").toBool());

    // Hovering over the left edge of the body shows no resize cursor.
    const QRect b = bodyGlobal(d);
    wt::move(&d, QPoint(b.left() + 2, b.center().y()));
    QVERIFY(overrideShape() != Qt::SizeHorCursor);

    // ... and a press there starts a move, not a resize.
    const QRect before = d.geometry();
    wt::drag(&d, QPoint(b.left() + 2, b.center().y()), QPoint(b.left() + 42, b.center().y() + 10));
    QCOMPARE(d.geometry(), before.translated(40, 10));
}

// A parent must not turn the dialog into a child widget: it stays a separate frameless window over
// its owner.
void TestQFramelessDialog::withParentStaysAWindow()
{
    QWidget owner;
    owner.setGeometry(100, 100, 600, 500);
    owner.show();
    QFramelessDialog d(&owner);
    QVERIFY(d.isWindow());
    QVERIFY(d.windowFlags() & Qt::FramelessWindowHint);
    d.resize(200, 100);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Shown over its parent, centred by QDialog's own placement (which rounds through frame sizes).
    QVERIFY((d.geometry().center() - owner.geometry().center()).manhattanLength() <= 4);
}

// Each move is measured from the press point, not from the previous move: the second step lands at
// press + 70,-40 rather than at the sum of both steps. The release sets the override back to an
// arrow instead of removing it.
void TestQFramelessDialog::dragFromAnySurfacePointMoves()
{
    TestDialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QRect before = d.geometry();
    const QPoint from = bodyGlobal(d).center();
    wt::press(&d, from);
    QVERIFY(d.property("flag_mouse_press_move").toBool());
    QCOMPARE(overrideShape(), Qt::ClosedHandCursor);
    wt::move(&d, from + QPoint(-30, 25));
    QCOMPARE(d.geometry(), before.translated(-30, 25));
    wt::move(&d, from + QPoint(70, -40));
    QCOMPARE(d.geometry(), before.translated(70, -40));
    wt::release(&d, from + QPoint(70, -40));
    QVERIFY(!d.property("flag_mouse_press_move").toBool());
    QCOMPARE(overrideShape(), Qt::ArrowCursor);

    // After the release, moves no longer drag.
    wt::move(&d, from);
    QCOMPARE(d.geometry(), before.translated(70, -40));
}

// A press on the child button must not start the dialog's move, so the window stays put while the
// mouse travels 30,30.
void TestQFramelessDialog::pressOnChildButtonDoesNotDrag()
{
    TestDialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QSignalSpy clicked(d.button, &QPushButton::clicked);
    const QRect before = d.geometry();
    const QPoint on = d.button->mapToGlobal(d.button->rect().center());
    wt::press(&d, on);
    wt::move(&d, on + QPoint(30, 30));
    wt::release(&d, on + QPoint(30, 30));
    QCOMPARE(d.geometry(), before);
    QVERIFY(!d.property("flag_mouse_press_move").toBool());
}

// Expected rectangles come from the press-time right edge 599 and bottom edge 449 (200 + 400 - 1,
// 150 + 300 - 1); the dragged edge follows the delta and the opposite edge stays.
void TestQFramelessDialog::edgeResize_data()
{
    QTest::addColumn<int>("edge");      // 1 left, 2 right, 4 top, 8 bottom
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("expectedFromPressed"); // expected geometry, relative adjustments below

    // Rows give the geometry expected for a dialog pressed at 200,150 400x300 (min 300x200, max 500x380).
    QTest::newRow("left edge, within range") << 1 << QPoint(50, 0) << QRect(QPoint(250, 150), QPoint(599, 449));
    // Moving the left edge 250 right would leave 150 px, so it stops at 599 - 300 = 299; the right
    // and bottom rows stop the same way, at 200 + 300 and 150 + 200.
    QTest::newRow("left edge, below minimum width")
        << 1 << QPoint(250, 0) << QRect(QPoint(599 - 300, 150), QPoint(599, 449));
    // The left edge goes to the press-time right edge minus the maximum width; the size is then held
    // at the maximum.
    QTest::newRow("left edge, above maximum width")
        << 1 << QPoint(-200, 0) << QRect(599 - 500, 150, 500, 300);
    QTest::newRow("right edge, below minimum width")
        << 2 << QPoint(-250, 0) << QRect(QPoint(200, 150), QPoint(200 + 300, 449));
    QTest::newRow("top edge, within range") << 4 << QPoint(0, 40) << QRect(QPoint(200, 190), QPoint(599, 449));
    QTest::newRow("bottom edge, below minimum height")
        << 8 << QPoint(0, -250) << QRect(QPoint(200, 150), QPoint(599, 150 + 200));
}

void TestQFramelessDialog::edgeResize()
{
    QFETCH(int, edge);
    QFETCH(QPoint, delta);
    QFETCH(QRect, expectedFromPressed);

    TestDialog d;
    d.setMinimumSize(300, 200);
    d.setMaximumSize(500, 380);
    d.SetSizeVariable(true);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // The rows assume this start, so the 300 x 200 to 500 x 380 limits must not already have
    // changed it.
    QCOMPARE(d.geometry(), QRect(200, 150, 400, 300));

    // Press 3 pixels outside the body's edge: inside the 8-pixel grab zone.
    const QRect b = bodyGlobal(d);
    QPoint at = b.center();
    if (edge == 1)
        at.setX(b.left() - 3);
    if (edge == 2)
        at.setX(b.right() + 3);
    if (edge == 4)
        at.setY(b.top() - 3);
    if (edge == 8)
        at.setY(b.bottom() + 3);

    // The press alone records the grabbed edge in flag_resize as the same bit as the row's edge
    // value.
    wt::press(&d, at);
    QVERIFY(d.property("flag_mouse_press_resize").toBool());
    QCOMPARE(d.property("flag_resize").toInt(), edge);
    wt::move(&d, at + delta);
    QCOMPARE(d.geometry(), expectedFromPressed);
    wt::release(&d, at + delta);
    QVERIFY(!d.property("flag_mouse_press_resize").toBool());
}

// Offsets are measured from the body's top-left, so 379 and 279 are its last column and row; the
// grab zone reaches 8 pixels outside, and 9 is past it. Corner flags are sums of edge bits: 5 =
// left + top, 10 = right + bottom, 9 = left + bottom, 6 = right + top.
void TestQFramelessDialog::resizeCursorNearEdges_data()
{
    QTest::addColumn<QPoint>("offset"); // from the body's top-left; body is 380 x 280
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("flags");
    QTest::newRow("left, 5 px outside") << QPoint(-5, 140) << int(Qt::SizeHorCursor) << 1;
    QTest::newRow("right, 6 px outside") << QPoint(379 + 6, 140) << int(Qt::SizeHorCursor) << 2;
    QTest::newRow("bottom") << QPoint(190, 279 + 4) << int(Qt::SizeVerCursor) << 8;
    QTest::newRow("top-left corner") << QPoint(-2, -2) << int(Qt::SizeFDiagCursor) << 5;
    QTest::newRow("bottom-right corner") << QPoint(381, 282) << int(Qt::SizeFDiagCursor) << 10;
    QTest::newRow("bottom-left corner") << QPoint(1, 281) << int(Qt::SizeBDiagCursor) << 9;
    QTest::newRow("top-right corner") << QPoint(383, -1) << int(Qt::SizeBDiagCursor) << 6;
    QTest::newRow("top, 8 px outside") << QPoint(190, -8) << int(Qt::SizeVerCursor) << 4;
    QTest::newRow("9 px outside: no edge") << QPoint(190, -9) << int(Qt::ArrowCursor) << 0;
}

void TestQFramelessDialog::resizeCursorNearEdges()
{
    QFETCH(QPoint, offset);
    QFETCH(int, shape);
    QFETCH(int, flags);
    // The first hover sets a known diagonal cursor, so every row's hover must actively change it;
    // even the no-edge row expects an Arrow override rather than its removal.
    TestDialog d;
    d.SetSizeVariable(true);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Hover moves over the body go to the body, which does not track the mouse; the margin around
    // it belongs to the dialog.
    wt::move(&d, bodyGlobal(d).bottomRight() + QPoint(3, 3));
    QCOMPARE(overrideShape(), Qt::SizeFDiagCursor);
    wt::move(&d, bodyGlobal(d).topLeft() + offset);
    QCOMPARE(int(overrideShape()), shape);
    QCOMPARE(d.property("flag_resize").toInt(), flags);
}

// Presses inside the body near an edge start a resize with the same bits a hover gives, while 9
// pixels in starts a move; exactly one of the two press flags is set.
void TestQFramelessDialog::pressJustInsideEdgeStartsResize_data()
{
    QTest::addColumn<QPoint>("offset"); // from the body's top-left; body is 380 x 280
    QTest::addColumn<int>("flags");
    QTest::newRow("left, 5 px inside") << QPoint(5, 140) << 1;
    QTest::newRow("right, 7 px inside") << QPoint(379 - 7, 140) << 2;
    QTest::newRow("top-right corner, inside") << QPoint(377, 2) << 6;
    QTest::newRow("9 px inside: a move") << QPoint(9, 140) << 0;
}

void TestQFramelessDialog::pressJustInsideEdgeStartsResize()
{
    QFETCH(QPoint, offset);
    QFETCH(int, flags);
    TestDialog d;
    d.SetSizeVariable(true);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    wt::press(&d, bodyGlobal(d).topLeft() + offset);
    QCOMPARE(d.property("flag_resize").toInt(), flags);
    QCOMPARE(d.property("flag_mouse_press_resize").toBool(), flags != 0);
    QCOMPARE(d.property("flag_mouse_press_move").toBool(), flags == 0);
    wt::release(&d, bodyGlobal(d).topLeft() + offset);
}

// Types 1 and 2 pin x to the area's left or y to its top and leave the other coordinate free, 3
// ignores drags, and 4 keeps the whole 400 x 300 window inside the area. In the first confined row
// a drag to 400,450 is pushed back to 700 - 400, 500 - 300 = 300,200; in the second, SetFix itself
// moves the window into the area.
void TestQFramelessDialog::fixTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("afterSet");   // top-left right after SetFix
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QPoint>("afterDrag");

    QTest::newRow("0 free") << 0 << QRect() << QPoint(200, 150) << QPoint(35, -20) << QPoint(235, 130);
    QTest::newRow("1 x pinned to the area's left")
        << 1 << QRect(50, 0, 900, 900) << QPoint(50, 150) << QPoint(35, -20) << QPoint(50, 130);
    QTest::newRow("2 y pinned to the area's top")
        << 2 << QRect(0, 60, 900, 900) << QPoint(200, 60) << QPoint(35, -20) << QPoint(235, 60);
    QTest::newRow("3 locked") << 3 << QRect(0, 0, 900, 900) << QPoint(200, 150) << QPoint(35, -20)
                              << QPoint(200, 150);
    QTest::newRow("4 confined, pushed back inside")
        << 4 << QRect(0, 0, 700, 500) << QPoint(200, 150) << QPoint(200, 300) << QPoint(300, 200);
    QTest::newRow("4 confined, applied at once")
        << 4 << QRect(300, 200, 500, 400) << QPoint(300, 200) << QPoint(-50, -50) << QPoint(300, 200);
}

void TestQFramelessDialog::fixTypes()
{
    QFETCH(int, type);
    QFETCH(QRect, area);
    QFETCH(QPoint, afterSet);
    QFETCH(QPoint, delta);
    QFETCH(QPoint, afterDrag);

    TestDialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // SetFix applies its rule to the current position at once, before any drag.
    d.SetFix(type, area);
    QCOMPARE(d.property("fix_type").toInt(), type);
    QCOMPARE(d.pos(), afterSet);

    const QPoint from = bodyGlobal(d).center();
    wt::drag(&d, from, from + delta);
    QCOMPARE(d.pos(), afterDrag);
}

void TestQFramelessDialog::escKey_data()
{
    QTest::addColumn<bool>("swallow");
    QTest::newRow("default: Esc rejects with 1") << false;
    QTest::newRow("SetEscEnable(true): Esc is swallowed") << true;
}

void TestQFramelessDialog::escKey()
{
    QFETCH(bool, swallow);
    // In this dialog Esc rejects with 1 and accept ends exec with 0; when Esc is swallowed the
    // handler accepts instead, so exec returns 0.
    TestDialog d;
    d.SetEscEnable(swallow);
    bool stillVisibleAfterEsc = false;
    auto answered = wt::answerModal(QString(), [&](QWidget* modal) {
        QTest::keyClick(modal, Qt::Key_Escape);
        stillVisibleAfterEsc = modal->isVisible();
        if (modal->isVisible())
            static_cast<QDialog*>(modal)->accept();
    });
    const int result = d.exec();
    QVERIFY(*answered);
    QCOMPARE(stillVisibleAfterEsc, swallow);
    QCOMPARE(result, swallow ? 0 : 1);
}

// Here accept yields 0 and reject yields 1, and finished carries that same value exactly once.
void TestQFramelessDialog::acceptRejectResults_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("result");
    QTest::newRow("accept") << true << 0;
    QTest::newRow("reject") << false << 1;
}

void TestQFramelessDialog::acceptRejectResults()
{
    QFETCH(bool, accept);
    QFETCH(int, result);
    TestDialog d;
    QSignalSpy finished(&d, &QDialog::finished);
    auto answered = wt::answerModal(QString(), [&](QWidget* modal) {
        auto* dialog = static_cast<QDialog*>(modal);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    QCOMPARE(d.exec(), result);
    QVERIFY(*answered);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), result);
}

// Enabling sets a drop shadow with no offset, black at alpha 107 and blur radius 27; disabling
// removes the effect altogether.
void TestQFramelessDialog::shadowEffect()
{
    TestDialog d;
    d.SetShadowEnable(true);
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(d.graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->offset(), QPointF(0, 0));
    QCOMPARE(shadow->color(), QColor(0, 0, 0, 107));
    QCOMPARE(shadow->blurRadius(), 27.0);
    d.SetShadowEnable(false);
    QVERIFY(!d.graphicsEffect());
}

// After AddTooltip the dialog consumes the button's ToolTip event, shows the button's own text in
// the shared VelmarTooltip and marks the button show_tooltip; a Leave hides the tip and clears the
// mark.
void TestQFramelessDialog::libraryTooltipReplacesChildTooltip()
{
    TestDialog d;
    d.button->setToolTip(QStringLiteral("按钮说明"));
    d.AddTooltip(d.button);
    d.AddTooltip(d.button); // a second call changes nothing
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));

    const QPoint local = d.button->rect().center();
    QHelpEvent help(QEvent::ToolTip, local, d.button->mapToGlobal(local));
    QVERIFY(QApplication::sendEvent(d.button, &help)); // consumed by the dialog
    VelmarTooltip* tip = VelmarTooltip::Instance(false);
    QVERIFY(tip);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->Text(), QStringLiteral("按钮说明"));
    QVERIFY(d.button->property("show_tooltip").toBool());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(d.button, &leave);
    QVERIFY(!tip->isVisible());
    QVERIFY(!d.button->property("show_tooltip").toBool());
}

// Hiding while a resize cursor shows must remove the override entirely, not just reset it to an
// arrow.
void TestQFramelessDialog::overrideCursorDroppedWhenHidden()
{
    TestDialog d;
    d.SetSizeVariable(true);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    wt::move(&d, bodyGlobal(d).topLeft() + QPoint(-3, 100));
    QCOMPARE(overrideShape(), Qt::SizeHorCursor);
    d.hide();
    QVERIFY(!QApplication::overrideCursor());
}

QTEST_MAIN(TestQFramelessDialog)
#include "tst_qframelessdialog.moc"
