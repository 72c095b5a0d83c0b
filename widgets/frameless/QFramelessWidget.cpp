#include "QFramelessWidget.h"

#include "VelmarWidgetsLog_p.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace {
// Distance in pixels, inside or outside, at which an edge can be grabbed.
constexpr int kEdgeMargin = 8;
// Neither side of the window may be dragged below this many pixels.
constexpr int kMinimumSide = 50;

QRect edgeZone(QPoint a, QPoint b)
{
    return QRect(a, b).normalized().adjusted(-kEdgeMargin, -kEdgeMargin, kEdgeMargin, kEdgeMargin);
}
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
    const QRect r = rect();
    m_onLeft = edgeZone(r.topLeft(), r.bottomLeft()).contains(pos);
    m_onRight = edgeZone(r.topRight(), r.bottomRight()).contains(pos);
    m_onTop = edgeZone(r.topLeft(), r.topRight()).contains(pos);
    m_onBottom = edgeZone(r.bottomLeft(), r.bottomRight()).contains(pos);

    if ((m_onLeft && m_onTop) || (m_onRight && m_onBottom))
        setCursor(Qt::SizeFDiagCursor);
    else if ((m_onLeft && m_onBottom) || (m_onRight && m_onTop))
        setCursor(Qt::SizeBDiagCursor);
    else if (m_onLeft || m_onRight)
        setCursor(Qt::SizeHorCursor);
    else if (m_onTop || m_onBottom)
        setCursor(Qt::SizeVerCursor);
    else
        return false;
    return true;
}

void QFramelessWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !(m_movable || m_resizable)) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (m_resizable && checkResizeMouse(event->pos())) {
        m_resizing = true;
    } else if (!m_movable) {
        QWidget::mousePressEvent(event);
        return;
    } else {
        m_moving = true;
        setCursor(Qt::ClosedHandCursor);
    }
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
        const QRect current = geometry();
        QRect r = m_pressGeometry;
        const QPoint g = event->globalPos();
        if (m_onLeft)
            r.setLeft(g.x());
        if (m_onRight)
            r.setRight(g.x());
        if (r.width() < kMinimumSide) {
            r.setLeft(current.left());
            r.setRight(current.right());
        }
        if (m_onTop)
            r.setTop(g.y());
        if (m_onBottom)
            r.setBottom(g.y());
        if (r.height() < kMinimumSide) {
            r.setTop(current.top());
            r.setBottom(current.bottom());
        }
        setGeometry(r);
        event->accept();
        return;
    }
    if (!m_resizable)
        QWidget::mouseMoveEvent(event);
}

void QFramelessWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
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
    if (event->type() == QEvent::MouseMove && !m_moving && !m_resizing) {
        const auto* me = static_cast<QMouseEvent*>(event);
        if (!(m_resizable && checkResizeMouse(mapFromGlobal(me->globalPos()))))
            setCursor(Qt::SizeAllCursor);
    }
    return QWidget::eventFilter(watched, event);
}
