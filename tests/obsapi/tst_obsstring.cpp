/*
 * Tests the wide-string helpers: scmpi compares without regard to case and treats null as empty,
 * and scpy_n copies at most count characters and always ends the copy with a terminator. It also
 * checks that String::FindReplace resumes its search after each replacement, so text that contains
 * the pattern is not replaced again.
 */
#include "ObsString.h"

#include <QtTest>

class TestObsString : public QObject {
    Q_OBJECT
private slots:
    void scmpiIgnoresCase_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << "Pollmark" << "Pollmark" << true;
        QTest::newRow("other case") << "pollMARK" << "POLLmark" << true;
        QTest::newRow("chinese") << "弹幕投票" << "弹幕投票" << true;
        QTest::newRow("prefix only") << "Poll" << "Pollmark" << false;
        QTest::newRow("empty vs text") << "" << "x" << false;
    }
    void scmpiIgnoresCase()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        // Only equality is checked, not the sign of the result.
        QCOMPARE(scmpi(a.toStdWString().c_str(), b.toStdWString().c_str()) == 0, equal);
    }

    void scmpiTreatsNullAsEmpty()
    {
        QCOMPARE(scmpi(nullptr, L""), 0);
        QVERIFY(scmpi(nullptr, L"a") != 0);
    }

    void scpyNStopsAndTerminates_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<uint>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("shorter than bound") << "abc" << 10u << "abc";
        QTest::newRow("cut at bound") << "abcdef" << 3u << "abc";
        // A count of 0 must still write a terminator, leaving an empty string.
        QTest::newRow("zero") << "abc" << 0u << "";
    }
    void scpyNStopsAndTerminates()
    {
        QFETCH(QString, source);
        QFETCH(uint, count);
        QFETCH(QString, expected);
        wchar_t buffer[16];
        // The '#' fill shows any write past the copy; index 15 is beyond every terminator these
        // rows place.
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        const std::wstring src = source.toStdWString();
        scpy_n(buffer, src.c_str(), count);
        QCOMPARE(QString::fromWCharArray(buffer), expected);
        QCOMPARE(buffer[15], L'#'); // nothing written past the terminator
    }

    void findReplaceContinuesAfterInsertedText()
    {
        String s(L"#a# and #a#");
        s.FindReplace(L"#a#", L"x#a#y");
        // The replacement contains "#a#", and each one must be left alone; a search that started
        // over would never end.
        QCOMPARE(s.ToQString(), QStringLiteral("x#a#y and x#a#y"));
    }
};

QTEST_GUILESS_MAIN(TestObsString)
#include "tst_obsstring.moc"
