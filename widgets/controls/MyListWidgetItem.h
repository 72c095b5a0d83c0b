#pragma once

#include "velmar_widgets_export.h"

#include <QRadioButton>

/// A radio button that knows its position in a list and reports it with its check state.
class VELMAR_WIDGETS_EXPORT MyListWidgetItem : public QRadioButton
{
    Q_OBJECT
public:
    explicit MyListWidgetItem(const QString& text, int index = -1, QWidget* parent = nullptr);

    void setIndex(int index);
    int getIndex() const;

signals:
    void checkStateAndIndex(bool state, int index);

private slots:
    void checkStateChanged(bool state);

private:
    int m_index = -1;
};
