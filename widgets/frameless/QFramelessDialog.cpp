/*
 * Gives frameless dialogs, and other top-level widgets passed to the protected overloads,
 * dragging, edge resizing, Esc swallowing and position constraints, all run from eventFilter(),
 * which the constructor installs on the dialog itself. Per-widget state lives in dynamic
 * properties. A left press records the press point and geometry and picks move or resize. Later
 * moves apply the delta through SetFixedPos() or FramelessGeometry::ResizeByDelta(). Release,
 * Leave or Show clears both flags. Widgets registered with AddTooltip() also send their ToolTip
 * events here, and these are shown in VelmarTooltip.
 */
#include "QFramelessDialog.h"

#include "FramelessGeometry_p.h"
#include "VelmarTooltip.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {
// The dialogs share one entry on the application's override-cursor stack: it is replaced while a
// dialog is shown and taken off again when a dialog hides, so the cursor shapes of other windows
// are not masked after the dialog has gone.
bool g_overrideCursorOwned = false;

// Changes the owned entry in place while it is still on the stack; otherwise it pushes a new one
// and takes ownership, so repeated moves over edges do not stack up cursors.
void setOverrideShape(Qt::CursorShape shape)
{
    if (g_overrideCursorOwned && QApplication::overrideCursor()) {
        QApplication::changeOverrideCursor(QCursor(shape));
    } else {
        QApplication::setOverrideCursor(QCursor(shape));
        g_overrideCursorOwned = true;
    }
}

// Pops only an entry this file pushed. The flag is cleared even when the stack is already empty,
// so the next setOverrideShape() pushes again.
void dropOverrideShape()
{
    if (g_overrideCursorOwned) {
        if (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        g_overrideCursorOwned = false;
    }
}

// Skips the write when the stored value already equals value.
void setIfChanged(QWidget* w, const char* name, const QVariant& value)
{
    if (w->property(name) != value)
        w->setProperty(name, value);
}
} // namespace

QFramelessDialog::QFramelessDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowFlags())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowModality(Qt::ApplicationModal);
    // With a parent, the frameless hint alone would turn the dialog into an embedded child widget;
    // the dialog type keeps it a window of its own.
    setWindowFlags(parent ? (Qt::Dialog | Qt::FramelessWindowHint) : Qt::FramelessWindowHint);
    // Records fix_type FixFree and an empty fix_area up front, so SetFixedPos() finds both
    // properties before any caller's SetFix().
    SetFix(this, FixFree, QRect());
    // The dialog filters its own events, so drag, resize, Esc and tooltip handling run in
    // eventFilter() before the dialog's normal event handlers.
    installEventFilter(this);
    setGraphicsEffect(nullptr);
}

QFramelessDialog::~QFramelessDialog()
{
    // Children outlive this part of the object; their destroyed() must not reach the set any more.
    for (const QMetaObject::Connection& c : qAsConst(m_tooltipWidgets))
        disconnect(c);
}

void QFramelessDialog::SetSizeVariable(bool enable)
{
    SetSizeVariable(this, enable);
}

// can_size_variable is read at press and move time. Mouse tracking is needed so MouseMove arrives
// with no button held and the edge cursor can follow the pointer.
void QFramelessDialog::SetSizeVariable(QWidget* w, bool enable)
{
    if (!w)
        return;
    w->setProperty("can_size_variable", enable);
    w->setMouseTracking(enable);
}

void QFramelessDialog::SetShadowEnable(bool enable)
{
    if (!enable) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 107));
    shadow->setBlurRadius(27);
    setGraphicsEffect(shadow); // takes ownership, deletes the previous effect
}

void QFramelessDialog::SetEscEnable(bool enable)
{
    SetEscEnable(this, enable);
}

void QFramelessDialog::SetEscEnable(QWidget* w, bool enable)
{
    if (!w)
        return;
    // Read only by the KeyPress case of HandleWidgetEventFilter(), which consumes Escape when this
    // is true, so QDialog never sees the key and does not reject.
    w->setProperty("is_esc_enable", enable);
}

void QFramelessDialog::SetFix(int type, QRect area)
{
    SetFix(this, type, area);
}

// Stores the constraint and snaps the current position to it at once. FixLeft moves x to
// area.left(), FixTop moves y to area.top(), and FixInside moves the whole rectangle into area.
// FixFree and FixLocked leave the widget where it is. Example: FixLeft with area.left() 100 moves
// a widget at (300,50) to (100,50).
void QFramelessDialog::SetFix(QWidget* w, int type, QRect area)
{
    if (!w)
        return;
    setIfChanged(w, "fix_type", type);
    setIfChanged(w, "fix_area", area);
    const QRect g = w->geometry();
    switch (type) {
    case FixLeft:
        w->move(area.left(), g.top());
        break;
    case FixTop:
        w->move(g.left(), area.top());
        break;
    case FixInside:
        w->move(FramelessGeometry::Confined(g, area).topLeft());
        break;
    default:
        break;
    }
}

// Null and already registered widgets are ignored. The destroyed() connection keeps only live
// widgets in the hash, and it is stored so the destructor can cut it.
void QFramelessDialog::AddTooltip(QWidget* w)
{
    if (!w || m_tooltipWidgets.contains(w))
        return;
    w->installEventFilter(this);
    m_tooltipWidgets.insert(w, connect(w, &QObject::destroyed, this, [this, w] { m_tooltipWidgets.remove(w); }));
}

void QFramelessDialog::accept()
{
    // Both slots finish through done(), so callers compare exec()'s result with 0 and 1 rather
    // than with QDialog::Accepted and Rejected.
    done(0);
}

void QFramelessDialog::reject()
{
    done(1);
}

