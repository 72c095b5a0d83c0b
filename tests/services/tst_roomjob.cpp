/*
 * Checks GetRoomJobStr for each job number in the table: 10 through 20 all give one name, 30 and
 * 40 each give their own, and 9, 21, zero and a negative number give an empty string. names_data
 * feeds each row to names.
 */
#include "RoomJob.h"

#include <QTest>

class RoomJobTest : public QObject {
    Q_OBJECT
private slots:
    void names_data()
    {
        QTest::addColumn<int>("job");
        QTest::addColumn<QString>("name");
        QTest::newRow("below the administrators") << 9 << "";
        QTest::newRow("administrator, first") << 10 << "房管";
        QTest::newRow("administrator, inside") << 15 << "房管";
        QTest::newRow("administrator, last") << 20 << "房管";
        QTest::newRow("between") << 21 << "";
        QTest::newRow("streamer") << 30 << "主播";
        QTest::newRow("platform administrator") << 40 << "超管";
        QTest::newRow("zero") << 0 << "";
        QTest::newRow("negative") << -10 << "";
    }

    void names()
    {
        QFETCH(int, job);
        QFETCH(QString, name);
        QCOMPARE(GetRoomJobStr(job), name);
    }
};

QTEST_GUILESS_MAIN(RoomJobTest)
#include "tst_roomjob.moc"
