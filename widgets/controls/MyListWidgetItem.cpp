/*
 * Forwards each click of the radio button together with its stored index, so one slot can serve a
 * whole list.
 */
#include "MyListWidgetItem.h"

MyListWidgetItem::MyListWidgetItem(const QString& text, int index, QWidget* parent)
    : QRadioButton(text, parent)
    , m_index(index)
{
    // clicked fires for user clicks, not for setChecked, so checks made in code send nothing.
    connect(this, &QRadioButton::clicked, this, &MyListWidgetItem::checkStateChanged);
}

void MyListWidgetItem::setIndex(int index)
{
    m_index = index;
}

int MyListWidgetItem::getIndex() const
{
    return m_index;
}

void MyListWidgetItem::checkStateChanged(bool state)
{
    emit checkStateAndIndex(state, m_index);
}
