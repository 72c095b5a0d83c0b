// Session ids of the speech library across threads: the library's calls may come from any thread,
// so a session may be ended, or the login ended, while another thread is inside a call with its id.
// The id must stay readable and simply name no session any more.
#include "msc.h"

#include <QtTest>

#include <atomic>
#include <string>
#include <vector>
#include <thread>

namespace {

const char kParams[] = "voice_name = xiaoyan, text_encoding = utf8, sample_rate = 16000";
const char kLogin[] = "appid = 3c7e91f0, work_dir = .";

/// Text that keeps the engine busy for a while, so that the session may be ended from another
/// thread before, during or after the synthesis (each is a valid order).
const QByteArray& LongText()
{
    static const QByteArray text = QByteArray("Welcome to the room, thank you for the gift. ").repeated(10);
    return text;
}

enum class Ending { EndSession, Logout };

void EndIt(Ending ending, const char* session)
{
    if (ending == Ending::EndSession) {
        QCOMPARE(QTTSSessionEnd(session, "Normal"), int(MSC_SUCCESS));
    } else {
        QCOMPARE(MSPLogout(), int(MSC_SUCCESS));
        QCOMPARE(MSPLogin(nullptr, nullptr, kLogin), int(MSC_SUCCESS));
    }
}

void AddEndings()
{
    QTest::addColumn<Ending>("ending");
    QTest::newRow("session ended") << Ending::EndSession;
    QTest::newRow("logged out and in again") << Ending::Logout;
}

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestMscSessions : public QObject {
    Q_OBJECT

private slots:
    void init() { QCOMPARE(MSPLogin(nullptr, nullptr, kLogin), int(MSC_SUCCESS)); }
    void cleanup() { QCOMPARE(MSPLogout(), int(MSC_SUCCESS)); }

    void endedIdStaysReadableAndNamesNothing_data() { AddEndings(); }
    void endedIdStaysReadableAndNamesNothing()
    {
        QFETCH(Ending, ending);
        int error = -1;
        const char* session = QTTSSessionBegin(kParams, &error);
        QCOMPARE(error, int(MSC_SUCCESS));
        const std::string copy(session);
        EndIt(ending, session);

        QCOMPARE(std::string(session), copy);
        QCOMPARE(QTTSTextPut(session, "hello", 5, nullptr), int(MSC_ERROR_INVALID_HANDLE));
        unsigned length = 1;
        int status = 0;
        QVERIFY(!QTTSAudioGet(session, &length, &status, &error));
        QCOMPARE(error, int(MSC_ERROR_INVALID_HANDLE));
        QCOMPARE(length, 0u);
        QCOMPARE(QTTSSessionEnd(session, "Normal"), int(MSC_ERROR_INVALID_HANDLE));
        // A new session never gets an ended one's id.
        const char* next = QTTSSessionBegin(kParams, &error);
        QCOMPARE(error, int(MSC_SUCCESS));
        QVERIFY(copy != next);
        QCOMPARE(QTTSTextPut(session, "hello", 5, nullptr), int(MSC_ERROR_INVALID_HANDLE));
        QCOMPARE(QTTSSessionEnd(next, "Normal"), int(MSC_SUCCESS));
    }

    void endedWhileTextIsSpoken_data() { AddEndings(); }
    void endedWhileTextIsSpoken()
    {
        QFETCH(Ending, ending);
        for (int round = 0; round < 5; ++round) {
            int error = -1;
            const char* session = QTTSSessionBegin(kParams, &error);
            QCOMPARE(error, int(MSC_SUCCESS));
            int put = -1;
            std::thread speaker([&] { put = QTTSTextPut(session, LongText().constData(), unsigned(LongText().size()), nullptr); });
            EndIt(ending, session);
            speaker.join();
            // Whichever came first, the text is spoken into a session that is then gone, or the
            // session was gone before the text came.
            QVERIFY2(put == MSC_SUCCESS || put == MSC_ERROR_INVALID_HANDLE, qPrintable(QString::number(put)));
            unsigned length = 1;
            int status = 0;
            QVERIFY(!QTTSAudioGet(session, &length, &status, &error));
            QCOMPARE(error, int(MSC_ERROR_INVALID_HANDLE));
        }
    }

    void sessionsOfManyThreadsStayApart()
    {
        // Four threads speak, each in sessions of its own, while this one ends the login twice once
        // some have spoken; every call answers with a code of the contract.
        std::atomic<int> unexpected{0};
        std::atomic<int> spoken{0};
        std::atomic<int> done{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                const QByteArray text = QByteArray("Message number ") + QByteArray::number(t);
                for (int i = 0; i < 6; ++i) {
                    int error = -1;
                    const char* session = QTTSSessionBegin(kParams, &error);
                    if (!session) {
                        unexpected += error == MSC_ERROR_NOT_LOGGED_IN ? 0 : 1;
                        continue;
                    }
                    const int put = QTTSTextPut(session, text.constData(), unsigned(text.size()), nullptr);
                    if (put == MSC_SUCCESS) {
                        unsigned length = 0;
                        int status = 0;
                        if (QTTSAudioGet(session, &length, &status, &error) && length > 0)
                            ++spoken;
                        else if (error != MSC_ERROR_INVALID_HANDLE)
                            ++unexpected;
                    } else if (put != MSC_ERROR_INVALID_HANDLE) {
                        ++unexpected;
                    }
                    const int end = QTTSSessionEnd(session, "Normal");
                    unexpected += end == MSC_SUCCESS || end == MSC_ERROR_INVALID_HANDLE ? 0 : 1;
                }
                ++done;
            });
        }
        // Nothing ends a session before the first four are spoken, so those four must succeed.
        while (spoken.load() < 4 && done.load() < 4)
            std::this_thread::yield();
        for (int i = 0; i < 2; ++i)
            EndIt(Ending::Logout, nullptr);
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(unexpected.load(), 0);
        QVERIFY(spoken.load() >= 4);
    }
};

QTEST_GUILESS_MAIN(TestMscSessions)
#include "tst_mscsessions.moc"