// Moves only along the axes the stored fix_type leaves free. Example: FixTop with area.top() 20
// sends a wanted rectangle at (300,150) to (300,20).
void QFramelessDialog::SetFixedPos(QWidget* w, QRect wanted)
{
    const int type = w->property("fix_type").toInt();
    const QRect area = w->property("fix_area").toRect();
    switch (type) {
    case FixFree:
        w->move(wanted.topLeft());
        break;
    case FixLeft:
        w->move(area.left(), wanted.top());
        break;
    case FixTop:
        w->move(wanted.left(), area.top());
        break;
    case FixInside:
        w->move(FramelessGeometry::Confined(wanted, area).topLeft());
        break;
    default:
        break; // locked, or unknown: no move
    }
}

QRect QFramelessDialog::GetCheckResizeRect(QPoint a, QPoint b)
{
    return FramelessGeometry::EdgeZone(a, b);
}

void QFramelessDialog::CheckResizeMouse(QWidget* w, QPoint global_pos)
{
    // Edges are measured on the painted background child when there is one, so the transparent
    // area around it does not count as an edge.
    QWidget* ref = w->findChild<QWidget*>(QStringLiteral("background_widget"));
    if (!ref)
        ref = w;
    const QRect r(ref->mapToGlobal(QPoint(0, 0)), ref->size());

    const int flags = FramelessGeometry::EdgesAt(r, global_pos, FramelessGeometry::EdgeRule::OnePerAxis);
    // The edge bits are kept for the resize done by later MouseMove events. The cursor chosen for
    // them is what the press handler checks.
    w->setProperty("flag_resize", flags);
    setOverrideShape(FramelessGeometry::CursorFor(flags));
}

bool QFramelessDialog::HandleWidgetEventFilter(QWidget* w, QEvent* e)
{
    if (!w)
        return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton)
            return false;
        if (w->property("can_size_variable").toBool()) {
            CheckResizeMouse(w, me->globalPos());
            const QCursor* c = QApplication::overrideCursor();
            // A press counts as a resize only when CheckResizeMouse() has just set a cursor other
            // than the arrow, that is, when the press was over an edge; otherwise it falls through
            // to a move.
            if (c && c->shape() != Qt::ArrowCursor) {
                w->setProperty("flag_mouse_press_resize", true);
                w->setProperty("point_move_point", me->globalPos());
                w->setProperty("mouse_press_geometry", w->geometry());
                return true;
            }
        }
        // Any other left press, anywhere on the widget, starts a move.
        w->setProperty("flag_mouse_press_resize", false);
        w->setProperty("flag_mouse_press_move", true);
        w->setProperty("point_move_point", me->globalPos());
        w->setProperty("mouse_press_geometry", w->geometry());
        setOverrideShape(Qt::ClosedHandCursor);
        return true;
    }
    // Release, leaving the widget and showing it each end any drag, so a press that lost its
    // release does not keep moving the window.
    case QEvent::MouseButtonRelease:
    case QEvent::Leave:
    case QEvent::Show:
        w->setProperty("flag_mouse_press_resize", false);
        w->setProperty("flag_mouse_press_move", false);
        setOverrideShape(Qt::ArrowCursor);
        // A consumed Show would skip QDialog's own placement (centring over the parent), so it goes on.
        return e->type() != QEvent::Show;
    case QEvent::Hide:
        dropOverrideShape();
        return false;
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        // Offsets are taken from the press point and press geometry, not from the previous move.
        // Example: a press at (500,300) with geometry (100,100,400,300), then a move to (520,290),
        // gives delta (20,-10) and a wanted rectangle of (120,90,400,300).
        const QPoint delta = me->globalPos() - w->property("point_move_point").toPoint();
        const QRect pressed = w->property("mouse_press_geometry").toRect();
        if (w->property("flag_mouse_press_move").toBool()) {
            SetFixedPos(w, pressed.translated(delta));
            return true;
        }
        if (w->property("flag_mouse_press_resize").toBool()) {
            const int flags = w->property("flag_resize").toInt();
            const QRect r =
                FramelessGeometry::ResizeByDelta(pressed, flags, delta, w->minimumSize(), w->maximumSize());
            // When the minimum and maximum sizes stop the drag, the result equals the press
            // geometry and no geometry is set.
            if (r != pressed)
                w->setGeometry(r);
            return true;
        }
        // With no button held, a resizable widget only updates the edge cursor as the pointer
        // moves.
        if (w->property("can_size_variable").toBool()) {
            CheckResizeMouse(w, me->globalPos());
            return true;
        }
        return false;
    }
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Other keys, and Escape while the flag is off, go on to QDialog, whose Escape handling
        // calls reject().
        return w->property("is_esc_enable").toBool() && ke->key() == Qt::Key_Escape;
    }
    default:
        return false;
    }
}

bool QFramelessDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only the dialog's own events go through the drag handling; watched children reach only the
    // tooltip branches below.
    if (watched == this && HandleWidgetEventFilter(this, event))
        return true;

    if (event->type() == QEvent::ToolTip) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && m_tooltipWidgets.contains(w)) {
            QString text = w->toolTip();
            VelmarTooltip::Instance(true)->ShowText(QCursor::pos(), text);
            // Marks w so that its Leave hides the tooltip. That hide runs only when
            // Instance(false) returns a window.
            w->setProperty("show_tooltip", true);
            return true;
        }
    } else if (event->type() == QEvent::Leave) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->property("show_tooltip").toBool()) {
            if (VelmarTooltip* tip = VelmarTooltip::Instance(false))
                tip->hide();
            w->setProperty("show_tooltip", false);
        }
    }
    return QDialog::eventFilter(watched, event);
}
