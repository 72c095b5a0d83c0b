/*
 * Provides a top-level frameless QWidget that moves and resizes itself from its own mouse
 * handlers. A left press picks a resize when the widget is resizable and checkResizeMouse() finds
 * an edge, and otherwise a move when it is movable. The press position, the geometry and the four
 * edge members then steer every move until release. Release emits windowMoveEvent or
 * windowResizeEvent and resets the cursor. eventFilter() only updates the cursor for children
 * registered with addCursorCheckWidget(), and the connect helpers wire close, cancel, minimize and
 * confirm buttons.
 */
#include "QFramelessWidget.h"

#include "FramelessGeometry_p.h"
#include "VelmarWidgetsLog_p.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace {
// Neither side of the window may be dragged below this many pixels.
constexpr QSize kMinimumSize(50, 50);
} // namespace

QFramelessWidget::QFramelessWidget(QWidget* parent, bool movable, bool resizable)
    : QWidget(parent)
    , m_resizable(resizable)
    , m_movable(movable)
    , m_timer(new QTimer(this))
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint);
    setMouseTracking(resizable);
    m_timer->setSingleShot(true);
}

QFramelessWidget::~QFramelessWidget() = default;

void QFramelessWidget::slot_confirm()
{
    on_confirm();
}

void QFramelessWidget::on_confirm()
{
    // The default only logs the concrete class name.
    qCDebug(lcVelmarWidgets) << "confirm " << metaObject()->className();
}

void QFramelessWidget::setResizable(bool resizable)
{
    m_resizable = resizable;
    setMouseTracking(resizable);
}

void QFramelessWidget::setMovable(bool movable)
{
    m_movable = movable;
}

bool QFramelessWidget::isResizable() const
{
    return m_resizable;
}

bool QFramelessWidget::isMovable() const
{
    return m_movable;
}

void QFramelessWidget::addCursorCheckWidget(QWidget* w)
{
    if (!w)
        return;
    w->installEventFilter(this);
    w->setMouseTracking(true);
}

void QFramelessWidget::connectCloseButton(QPushButton* button)
{
    connect(button, &QPushButton::clicked, this, &QWidget::close);
}

// Cancel only closes the window, the same as the close button.
void QFramelessWidget::connectCancelButton(QPushButton* button)
{
    connect(button, &QPushButton::clicked, this, &QWidget::close);
}

void QFramelessWidget::connectConfirmButton(QPushButton* button)
{
    connect(button, &QPushButton::clicked, this, &QFramelessWidget::slot_confirm);
}

void QFramelessWidget::connectMinimizeButton(QPushButton* button)
{
    connect(button, &QPushButton::clicked, this, &QWidget::showMinimized);
}

bool QFramelessWidget::checkResizeMouse(QPoint pos)
{
    using namespace FramelessGeometry;
    const int edges = EdgesAt(rect(), pos, EdgeRule::Independent);
    // All four members are overwritten on every test, a miss included, and mouseMoveEvent rebuilds
    // the edge mask from them during a resize.
    m_onLeft = edges & EdgeLeft;
    m_onRight = edges & EdgeRight;
    m_onTop = edges & EdgeTop;
    m_onBottom = edges & EdgeBottom;
    if (edges == EdgeNone)
        return false;
    setCursor(CursorFor(edges));
    return true;
}

void QFramelessWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !(m_movable || m_resizable)) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Edges win over moving: a resizable widget pressed near an edge resizes even when it is
    // movable. Away from the edges, a widget that is not movable passes the press on to QWidget.
    if (m_resizable && checkResizeMouse(event->pos())) {
        m_resizing = true;
    } else if (!m_movable) {
        QWidget::mousePressEvent(event);
        return;
    } else {
        m_moving = true;
        setCursor(Qt::ClosedHandCursor);
    }
    // Stored in widget coordinates so the grabbed point stays under the pointer. Example: a press
    // at (30,10), then the pointer at (830,410), puts the top-left at (800,400).
    m_pressPos = event->pos();
    m_pressGeometry = geometry();
    event->accept();
}

void QFramelessWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_moving) {
        move(event->globalPos() - m_pressPos);
        event->accept();
        return;
    }
    if (m_resizing) {
        using namespace FramelessGeometry;
        const int edges = (m_onLeft ? EdgeLeft : 0) | (m_onRight ? EdgeRight : 0) | (m_onTop ? EdgeTop : 0)
                          | (m_onBottom ? EdgeBottom : 0);
        // Recomputed from the press geometry and the pointer each time, with both sides kept at
        // kMinimumSize or more.
        setGeometry(ResizeToPointer(m_pressGeometry, geometry(), edges, event->globalPos(), kMinimumSize));
        event->accept();
        return;
    }
    // A resizable widget swallows plain moves; other widgets pass them on.
    if (!m_resizable)
        QWidget::mouseMoveEvent(event);
}

void QFramelessWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Each signal fires only for the drag that actually ran; a release without a drag still resets
    // the cursor.
    if (m_moving)
        emit windowMoveEvent(geometry());
    if (m_resizing)
        emit windowResizeEvent(geometry());
    m_moving = false;
    m_resizing = false;
    setCursor(Qt::ArrowCursor);
    event->accept();
}

bool QFramelessWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Skipped during a drag so the drag cursor stays. The position is mapped from global
    // coordinates because watched is a child. Away from the edges, the size-all cursor shows that
    // the window can be dragged.
    if (event->type() == QEvent::MouseMove && !m_moving && !m_resizing) {
        const auto* me = static_cast<QMouseEvent*>(event);
        if (!(m_resizable && checkResizeMouse(mapFromGlobal(me->globalPos()))))
            setCursor(Qt::SizeAllCursor);
    }
    return QWidget::eventFilter(watched, event);
}
