// Text given to the speech library as UTF-8 (text_encoding = utf8): well-formed text is spoken,
// anything Unicode does not allow is refused with MSC_ERROR_TEXT_ENCODING before it reaches the
// engine. One row per kind of byte sequence, written as bytes.
#include "msc.h"

#include <QtTest>

// Each row opens its own session with text_encoding = utf8, so text from one row cannot be left
// over for the next; only the login is shared by all rows.
class TestMscText : public QObject {
    Q_OBJECT

private slots:
    // The login runs once for the whole test case, and every session below depends on it;
    // cleanupTestCase logs out after the last row.
    void initTestCase() { QCOMPARE(MSPLogin(nullptr, nullptr, "appid = 3c7e91f0, work_dir = ."), int(MSC_SUCCESS)); }
    void cleanupTestCase() { QCOMPARE(MSPLogout(), int(MSC_SUCCESS)); }

    // Each row gives raw bytes and the code QTTSTextPut must return; the well-formed rows sit at
    // the first and last values of each encoded length, so a range check that is off by one fails
    // a named row.
    void utf8TextIsCheckedByUnicodesRules_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected");
        // Both codes are held as int so that what each row streams matches the column declared
        // int, which QFETCH reads back.
        const int ok = MSC_SUCCESS;
        const int refused = MSC_ERROR_TEXT_ENCODING;
        // Well-formed: one row for each length and for the edges of each range.
        QTest::newRow("ASCII") << QByteArray("hello") << ok;
        QTest::newRow("2 bytes U+00E9") << QByteArray("caf\xC3\xA9") << ok;
        QTest::newRow("3 bytes U+6B22") << QByteArray("hi \xE6\xAC\xA2") << ok;
        QTest::newRow("4 bytes U+1F600") << QByteArray("hi \xF0\x9F\x98\x80") << ok;
        QTest::newRow("U+0800 first of 3 bytes") << QByteArray("hi \xE0\xA0\x80") << ok;
        QTest::newRow("U+D7FF below the surrogates") << QByteArray("hi \xED\x9F\xBF") << ok;
        QTest::newRow("U+E000 above the surrogates") << QByteArray("hi \xEE\x80\x80") << ok;
        QTest::newRow("U+10000 first of 4 bytes") << QByteArray("hi \xF0\x90\x80\x80") << ok;
        QTest::newRow("U+10FFFF last code point") << QByteArray("hi \xF4\x8F\xBF\xBF") << ok;
        // Ill-formed.
        QTest::newRow("above U+10FFFF (F4 BD)") << QByteArray("hi \xF4\xBD\xA0\x9E") << refused;
        QTest::newRow("U+110000 (F4 90)") << QByteArray("hi \xF4\x90\x80\x80") << refused;
        QTest::newRow("lead F5") << QByteArray("hi \xF5\x80\x80\x80") << refused;
        QTest::newRow("5-byte form") << QByteArray("hi \xF8\x88\x80\x80\x80") << refused;
        QTest::newRow("6-byte form") << QByteArray("hi \xFC\x84\x80\x80\x80\x80") << refused;
        QTest::newRow("FE and FF") << QByteArray("hi \xFE\xFF") << refused;
        QTest::newRow("surrogate U+D800") << QByteArray("hi \xED\xA0\x80") << refused;
        QTest::newRow("surrogate U+DFFF") << QByteArray("hi \xED\xBF\xBF") << refused;
        QTest::newRow("surrogate pair as two") << QByteArray("hi \xED\xA0\xBD\xED\xB8\x80") << refused;
        QTest::newRow("overlong '/' in 2 bytes") << QByteArray("hi \xC0\xAF") << refused;
        QTest::newRow("overlong U+007F (C1)") << QByteArray("hi \xC1\xBF") << refused;
        QTest::newRow("overlong '/' in 3 bytes") << QByteArray("hi \xE0\x80\xAF") << refused;
        QTest::newRow("overlong U+07FF in 3 bytes") << QByteArray("hi \xE0\x9F\xBF") << refused;
        QTest::newRow("overlong '/' in 4 bytes") << QByteArray("hi \xF0\x80\x80\xAF") << refused;
        QTest::newRow("overlong U+FFFF in 4 bytes") << QByteArray("hi \xF0\x8F\xBF\xBF") << refused;
        // The length handed over is text.size(), which leaves out QByteArray's terminating zero,
        // so these rows end exactly on the cut sequence.
        QTest::newRow("cut short at the end, 2 of 3") << QByteArray("hi \xE6\xAC") << refused;
        QTest::newRow("cut short at the end, 1 of 2") << QByteArray("hi \xC3") << refused;
        QTest::newRow("cut short before ASCII, 3 of 4") << QByteArray("\xF0\x9F\x98 hi") << refused;
        QTest::newRow("stray continuation") << QByteArray("\x80 hi") << refused;
        QTest::newRow("continuation after a whole one") << QByteArray("hi \xC3\xA9\xA9") << refused;
    }

    void utf8TextIsCheckedByUnicodesRules()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        int error = -1;
        // The session is begun inside the test function, so it runs once per data row.
        const char* session = QTTSSessionBegin("voice_name = xiaoyan, text_encoding = utf8", &error);
        QCOMPARE(error, int(MSC_SUCCESS));
        // The returned code itself is compared, so a refusal that returned some other error code
        // still fails the row.
        QCOMPARE(QTTSTextPut(session, text.constData(), unsigned(text.size()), nullptr), expected);
        unsigned length = 0;
        int status = 0;
        // Audio is fetched in both branches: for refused text the session has to report
        // MSC_ERROR_NO_TEXT, which shows the bad bytes were not kept as text.
        const void* audio = QTTSAudioGet(session, &length, &status, &error);
        if (expected == MSC_SUCCESS) {
            // A single call is made, so any non-empty first chunk counts as speech.
            QVERIFY(audio && length > 0);
        } else {
            // Refused text leaves the session without text.
            QVERIFY(!audio);
            QCOMPARE(error, int(MSC_ERROR_NO_TEXT));
        }
        QCOMPARE(QTTSSessionEnd(session, "Normal"), int(MSC_SUCCESS));
    }
};

// A GUI-less application is enough, since nothing in this test draws or plays sound.
QTEST_GUILESS_MAIN(TestMscText)
#include "tst_msctext.moc"
