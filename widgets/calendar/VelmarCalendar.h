#pragma once

#include "velmar_widgets_export.h"

#include <QDate>
#include <QWidget>

class QLineEdit;
class QPushButton;
class VelmarCalendarWidget;

/// A date field ("date_edit") with a pop-up button ("pop_btn") that opens a VelmarCalendarWidget.
/// The date starts at today and is shown in the format "yyyy年M月d日" until SetDateFormate().
class VELMAR_WIDGETS_EXPORT VelmarCalendar : public QWidget
{
    Q_OBJECT
public:
    explicit VelmarCalendar(QWidget* parent = nullptr);
    ~VelmarCalendar() override;

    QDate Date() const;
    void SetDate(QDate date);
    /// The date as shown in the field.
    QString Text() const;
    void SetDateFormate(QString format);

    QLineEdit* GetDateEdit() const;
    QPushButton* GetPopBtn() const;
    /// The pop-up, owned by this calendar (it has no parent widget).
    VelmarCalendarWidget* GetPopWidget() const;

signals:
    void DateChange(QDate date);
    void TextChange(QString text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowPopup();
    void HandleSelect(const QDateTime& dt);

    QLineEdit* m_dateEdit = nullptr;
    QPushButton* m_popBtn = nullptr;
    VelmarCalendarWidget* m_popup = nullptr;
    QDate m_date;
    QString m_format;
};
