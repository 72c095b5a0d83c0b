/*
 * Tests VelmarCalendarWidget, a six-week grid of 42 day buttons named day_1 to day_42. Each button
 * carries year, month and day properties. The first column defaults to Sunday (FirstDayWeek 7),
 * and days outside the shown month get a dimmed style sheet. The tests also check that only the
 * selected day is checkable, that month navigation buttons are hidden under a selection policy,
 * that switching the policy clamps the selection, and that a day click emits SelectDateTimeChange
 * and hides the widget.
 */
#include "VelmarCalendarWidget.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Returns nullptr when no such button exists, which grid relies on for day_43.
QPushButton* day(VelmarCalendarWidget& w, int n)
{
    return w.findChild<QPushButton*>(QStringLiteral("day_%1").arg(n));
}

// The date comes from dynamic properties on the button, not from its text.
QDate dateOf(QPushButton* b)
{
    return QDate(b->property("year").toInt(), b->property("month").toInt(), b->property("day").toInt());
}

QPushButton* button(VelmarCalendarWidget& w, const char* name)
{
    return w.findChild<QPushButton*>(QLatin1String(name));
}
} // namespace

class TestVelmarCalendarWidget : public QObject
{
    Q_OBJECT
private slots:
    void grid_data();
    void grid();
    void firstDayOfWeek();
    void onlySelectedDayChecked();
    void monthButtonsUnderPolicy_data();
    void monthButtonsUnderPolicy();
    void policyClampsSelection();
    void dayClickSelectsAndHides();
};

void TestVelmarCalendarWidget::grid_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QDate>("firstShown");
    QTest::addColumn<int>("lead");
    // lead is the number of cells taken by the previous month. 1 May 2024 is a Wednesday, so with
    // Sunday first, 28–30 April fill 3 cells.
    QTest::newRow("month starting on a Sunday: no days of the previous month")
        << QDate(2023, 1, 15) << QDate(2023, 1, 1) << 0;
    QTest::newRow("month starting on a Wednesday") << QDate(2024, 5, 20) << QDate(2024, 4, 28) << 3;
    QTest::newRow("month starting on a Saturday") << QDate(2022, 10, 3) << QDate(2022, 9, 25) << 6;
    QTest::newRow("February of a leap year") << QDate(2024, 2, 29) << QDate(2024, 1, 28) << 4;
}

void TestVelmarCalendarWidget::grid()
{
    QFETCH(QDate, date);
    QFETCH(QDate, firstShown);
    QFETCH(int, lead);

    VelmarCalendarWidget w;
    w.ShowDate(QPoint(100, 100), date);
    QVERIFY(w.isVisible());
    QCOMPARE(w.FirstDayWeek(), 7);
    QCOMPARE(w.pos(), QPoint(100, 100));
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("ym_label"))->text(), date.toString(QStringLiteral("yyyy年MM月")));

    const QString thisMonth = QStringLiteral("QPushButton{color:#FFFFFF;}");
    const QString otherMonth = QStringLiteral("QPushButton{color:rgba(255, 255, 255, 50%);}");
    // 6 weeks × 7 days; cell i shows firstShown + (i − 1).
    for (int i = 1; i <= 42; ++i) {
        QPushButton* b = day(w, i);
        QVERIFY(b);
        const QDate expected = firstShown.addDays(i - 1);
        QCOMPARE(dateOf(b), expected);
        QCOMPARE(b->text(), QString::number(expected.day()));
        const bool inMonth = expected.month() == date.month();
        // The exact style sheet strings: days of the shown month are white, and other days use 50%
        // alpha.
        QCOMPARE(b->styleSheet(), inMonth ? thisMonth : otherMonth);
        if (i <= lead)
            QVERIFY(!inMonth);
    }
    // The cell right after the lead days is the 1st of the month.
    QCOMPARE(dateOf(day(w, lead + 1)), QDate(date.year(), date.month(), 1));
    QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("day_43")));
}

void TestVelmarCalendarWidget::firstDayOfWeek()
{
    VelmarCalendarWidget w;
    w.ShowDate(QPoint(0, 0), QDate(2024, 5, 20));
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("week_1"))->text(), QStringLiteral("日"));
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("week_7"))->text(), QStringLiteral("六"));

    // From Monday to Wednesday is 2 cells, so the grid starts on 29 April.
    w.SetFirstDayWeek(1); // Monday: May 2024 starts on a Wednesday, two lead days
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("week_1"))->text(), QStringLiteral("一"));
    QCOMPARE(dateOf(day(w, 1)), QDate(2024, 4, 29));
    // Values outside 1–7 leave the setting unchanged.
    w.SetFirstDayWeek(8); // out of range: ignored
    QCOMPARE(w.FirstDayWeek(), 1);
}

