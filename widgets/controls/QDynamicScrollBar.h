#pragma once

#include "velmar_widgets_export.h"

#include <QScrollBar>

/// A scroll bar that asks for more content: a downward wheel turn that cannot move it any further
/// emits EndNeedRefresh().
class VELMAR_WIDGETS_EXPORT QDynamicScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit QDynamicScrollBar(QWidget* parent = nullptr);
    explicit QDynamicScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

signals:
    void EndNeedRefresh();

protected:
    void wheelEvent(QWheelEvent* event) override;
};
