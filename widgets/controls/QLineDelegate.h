#pragma once

#include "velmar_widgets_export.h"

#include <QPen>
#include <QStyledItemDelegate>

/// Draws a one-pixel line with its own pen along the bottom edge of each item, then the item.
class VELMAR_WIDGETS_EXPORT QLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit QLineDelegate(QObject* parent = nullptr);

    void setPen(const QPen& pen);
    QPen pen() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPen m_pen;
};
