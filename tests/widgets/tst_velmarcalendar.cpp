/*
 * Tests VelmarCalendar, a date field with a separate VelmarCalendarWidget pop-up. It checks the
 * initial date and the default "yyyy年M月d日" text. SetDate and SetDateFormate must emit DateChange
 * or TextChange once per real change and nothing for a repeated value. The pop-up can be opened
 * either by the button or by clicking the edit. Clicking a day in it updates the field and hides
 * the pop-up.
 */
#include "VelmarCalendar.h"
#include "VelmarCalendarWidget.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestVelmarCalendar : public QObject
{
    Q_OBJECT
private slots:
    void startsAtToday();
    void setDate();
    void setDateFormate();
    void popupSelectsDate_data();
    void popupSelectsDate();
};

void TestVelmarCalendar::startsAtToday()
{
    VelmarCalendar c;
    QCOMPARE(c.Date(), QDate::currentDate());
    QCOMPARE(c.Text(), QDate::currentDate().toString(QStringLiteral("yyyy年M月d日")));
    QCOMPARE(c.GetDateEdit()->objectName(), QStringLiteral("date_edit"));
    QCOMPARE(c.GetPopBtn()->objectName(), QStringLiteral("pop_btn"));
    QVERIFY(c.GetPopWidget());
    // The pop-up has no parent, so it is its own top-level window.
    QVERIFY(!c.GetPopWidget()->parent());
}

void TestVelmarCalendar::setDate()
{
    VelmarCalendar c;
    QSignalSpy dates(&c, &VelmarCalendar::DateChange);
    QSignalSpy texts(&c, &VelmarCalendar::TextChange);
    c.SetDate(QDate(2024, 5, 1));
    QCOMPARE(c.Date(), QDate(2024, 5, 1));
    QCOMPARE(c.Text(), QStringLiteral("2024年5月1日"));
    QCOMPARE(dates.count(), 1);
    QCOMPARE(dates.at(0).at(0).toDate(), QDate(2024, 5, 1));
    QCOMPARE(texts.count(), 1);
    QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("2024年5月1日"));
    c.SetDate(QDate(2024, 5, 1)); // unchanged: nothing
    QCOMPARE(dates.count(), 1);
    QCOMPARE(texts.count(), 1);
}

void TestVelmarCalendar::setDateFormate()
{
    VelmarCalendar c;
    c.SetDate(QDate(2024, 5, 1));
    QSignalSpy texts(&c, &VelmarCalendar::TextChange);
    // Changing only the format emits TextChange but no date change.
    c.SetDateFormate(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(c.Text(), QStringLiteral("2024-05-01"));
    QCOMPARE(texts.count(), 1);
    c.SetDateFormate(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(texts.count(), 1);
}

void TestVelmarCalendar::popupSelectsDate_data()
{
    QTest::addColumn<bool>("viaButton");
    QTest::newRow("pop_btn click") << true;
    QTest::newRow("left release on date_edit") << false;
}

void TestVelmarCalendar::popupSelectsDate()
{
    QFETCH(bool, viaButton);
    VelmarCalendar c;
    c.resize(300, 40);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    c.SetDate(QDate(2024, 5, 20));
    QSignalSpy dates(&c, &VelmarCalendar::DateChange);

    // mouseClick is a press plus a release, so either path delivers the left release that opens
    // the pop-up.
    if (viaButton)
        QTest::mouseClick(c.GetPopBtn(), Qt::LeftButton);
    else
        QTest::mouseClick(c.GetDateEdit(), Qt::LeftButton);
    VelmarCalendarWidget* pop = c.GetPopWidget();
    QVERIFY(pop->isVisible());
    // Placed at the edit's bottom-left corner in global coordinates, just under the field.
    QCOMPARE(pop->pos(), c.GetDateEdit()->mapToGlobal(c.GetDateEdit()->rect().bottomLeft()));
    QCOMPARE(pop->SelectedDateTime().date(), QDate(2024, 5, 20));

    // The May 2024 grid starts on 28 April, so cell 12 is 28 April + 11 days = 9 May.
    QTest::mouseClick(pop->findChild<QPushButton*>(QStringLiteral("day_12")), Qt::LeftButton); // May 9
    QCOMPARE(c.Date(), QDate(2024, 5, 9));
    QCOMPARE(c.Text(), QStringLiteral("2024年5月9日"));
    QCOMPARE(dates.count(), 1);
    QVERIFY(!pop->isVisible());
}

QTEST_MAIN(TestVelmarCalendar)
#include "tst_velmarcalendar.moc"
