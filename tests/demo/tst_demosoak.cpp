// The short soak, end to end: run-demo plays a show against the simulator while the simulator
// plays a schedule with every fault kind once (host/demo/soak-faults-short.txt). The run must end
// cleanly, every fault must begin and end, and after each the stream must be at the ingest again
// and the chat logged in again (after a sound server restart the chat reader playing again, after
// the phone's cast dropped the phone's picture on screen again) within
// a back-off step and two seconds of its end, with no chat line
// lost that the server delivered while the host was logged in. A kind the kit cannot come back from
// yet is an expected failure with its reason, never left out.
#include "DemoRunOutput.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace DemoRunOutput;

/// The schedule's length: its last fault begins at 190 s; the run leaves time for it to end and
/// for the parts to come back.
constexpr int kSoakSeconds = 230;

QString Schedule()
{
    return VelmarTest::SourceDir() + QStringLiteral("/host/demo/soak-faults-short.txt");
}

/// The kinds of the schedule, in its order.
QStringList ScheduledKinds()
{
    QStringList kinds;
    QFile file(Schedule());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return kinds;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() >= 2 && !fields.first().startsWith(QLatin1Char('#')))
            kinds << fields.at(1);
    }
    return kinds;
}

} // namespace

class DemoSoakTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(out_.isValid());
        QVERIFY2(ScheduledKinds().size() >= 11, "the short schedule has every fault kind");
        QProcess demo;
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(VelmarTest::SourceDir() + QStringLiteral("/host/demo/run-demo"),
                   {QStringLiteral("--bin"), VelmarTest::BinDir(), QStringLiteral("--out"), out_.path(),
                    QStringLiteral("--soak"), QStringLiteral("%1s").arg(kSoakSeconds), QStringLiteral("--faults"),
                    Schedule(), QStringLiteral("--seed"), QStringLiteral("11"), QStringLiteral("--song-seconds"),
                    QStringLiteral("3")});
        QVERIFY2(demo.waitForStarted(5000), qPrintable(demo.errorString()));
        QElapsedTimer waited;
        waited.start();
        // Bounded: the run ends by itself after the soak; the margin covers a slow sanitized start
        // and the simulator's summary.
        while (demo.state() == QProcess::Running && waited.elapsed() < (kSoakSeconds + 150) * 1000) {
            demo.waitForReadyRead(500);
            text_ += QString::fromUtf8(demo.readAll());
        }
        if (demo.state() == QProcess::Running) {
            demo.kill();
            demo.waitForFinished(5000);
            QFAIL("run-demo did not end");
        }
        text_ += QString::fromUtf8(demo.readAll());
        exitCode_ = demo.exitStatus() == QProcess::NormalExit ? demo.exitCode() : -2;
        summary_ = ReadSummary(out_.path());
        for (const QJsonValue& value : summary_.value(QStringLiteral("soak")).toObject().value(QStringLiteral("faults")).toArray())
            faults_ << value.toObject();
        // The table, in the test's log: what CI saw of each fault.
        for (const QString& line : text_.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("  soak: faults")) || line.contains(QLatin1String(" chat lines lost"))
                || line.startsWith(QLatin1String("  soak: audience"))
                || line.contains(QLatin1String(": not caused")) || line.startsWith(QLatin1String("  session: ")))
                qInfo("%s", qUtf8Printable(line));
        }
    }

    void theRunEndsCleanly()
    {
        QVERIFY2(exitCode_ == 0, Tail(text_).constData());
        QVERIFY2(!text_.contains(QLatin1String("runtime error")), "undefined behaviour in the run");
        QVERIFY2(!text_.contains(QLatin1String("ERROR: AddressSanitizer")), "a memory error in the run");
        QVERIFY2(!summary_.isEmpty(), "no summary.json");
        QCOMPARE(faults_.size(), ScheduledKinds().size());
        // The token expired and the streamer, told in words, signed in again while on air.
        const QJsonObject session = summary_.value(QStringLiteral("session")).toObject();
        QCOMPARE(session.value(QStringLiteral("expired")).toInt(), 1);
        QCOMPARE(session.value(QStringLiteral("signed_in_again")).toInt(), 1);
        QVERIFY(text_.contains(QStringLiteral("velmar_demo: 登录已失效，请重新登录")));
    }

    // The plug-ins run on through the chat's reconnects (dropped servers, refused logins): a gift
    // that arrived is thanked once, never again after a reconnect.
    void giftsAreThankedOnceAcrossReconnects()
    {
        const int gifts = summary_.value(QStringLiteral("received")).toObject().value(QStringLiteral("gift")).toInt();
        const int thanked = summary_.value(QStringLiteral("thanks")).toObject().value(QStringLiteral("thanks_shown")).toInt(-1);
        QVERIFY2(gifts > 0, Tail(text_).constData());
        QVERIFY2(thanked > 0 && thanked <= gifts, qPrintable(QStringLiteral("%1 thanks for %2 gifts").arg(thanked).arg(gifts)));
    }

    // Over each fault's window (between the simulator's marker lines at its begin and at the
    // chat's return) every gift delivered to the host arrived and was thanked at most once, and a
    // vote that ran through the window counted no more than the vote lines delivered. A figure the
    // run cannot know exactly is -1 and not checked.
    void giftsAndVotesOfEachFault()
    {
        int windows = 0;
        for (const QJsonObject& fault : qAsConst(faults_)) {
            const QString kind = fault.value(QStringLiteral("kind")).toString();
            const QJsonObject gifts = fault.value(QStringLiteral("gifts")).toObject();
            const QJsonObject votes = fault.value(QStringLiteral("votes")).toObject();
            const int delivered = gifts.value(QStringLiteral("delivered")).toInt(-1);
            const int received = gifts.value(QStringLiteral("received")).toInt(-1);
            const int thanked = gifts.value(QStringLiteral("thanked")).toInt(-1);
            if (received < 0 || delivered < 0)
                continue;
            ++windows;
            QVERIFY2(received == delivered, qPrintable(QStringLiteral("%1: %2 gifts received of %3 delivered")
                                                           .arg(kind).arg(received).arg(delivered)));
            QVERIFY2(thanked >= 0 && thanked <= received,
                     qPrintable(QStringLiteral("%1: %2 thanks for %3 gifts").arg(kind).arg(thanked).arg(received)));
            const int counted = votes.value(QStringLiteral("counted")).toInt(-1);
            const int votesDelivered = votes.value(QStringLiteral("delivered")).toInt(-1);
            // At most: the simulator's viewers vote again when the room manager's timed line mentions
            // the vote (it opens a new poll for them), and the kit's vote counts one per viewer.
            if (votes.value(QStringLiteral("vote_running")).toBool() && counted >= 0 && votesDelivered >= 0)
                QVERIFY2(counted <= votesDelivered, qPrintable(QStringLiteral("%1: %2 votes counted of %3 vote lines "
                                                                              "delivered").arg(kind).arg(counted).arg(votesDelivered)));
        }
        QVERIFY2(windows >= faults_.size() / 2, "most faults' windows must be known");
        // The run's totals, the simulator's merged in after the run.
        const QJsonObject audience = summary_.value(QStringLiteral("soak")).toObject().value(QStringLiteral("audience")).toObject();
        const int gifts = summary_.value(QStringLiteral("received")).toObject().value(QStringLiteral("gift")).toInt();
        QCOMPARE(audience.value(QStringLiteral("gifts_received")).toInt(-1), gifts);
        QVERIFY(audience.value(QStringLiteral("gifts_sent")).toInt(-1) >= audience.value(QStringLiteral("gifts_delivered")).toInt(-1));
        QVERIFY(audience.value(QStringLiteral("gifts_delivered")).toInt(-1) >= 0);
        QVERIFY(audience.value(QStringLiteral("thanks_shown")).toInt(-1) <= gifts);
        const int cast = audience.value(QStringLiteral("votes_cast")).toInt(-1);
        const int votesDelivered = audience.value(QStringLiteral("votes_delivered")).toInt(-1);
        const int counted = audience.value(QStringLiteral("votes_counted")).toInt(-1);
        QVERIFY2(cast > 0 && votesDelivered <= cast && counted >= 0 && counted <= votesDelivered,
                 qPrintable(QStringLiteral("vote lines cast %1, delivered %2, counted %3").arg(cast).arg(votesDelivered).arg(counted)));
    }

    void everyFaultRecovers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("notYet"); ///< why the kit cannot come back from it yet; empty: it must
        QTest::addColumn<int>("occurrence"); ///< which fault of that kind, in the schedule's order
        QHash<QString, int> seen;
        for (const QString& kind : ScheduledKinds()) {
            const int occurrence = seen[kind]++;
            const QString notYet; // every kind is recovered from now
            const QString row = occurrence ? QStringLiteral("%1 #%2").arg(kind).arg(occurrence + 1) : kind;
            QTest::newRow(qPrintable(row)) << kind << notYet << occurrence;
        }
    }

    void everyFaultRecovers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, notYet);
        QFETCH(int, occurrence);
        QJsonObject fault;
        int found = 0;
        for (const QJsonObject& f : qAsConst(faults_)) {
            if (f.value(QStringLiteral("kind")).toString() == kind && found++ == occurrence) {
                fault = f;
                break;
            }
        }
        QVERIFY2(!fault.isEmpty(), "the fault is not in the soak's table");
        if (!notYet.isEmpty())
            QEXPECT_FAIL("", qPrintable(notYet), Abort);
        QVERIFY2(fault.value(QStringLiteral("error")).toString().isEmpty(),
                 qPrintable(fault.value(QStringLiteral("error")).toString()));
        QVERIFY(fault.value(QStringLiteral("began")).toDouble() > 0);
        QVERIFY(fault.value(QStringLiteral("ended")).toDouble() >= fault.value(QStringLiteral("began")).toDouble());
        const double goal = fault.value(QStringLiteral("goal_s")).toDouble();
        QVERIFY(goal > 0);
        const double stream = fault.value(QStringLiteral("stream_back_s")).toDouble(-1);
        const double chat = fault.value(QStringLiteral("chat_back_s")).toDouble(-1);
        QVERIFY2(stream >= 0 && stream <= goal, qPrintable(QStringLiteral("stream back after %1 s").arg(stream)));
        QVERIFY2(chat >= 0 && chat <= goal, qPrintable(QStringLiteral("chat back after %1 s").arg(chat)));
        QVERIFY(fault.value(QStringLiteral("recovered")).toBool());
        // The chat reader plays again once the sound server is back.
        if (kind == QLatin1String("sound-restart")) {
            const double speech = fault.value(QStringLiteral("speech_back_s")).toDouble(-1);
            QVERIFY2(speech >= 0 && speech <= goal, qPrintable(QStringLiteral("speech back after %1 s").arg(speech)));
        }
        // The phone's cast dropped and came back: a new picture of the phone on screen in time.
        if (kind == QLatin1String("phone-drop")) {
            const double phone = fault.value(QStringLiteral("phone_back_s")).toDouble(-1);
            QVERIFY2(phone >= 0 && phone <= goal, qPrintable(QStringLiteral("phone back after %1 s").arg(phone)));
        }
        // Counted between the simulator's marker lines at the fault's begin and at the chat's return.
        QCOMPARE(fault.value(QStringLiteral("chat_lines_lost")).toInt(-1), 0);
    }

private:
    QTemporaryDir out_;
    QString text_;
    int exitCode_ = -1;
    QJsonObject summary_;
    QVector<QJsonObject> faults_;
};

QTEST_GUILESS_MAIN(DemoSoakTest)
#include "tst_demosoak.moc"
