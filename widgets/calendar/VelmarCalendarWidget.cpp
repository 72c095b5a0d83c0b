/*
 * Builds and runs the month pop-up: a title row with the two month buttons and the month label,
 * then a grid of seven week-day labels over 42 day buttons. Two date-times drive it: m_displayed
 * picks the month shown and m_selected the checked day, and RefreshDays, RefreshTitle and
 * UpdateMonthButtons redraw from them after each change. ShowDate sets the selection and shows the
 * pop-up, whose showEvent runs Init to jump to the selected month. A day click goes through
 * Select, which applies the policy clamp and emits SelectDateTimeChange.
 */
#include "VelmarCalendarWidget.h"

#include "NativeWindow_p.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QEvent>
#include <QVariant>
#include <QVBoxLayout>

namespace {
// Indexed by (first week day - 1 + column) % 7, so index 0 stands for day 1 and index 6 for day 7
// of QDate::dayOfWeek.
const char* const kWeekNames[7] = {"一", "二", "三", "四", "五", "六", "日"}; // Monday first

// Set per day button by RefreshDays; days outside the shown month are drawn at half opacity.
const QString kOtherMonthStyle = QStringLiteral("QPushButton{color:rgba(255, 255, 255, 50%);}");
const QString kThisMonthStyle = QStringLiteral("QPushButton{color:#FFFFFF;}");

// Puts all months on one line so months of different years compare directly, e.g. March 2024 gives
// 2024*12+3 = 24291 and April 24292.
int monthIndex(const QDate& d)
{
    return d.year() * 12 + d.month();
}
} // namespace

// As a Qt::Popup the widget closes when the user clicks outside it, and the frameless hint drops
// the window frame.
VelmarCalendarWidget::VelmarCalendarWidget(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("velmar_calendar_widget"));
    // The object names set below are the selectors here; the two month buttons get their arrow
    // images by name.
    setStyleSheet(QStringLiteral(
        "QWidget#velmar_calendar_widget{background:#373957;}"
        "QLabel{background:transparent;}"
        "QPushButton{background:transparent;min-height:28px;min-width:32px;border-radius:2px;}"
        "QPushButton:hover{background:#5D6093;}"
        "QPushButton:checked{background:#12B7F5;}"
        "QPushButton#month_before_btn{image:url(:/res/calendar_prev_normal.png);min-width:28px;}"
        "QPushButton#month_before_btn:hover{image:url(:/res/calendar_prev_hover.png);}"
        "QPushButton#month_next_btn{image:url(:/res/calendar_next_normal.png);min-width:28px;}"
        "QPushButton#month_next_btn:hover{image:url(:/res/calendar_next_hover.png);}"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);

    auto* title = new QHBoxLayout;
    m_beforeBtn = new QPushButton(this);
    m_beforeBtn->setObjectName(QStringLiteral("month_before_btn"));
    m_ymLabel = new QLabel(this);
    m_ymLabel->setObjectName(QStringLiteral("ym_label"));
    m_ymLabel->setAlignment(Qt::AlignCenter);
    m_nextBtn = new QPushButton(this);
    m_nextBtn->setObjectName(QStringLiteral("month_next_btn"));
    title->addWidget(m_beforeBtn);
    title->addWidget(m_ymLabel, 1);
    title->addWidget(m_nextBtn);
    layout->addLayout(title);

    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    for (int i = 0; i < 7; ++i) {
        m_weekLabels[i] = new QLabel(this);
        m_weekLabels[i]->setObjectName(QStringLiteral("week_%1").arg(i + 1));
        m_weekLabels[i]->setAlignment(Qt::AlignCenter);
        grid->addWidget(m_weekLabels[i], 0, i);
    }
    // Six rows of seven cover any month: at most 6 leading days plus 31 days fit in 42 cells.
    for (int i = 0; i < 42; ++i) {
        auto* b = new QPushButton(this);
        b->setObjectName(QStringLiteral("day_%1").arg(i + 1));
        b->setFocusPolicy(Qt::NoFocus);
        // All day buttons share one slot, which tells them apart through sender() and their date
        // properties.
        connect(b, &QPushButton::clicked, this, &VelmarCalendarWidget::DayClicked);
        m_dayButtons[i] = b;
        grid->addWidget(b, 1 + i / 7, i % 7);
    }
    layout->addLayout(grid);

    connect(m_beforeBtn, &QPushButton::clicked, this, [this] { StepMonth(-1); });
    connect(m_nextBtn, &QPushButton::clicked, this, [this] { StepMonth(1); });

    // Starts on the current month; m_selected stays invalid until ShowDate or a click, so no day
    // is checked yet.
    m_displayed = QDateTime::currentDateTime();
    RefreshWeekLabels();
    RefreshDays();
    RefreshTitle();
}

VelmarCalendarWidget::~VelmarCalendarWidget() = default;

QDateTime VelmarCalendarWidget::DisplayedDateTime() const
{
    return m_displayed;
}

QDateTime VelmarCalendarWidget::SelectedDateTime() const
{
    return m_selected;
}

int VelmarCalendarWidget::FirstDayWeek() const
{
    return m_firstDay;
}

int VelmarCalendarWidget::GetSelPolicy() const
{
    return m_policy;
}

void VelmarCalendarWidget::ShowDate(QPoint pos, QDate date)
{
    // Keeps the time of an earlier selection and swaps only the date; a first call starts at
    // midnight.
    if (m_selected.isValid())
        m_selected.setDate(date);
    else
        m_selected = QDateTime(date, QTime(0, 0));
    // The clamp comes before show(), so showEvent's Init already opens on the clamped month.
    CheckPolicy(m_selected);
    move(pos);
    show();
}

