#pragma once

#include "velmar_widgets_export.h"

#include <QPixmap>
#include <QWidget>

/// A vertical volume pop-up that draws itself: value 0 (bottom) to 1 (top), changed by pressing or
/// dragging along the track. A press outside the pop-up hides it.
class VELMAR_WIDGETS_EXPORT VolumeMenu : public QWidget
{
    Q_OBJECT
public:
    explicit VolumeMenu(QWidget* parent = nullptr);

    /// Clamped to [0, 1]; ValueChange is emitted when the value changes.
    void SetValue(float value);
    float GetValue() const;

    /// The track in widget coordinates (the handle's centre runs along it).
    QRect TrackRect() const;

signals:
    void ValueChange(float value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    float valueAt(int y) const;
    QRect handleRect() const;

    QPixmap m_back;
    QPixmap m_handleNormal;
    QPixmap m_handleHover;
    QPixmap m_handleClick;
    float m_value = 0.0f;
    bool m_dragging = false;
    bool m_hover = false;
};
