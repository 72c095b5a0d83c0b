#pragma once

#include "velmar_widgets_export.h"

#include <QDateTime>
#include <QWidget>

class QLabel;
class QPushButton;

/// The month pop-up of VelmarCalendar ("velmar_calendar_widget"): a title bar with the month and
/// two month buttons, seven week-day labels "week_1".."week_7" and 42 day buttons "day_1".."day_42"
/// (6 x 7). Each day button carries the dynamic properties "year", "month" and "day".
class VELMAR_WIDGETS_EXPORT VelmarCalendarWidget : public QWidget
{
    Q_OBJECT
public:
    /// Selection policies.
    enum SelPolicy {
        PolicyFree = 0,
        PolicyNotAfterToday = 1,   ///< the displayed month may not pass today
        PolicyNotBeforeToday = 2,  ///< the displayed month may not precede today
    };

    explicit VelmarCalendarWidget(QWidget* parent = nullptr);
    ~VelmarCalendarWidget() override;

    /// Selects date, applies the policy, moves the pop-up to pos (global) and shows it.
    void ShowDate(QPoint pos, QDate date);
    /// 1 = Monday ... 7 = Sunday; other values are ignored.
    void SetFirstDayWeek(int day);
    int FirstDayWeek() const;
    void SetSelPolicy(int policy);
    int GetSelPolicy() const;

    QDateTime DisplayedDateTime() const;
    QDateTime SelectedDateTime() const;

signals:
    void SelectDateTimeChange(QDateTime sel_date_time);

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Init();
    void RefreshWeekLabels();
    void RefreshDays();
    void RefreshTitle();
    void UpdateMonthButtons();
    /// Clamps dt to now as the policy demands; true when it clamped.
    bool CheckPolicy(QDateTime& dt) const;
    void Select(const QDateTime& dt);
    void StepMonth(int months);
    void DayClicked();

    QDateTime m_displayed;
    QDateTime m_selected;
    int m_firstDay = 1;
    int m_policy = PolicyFree;

    QPushButton* m_beforeBtn = nullptr;
    QPushButton* m_nextBtn = nullptr;
    QLabel* m_ymLabel = nullptr;
    QLabel* m_weekLabels[7] = {};
    QPushButton* m_dayButtons[42] = {};
};
