#pragma once

#include "velmar_widgets_export.h"

#include <QColor>
#include <QLabel>

/// A colour swatch: a click opens the colour dialog ("颜色选择", window-modal, without a nested event
/// loop); the colour chosen there fills the label when the dialog is accepted.
class VELMAR_WIDGETS_EXPORT ColorLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ColorLabel(QWidget* parent = nullptr);

    /// A different colour is stored, shown as "background:#rrggbb;" and announced by ColorChanged.
    void SetColor(QColor color);
    QColor getColor() const;

signals:
    void ColorChanged(QColor color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_color = Qt::white;
    bool m_pressed = false;
};