void VelmarCalendarWidget::showEvent(QShowEvent* event)
{
    // Every show rebuilds from the selection, so a month browsed to before the last hide is not
    // kept.
    Init();
    QWidget::showEvent(event);
}

bool VelmarCalendarWidget::event(QEvent* event)
{
    // Runs again whenever the native handle changes, so a recreated window gets the same call.
    if (event->type() == QEvent::WinIdChange)
        VelmarRemoveNativeDropShadow(this);
    return QWidget::event(event);
}

void VelmarCalendarWidget::Init()
{
    // Each show sets the first week day to 7, so the week labels then begin with kWeekNames[6].
    if (m_firstDay != 7) {
        m_firstDay = 7;
        RefreshWeekLabels();
    }
    // Without a selection the pop-up opens on now, which becomes the selection without a signal.
    if (!m_selected.isValid())
        m_selected = QDateTime::currentDateTime();
    m_displayed = m_selected;
    RefreshDays();
    RefreshTitle();
    UpdateMonthButtons();
}

void VelmarCalendarWidget::SetFirstDayWeek(int day)
{
    // Values outside 1..7 and repeats are ignored, so nothing is redrawn for them.
    if (day < 1 || day > 7 || day == m_firstDay)
        return;
    m_firstDay = day;
    RefreshWeekLabels();
    RefreshDays();
}

void VelmarCalendarWidget::SetSelPolicy(int policy)
{
    if (policy == m_policy)
        return;
    m_policy = policy;
    // A new policy may clamp the current selection to now; only then is the change announced.
    if (m_selected.isValid() && CheckPolicy(m_selected))
        emit SelectDateTimeChange(m_selected);
    RefreshDays();
    UpdateMonthButtons();
}

void VelmarCalendarWidget::RefreshWeekLabels()
{
    for (int i = 0; i < 7; ++i)
        m_weekLabels[i]->setText(QString::fromUtf8(kWeekNames[(m_firstDay - 1 + i) % 7]));
}

void VelmarCalendarWidget::RefreshDays()
{
    const QDate first(m_displayed.date().year(), m_displayed.date().month(), 1);
    // Counts the cells before the first of the month. Example: the first is a Wednesday (3) with
    // m_firstDay 7, so 3 - 7 = -4, plus 7 gives 3, and cells 0 to 2 show the previous month's last
    // three days.
    int lead = first.dayOfWeek() - m_firstDay;
    if (lead < 0)
        lead += 7;
    const QDate sel = m_selected.date();
    for (int i = 0; i < 42; ++i) {
        const QDate d = first.addDays(i - lead);
        QPushButton* b = m_dayButtons[i];
        const bool inMonth = d.month() == first.month();
        b->setStyleSheet(inMonth ? kThisMonthStyle : kOtherMonthStyle);
        // Only the selected day is checkable, so clicks on other days never leave them checked.
        const bool selected = m_selected.isValid() && d == sel;
        b->setCheckable(selected);
        b->setChecked(selected);
        // DayClicked rebuilds the date from these properties, which also covers days of the
        // neighbouring months.
        b->setProperty("year", d.year());
        b->setProperty("month", d.month());
        b->setProperty("day", d.day());
        b->setText(QString::number(d.day()));
    }
}

void VelmarCalendarWidget::RefreshTitle()
{
    m_ymLabel->setText(m_displayed.toString(QStringLiteral("yyyy年MM月")));
}

void VelmarCalendarWidget::UpdateMonthButtons()
{
    const int shown = monthIndex(m_displayed.date());
    const int current = monthIndex(QDate::currentDate());
    // Under PolicyNotBeforeToday the previous button hides once the shown month is the current one
    // or earlier; under PolicyNotAfterToday the next button hides at the current month or later.
    m_beforeBtn->setVisible(m_policy != PolicyNotBeforeToday || shown > current);
    m_nextBtn->setVisible(m_policy != PolicyNotAfterToday || shown < current);
}

bool VelmarCalendarWidget::CheckPolicy(QDateTime& dt) const
{
    // Compares full date-times, so under PolicyNotAfterToday even a moment later today is pulled
    // back to now, time included.
    const QDateTime now = QDateTime::currentDateTime();
    if (m_policy == PolicyNotAfterToday && dt > now) {
        dt = now;
        return true;
    }
    if (m_policy == PolicyNotBeforeToday && dt < now) {
        dt = now;
        return true;
    }
    return false;
}

void VelmarCalendarWidget::StepMonth(int months)
{
    // The stepped date-time is clamped too, so stepping into a forbidden month lands on the
    // current one.
    m_displayed = m_displayed.addMonths(months);
    CheckPolicy(m_displayed);
    RefreshDays();
    RefreshTitle();
    UpdateMonthButtons();
}

void VelmarCalendarWidget::DayClicked()
{
    auto* b = qobject_cast<QPushButton*>(sender());
    if (!b)
        return;
    // The time of day comes from m_displayed, which Init set from the selection.
    const QDate d(b->property("year").toInt(), b->property("month").toInt(), b->property("day").toInt());
    Select(QDateTime(d, m_displayed.time()));
    // The pop-up hides after every day click, whether or not the selection changed.
    hide();
}

void VelmarCalendarWidget::Select(const QDateTime& dt)
{
    bool changed = false;
    // Emits for a new value or when the clamp moved it; e.g. a click on a past day under
    // PolicyNotBeforeToday emits now rather than that day.
    if (dt != m_selected) {
        m_selected = dt;
        changed = true;
    }
    const bool clamped = CheckPolicy(m_selected);
    if (changed || clamped)
        emit SelectDateTimeChange(m_selected);
}