void TestVelmarCalendarWidget::onlySelectedDayChecked()
{
    VelmarCalendarWidget w;
    w.ShowDate(QPoint(0, 0), QDate(2024, 5, 20));
    int checkable = 0;
    for (int i = 1; i <= 42; ++i) {
        QPushButton* b = day(w, i);
        // Only the selected day's button is checkable, so exactly one is counted.
        if (b->isCheckable()) {
            ++checkable;
            QVERIFY(b->isChecked());
            QCOMPARE(dateOf(b), QDate(2024, 5, 20));
        }
    }
    QCOMPARE(checkable, 1);
}

void TestVelmarCalendarWidget::monthButtonsUnderPolicy_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("beforeVisible");
    QTest::addColumn<bool>("nextVisible");
    // Policy 1 forbids months after the current one and policy 2 months before it; policy 0
    // forbids neither.
    QTest::newRow("policy 0: both") << 0 << true << true;
    QTest::newRow("policy 1 in the current month: forward hidden") << 1 << true << false;
    QTest::newRow("policy 2 in the current month: back hidden") << 2 << false << true;
}

void TestVelmarCalendarWidget::monthButtonsUnderPolicy()
{
    QFETCH(int, policy);
    QFETCH(bool, beforeVisible);
    QFETCH(bool, nextVisible);

    VelmarCalendarWidget w;
    w.SetSelPolicy(policy);
    QCOMPARE(w.GetSelPolicy(), policy);
    w.ShowDate(QPoint(0, 0), QDate::currentDate());
    QCOMPARE(button(w, "month_before_btn")->isVisible(), beforeVisible);
    QCOMPARE(button(w, "month_next_btn")->isVisible(), nextVisible);

    if (policy == 1) {
        // One month back, the forward button comes back; forward again, it hides again.
        QTest::mouseClick(button(w, "month_before_btn"), Qt::LeftButton);
        // Comparing only month() is enough because addMonths(−1) also crosses a year boundary
        // correctly, as from January to December.
        QCOMPARE(w.DisplayedDateTime().date().month(), QDate::currentDate().addMonths(-1).month());
        QVERIFY(button(w, "month_next_btn")->isVisible());
        QTest::mouseClick(button(w, "month_next_btn"), Qt::LeftButton);
        QCOMPARE(w.DisplayedDateTime().date().month(), QDate::currentDate().month());
        QVERIFY(!button(w, "month_next_btn")->isVisible());
    }
}

void TestVelmarCalendarWidget::policyClampsSelection()
{
    VelmarCalendarWidget w;
    w.ShowDate(QPoint(0, 0), QDate::currentDate().addYears(1));
    QCOMPARE(w.SelectedDateTime().date(), QDate::currentDate().addYears(1));
    QSignalSpy selected(&w, &VelmarCalendarWidget::SelectDateTimeChange);
    // Switching to policy 1 with a selection a year ahead emits exactly one change, to today.
    w.SetSelPolicy(1); // a selection in the future is pulled back to now
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toDateTime().date(), QDate::currentDate());
    QCOMPARE(w.SelectedDateTime().date(), QDate::currentDate());
}

void TestVelmarCalendarWidget::dayClickSelectsAndHides()
{
    VelmarCalendarWidget w;
    w.ShowDate(QPoint(0, 0), QDate(2024, 5, 20));
    QSignalSpy selected(&w, &VelmarCalendarWidget::SelectDateTimeChange);
    // 28 April + 9 days = 7 May.
    QPushButton* b = day(w, 10); // 2024-05-07
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toDateTime().date(), QDate(2024, 5, 7));
    QVERIFY(!w.isVisible());

    // Selecting the same day again is no change.
    w.ShowDate(QPoint(0, 0), QDate(2024, 5, 7));
    QTest::mouseClick(day(w, 10), Qt::LeftButton);
    QCOMPARE(selected.count(), 1);
}

QTEST_MAIN(TestVelmarCalendarWidget)
#include "tst_velmarcalendarwidget.moc"
