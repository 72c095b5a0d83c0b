#pragma once

#include "velmar_widgets_export.h"

#include <QRect>
#include <QWidget>

class QPushButton;
class QTimer;

/// A top-level window without the system frame. It moves when dragged anywhere on its surface
/// and, when resizable, resizes when dragged within 8 pixels of an edge (never below 50 x 50).
class VELMAR_WIDGETS_EXPORT QFramelessWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QFramelessWidget(QWidget* parent = nullptr, bool movable = true, bool resizable = false);
    ~QFramelessWidget() override;

signals:
    /// Emitted at the release that ends a drag-to-move, with the final geometry.
    void windowMoveEvent(QRect geometry);
    /// Emitted at the release that ends a drag-to-resize, with the final geometry.
    void windowResizeEvent(QRect geometry);

public slots:
    /// Runs the virtual on_confirm().
    void slot_confirm();
    /// Also switches the widget's mouse tracking.
    void setResizable(bool resizable);
    void setMovable(bool movable);
    bool isResizable() const;
    bool isMovable() const;
    /// Mouse moves over w update this widget's cursor (size-all, or a resize cursor near an edge).
    void addCursorCheckWidget(QWidget* w);

public:
    virtual void on_confirm();

protected:
    void connectCloseButton(QPushButton* button);
    void connectCancelButton(QPushButton* button);
    void connectConfirmButton(QPushButton* button);
    void connectMinimizeButton(QPushButton* button);

    /// Edge test at pos (widget coordinates). Sets the four edge members; returns false and leaves the
    /// cursor alone when no edge is near, otherwise sets the matching resize cursor.
    bool checkResizeMouse(QPoint pos);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool m_resizable = false;
    bool m_movable = true;
    /// Single-shot timer for subclasses; the base class does not use it. Owned by this widget.
    QTimer* m_timer = nullptr;
    QPoint m_pressPos;      ///< widget coordinates at the last left press
    QRect m_pressGeometry;  ///< geometry at the last left press
    bool m_moving = false;
    bool m_resizing = false;
    bool m_onLeft = false;
    bool m_onRight = false;
    bool m_onTop = false;
    bool m_onBottom = false;
};
