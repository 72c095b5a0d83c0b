/*
 * Paints a separator under each item with the stored pen, then lets QStyledItemDelegate paint the
 * item over it.
 */
#include "QLineDelegate.h"

#include <QPainter>

QLineDelegate::QLineDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_pen(QColor(0x51, 0x53, 0x75), 1)
{
}

void QLineDelegate::setPen(const QPen& pen)
{
    m_pen = pen;
    // The width is forced to 1 whatever pen is passed in.
    m_pen.setWidth(1);
}

QPen QLineDelegate::pen() const
{
    return m_pen;
}

void QLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // save and restore keep this pen from reaching the base class's painting.
    painter->save();
    painter->setPen(m_pen);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
    QStyledItemDelegate::paint(painter, option, index);
}
