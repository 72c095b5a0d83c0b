// The soak's fault table on events fed by hand: a phone-drop is handed to the phone's owner at its
// begin and end and counts as recovered only once a picture of the resumed push was shown in time;
// the gifts and votes of a fault's window are the differences between what the host had at the two
// marker lines, unknown where they cannot be exact; the simulator's totals merge into the summary.
#include "DemoSoakFaults.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds one compact JSON line of the kind the demo reads from the simulator's log, holding event,
// index, kind and t (as a double); any field in more is inserted afterwards, so it overrides a
// base field of the same key.
QByteArray Event(const QString& what, int index, const QString& kind, qint64 t, const QJsonObject& more = {})
{
    QJsonObject event{{QStringLiteral("event"), what},
                      {QStringLiteral("index"), index},
                      {QStringLiteral("kind"), kind},
                      {QStringLiteral("t"), double(t)}};
    for (auto it = more.constBegin(); it != more.constEnd(); ++it)
        event.insert(it.key(), it.value());
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

// The fields a begin or chat-back event carries: the chat line text "[fault N when]" the simulator
// sends as its marker, plus the simulator's running totals at that marker, from which the window's
// differences are taken.
QJsonObject Marker(int index, const QString& when, int delivered, int giftsSent, int giftsDelivered, int votesCast,
                   int votesDelivered)
{
    return QJsonObject{{QStringLiteral("chat_mark"), QStringLiteral("[fault %1 %2]").arg(index).arg(when)},
                       {QStringLiteral("chat_delivered"), delivered},
                       {QStringLiteral("gifts_sent"), giftsSent},
                       {QStringLiteral("gifts_delivered"), giftsDelivered},
                       {QStringLiteral("votes_cast"), votesCast},
                       {QStringLiteral("votes_delivered"), votesDelivered}};
}

} // namespace

class DemoSoakFaultsTest : public QObject {
    Q_OBJECT
private slots:
    // Each row says whether a phone owner callback is set, whether it accepts the drop at begin,
    // how long after the resumed push a picture appears (-1 for none), and the recovery and error
    // text expected.
    void phoneDropIsHandedToThePhoneAndNeedsANewPicture_data()
    {
        QTest::addColumn<bool>("owned");
        QTest::addColumn<bool>("dropWorks");
        QTest::addColumn<qint64>("pictureAfterResumeMs"); ///< -1: no picture after the resumed push
        QTest::addColumn<bool>("recovered");
        QTest::addColumn<QString>("error");
        QTest::newRow("back at once") << true << true << qint64(300) << true << QString();
        // One second under the goal still counts as recovered; the next row, one second over it,
        // does not.
        QTest::newRow("back within the goal") << true << true << DemoSoakFaults::kGoalMs - 1000 << true << QString();
        QTest::newRow("back too late") << true << true << DemoSoakFaults::kGoalMs + 1000 << false << QString();
        QTest::newRow("never back") << true << true << qint64(-1) << false << QString();
        // A refused drop yields an error built from the fixed prefix and the owner's reason, and
        // the fault is not recovered.
        QTest::newRow("phone not pushing") << true << false << qint64(300) << false
                                           << QStringLiteral("the phone could not be dropped: not pushing");
        QTest::newRow("no phone in the demo") << false << true << qint64(300) << false
                                              << QStringLiteral("the demo runs no phone to drop");
    }

    void phoneDropIsHandedToThePhoneAndNeedsANewPicture()
    {
        QFETCH(bool, owned);
        QFETCH(bool, dropWorks);
        QFETCH(qint64, pictureAfterResumeMs);
        QFETCH(bool, recovered);
        QFETCH(QString, error);
        DemoSoakFaults faults{QString()};
        QList<bool> calls;
        if (owned) {
            // The owner records the begin flag of every call and refuses only the begin call when
            // dropWorks is false, filling in the reason.
            faults.SetPhoneOwner([&](bool begin, QString* why) {
                calls << begin;
                if (begin && !dropWorks) {
                    *why = QStringLiteral("not pushing");
                    return false;
                }
                return true;
            });
        }
        // Read from the log a little after they happened, as the demo reads them.
        const qint64 began = QDateTime::currentMSecsSinceEpoch() - 100;
        // A picture from before the drop must not count as the phone's return.
        faults.HandlePhonePicture(began - 10); // the old push, before the drop
        QVERIFY(faults.HandleEvent(Event(QStringLiteral("begin"), 0, QStringLiteral("phone-drop"), began)));
        // A picture between begin and end also must not count; only one after the resumed push
        // does.
        faults.HandlePhonePicture(began + 10); // a picture still on its way as the push ended
        QVERIFY(faults.HandleEvent(Event(QStringLiteral("end"), 0, QStringLiteral("phone-drop"), began + 20)));
        faults.HandleEvent(Event(QStringLiteral("stream-back"), 0, QStringLiteral("phone-drop"), began + 20));
        faults.HandleChatStatus(3, began - 100);
        // Taken after every event has been handled, so a picture at resumed plus the delay is
        // surely later than the fault's end.
        const qint64 resumed = QDateTime::currentMSecsSinceEpoch();
        if (pictureAfterResumeMs >= 0)
            faults.HandlePhonePicture(resumed + pictureAfterResumeMs);

        // A working drop calls the owner twice, true at begin and false at end; a refused begin
        // gets no end call.
        if (owned)
            QCOMPARE(calls, dropWorks ? (QList<bool>{true, false}) : (QList<bool>{true}));
        const DemoSoakFaults::Row row = faults.Rows().value(0);
        QCOMPARE(row.error, error);
        QCOMPARE(DemoSoakFaults::IsRecovered(row), recovered);
        const QJsonObject json = faults.Json().at(0).toObject();
        QCOMPARE(json.value(QStringLiteral("recovered")).toBool(), recovered);
        // phone_back_s is measured from the end at began + 20, which lies before resumed, so with
        // a 300 ms delay it is at least 0.3; with an error or no picture it is -1.
        const double back = json.value(QStringLiteral("phone_back_s")).toDouble();
        if (error.isEmpty() && pictureAfterResumeMs >= 0)
            QVERIFY2(back >= double(pictureAfterResumeMs) / 1000.0, qPrintable(QString::number(back)));
        else
            QCOMPARE(back, -1.0);
    }

    // Another kind's phone is back with the first picture after its end, even when the end is
    // read from the log a little after that picture was shown.
    void otherFaultsFindThePhonesFirstPictureAfterTheirEnd()
    {
        DemoSoakFaults faults{QString()};
        const qint64 t = QDateTime::currentMSecsSinceEpoch();
        faults.HandleEvent(Event(QStringLiteral("begin"), 0, QStringLiteral("sound-restart"), t));
        // This picture at t + 900 precedes the end at t + 1000 and is skipped.
        faults.HandlePhonePicture(t + 900);
        faults.HandlePhonePicture(t + 1500);
        faults.HandlePhonePicture(t + 1533);
        // The end arrives only after all three pictures were handled, so the table must keep
        // earlier pictures and pick the first one after the end: t + 1500, not t + 1533.
        faults.HandleEvent(Event(QStringLiteral("end"), 0, QStringLiteral("sound-restart"), t + 1000));
        // phoneBack holds an absolute time in milliseconds, not a duration.
        QCOMPARE(faults.Rows().value(0).phoneBack, t + 1500);
    }

    void giftsAndVotesOfAFaultsWindow_data()
    {
        QTest::addColumn<bool>("voteStartsInside");
        QTest::addColumn<int>("votesCounted"); ///< in the window; -1 unknown
        QTest::addColumn<bool>("voteRunning");
        // With the vote open before the window the vote counter goes from 10 to 13, so three votes
        // are counted and the vote counts as running.
        QTest::newRow("vote running throughout") << false << 3 << true;
        // A vote opened inside the window restarts the counter, so no exact difference exists:
        // counted is -1 and the vote is not running.
        QTest::newRow("vote started inside the window") << true << -1 << false;
    }

    void giftsAndVotesOfAFaultsWindow()
    {
        QFETCH(bool, voteStartsInside);
        QFETCH(int, votesCounted);
        QFETCH(bool, voteRunning);
        DemoSoakFaults faults{QString()};
        int thanks = 4, votes = 10;
        // Both lambdas capture by reference, so the test's later changes to thanks and votes are
        // what the table reads at each marker.
        faults.SetCounters([&thanks]() { return thanks; }, [&votes]() { return votes; });
        if (!voteStartsInside)
            faults.HandleVoteState(true);
        const qint64 t = QDateTime::currentMSecsSinceEpoch();
        faults.HandleEvent(Event(QStringLiteral("begin"), 0, QStringLiteral("chat-drop"), t, Marker(0, "begin", 50, 7, 6, 20, 18)));
        // This gift comes before the host sees the begin marker line and must not be counted in
        // the window.
        faults.HandleGift(); // before the marker: not the window's
        faults.HandleChatLine(QStringLiteral("[fault 0 begin]"));
        for (int i = 0; i < 3; ++i) {
            faults.HandleGift();
            faults.HandleChatLine(QStringLiteral("1"));
        }
        if (voteStartsInside) {
            faults.HandleVoteState(true);
            // The new vote's counter starts again from zero.
            votes = 0;
        }
        // Thanks go from 4 to 6 over the window, giving two thanks for three gifts.
        thanks += 2; // one gift of the three not thanked (yet)
        votes += 3;
        faults.HandleEvent(Event(QStringLiteral("end"), 0, QStringLiteral("chat-drop"), t + 4000));
        faults.HandleEvent(Event(QStringLiteral("chat-back"), 0, QStringLiteral("chat-drop"), t + 5000,
                                 Marker(0, "back", 54, 12, 9, 26, 21)));
        faults.HandleChatLine(QStringLiteral("[fault 0 back]"));

        // Expected from the markers: gifts sent 12 - 7 = 5, delivered 9 - 6 = 3, vote lines cast
        // 26 - 20 = 6, delivered 21 - 18 = 3; received is the three gifts handled between the two
        // marker lines.
        const DemoSoakFaults::Audience a = faults.AudienceOf(faults.Rows().value(0));
        QCOMPARE(a.giftsSent, 5);
        QCOMPARE(a.giftsDelivered, 3);
        QCOMPARE(a.giftsReceived, 3);
        QCOMPARE(a.giftsThanked, 2);
        QCOMPARE(a.votesCast, 6);
        QCOMPARE(a.votesDelivered, 3);
        QCOMPARE(a.votesCounted, votesCounted);
        QCOMPARE(a.voteRunning, voteRunning);
        const QJsonObject json = faults.Json().at(0).toObject();
        QCOMPARE(json.value(QStringLiteral("gifts")).toObject().value(QStringLiteral("thanked")).toInt(), 2);
        QCOMPARE(json.value(QStringLiteral("votes")).toObject().value(QStringLiteral("counted")).toInt(), votesCounted);
    }

    // A fault whose back marker never reached the host: nothing of its window can be known.
    void windowWithoutItsSecondMarkerIsUnknown()
    {
        DemoSoakFaults faults{QString()};
        faults.SetCounters([]() { return 1; }, []() { return 1; });
        const qint64 t = QDateTime::currentMSecsSinceEpoch();
        // Only the begin marker exists; no chat-back event and no back line follow.
        faults.HandleEvent(Event(QStringLiteral("begin"), 0, QStringLiteral("chat-drop"), t, Marker(0, "begin", 5, 1, 1, 0, 0)));
        faults.HandleChatLine(QStringLiteral("[fault 0 begin]"));
        faults.HandleEvent(Event(QStringLiteral("end"), 0, QStringLiteral("chat-drop"), t + 1000));
        // Without the second marker every window figure is -1, even though the counters return
        // values.
        const DemoSoakFaults::Audience a = faults.AudienceOf(faults.Rows().value(0));
        QCOMPARE(a.giftsSent, -1);
        QCOMPARE(a.giftsReceived, -1);
        QCOMPARE(a.giftsThanked, -1);
        QCOMPARE(a.votesCounted, -1);
        // The table's text shows each unknown figure as a question mark.
        QVERIFY(faults.Lines().join(QLatin1Char('\n')).contains(QLatin1String("gifts sent/received/thanked ?/?/?")));
    }

    void simulatorsTotalsMergeIntoTheSummary()
    {
        QTemporaryDir out;
        QVERIFY(out.isValid());
        DemoSoakFaults faults{QString()};
        // A votes counter of -1 leaves counted unknown throughout, including after the merge.
        faults.SetCounters([]() { return 5; }, []() { return -1; });
        for (int i = 0; i < 6; ++i)
            faults.HandleGift();
        // Stops the table before its audience totals are read.
        faults.Stop();
        const QJsonObject summary{{QStringLiteral("soak"), QJsonObject{{QStringLiteral("audience"), faults.AudienceJson()}}}};
        const QString before = DemoSoakFaults::AudienceLine(faults.AudienceJson());
        // From the host's side alone only received (six gifts handled) and thanked (the counter's
        // 5) are known; the simulator's sent and delivered are still unknown.
        QCOMPARE(before, QStringLiteral("  soak: audience over the run: gifts sent ?, delivered ?, received 6, thanked 5; "
                                        "vote lines cast ?, delivered ?, counted ?"));
        const auto write = [](const QString& path, const QByteArray& data) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
        };
        QVERIFY(write(out.filePath(QStringLiteral("summary.json")), QJsonDocument(summary).toJson()));
        // The audience line sits between other lines, so the comparison below also shows that the
        // merge replaces only that line and keeps the rest.
        QVERIFY(write(out.filePath(QStringLiteral("summary.txt")), ("velmar_demo summary\n" + before + "\n  layout: ok\n").toUtf8()));
        // The simulator's report gives sent and delivered totals but no vote count.
        const QJsonObject report{{QStringLiteral("audience"), QJsonObject{{QStringLiteral("gifts_sent"), 8},
                                                                         {QStringLiteral("gifts_delivered"), 6},
                                                                         {QStringLiteral("votes_cast"), 30},
                                                                         {QStringLiteral("votes_delivered"), 29}}}};
        QVERIFY(write(out.filePath(QStringLiteral("report.json")), QJsonDocument(report).toJson()));

        QString error;
        // Merges the report's totals into both summary files in the output directory, and reports
        // any failure through error.
        QVERIFY2(DemoSoakFaults::MergeAudience(out.path(), out.filePath(QStringLiteral("report.json")), &error), qPrintable(error));
        QFile text(out.filePath(QStringLiteral("summary.txt")));
        QVERIFY(text.open(QIODevice::ReadOnly));
        // Sent and delivered take the report's values, received and thanked keep the host's, and
        // counted stays unknown.
        QCOMPARE(QString::fromUtf8(text.readAll()),
                 QStringLiteral("velmar_demo summary\n  soak: audience over the run: gifts sent 8, delivered 6, received 6, "
                                "thanked 5; vote lines cast 30, delivered 29, counted ?\n  layout: ok\n"));
        QFile json(out.filePath(QStringLiteral("summary.json")));
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QJsonObject merged = QJsonDocument::fromJson(json.readAll()).object().value(QStringLiteral("soak")).toObject()
                                       .value(QStringLiteral("audience")).toObject();
        // The JSON summary gains the simulator's gifts_sent and keeps the host's gifts_received.
        QCOMPARE(merged.value(QStringLiteral("gifts_sent")).toInt(), 8);
        QCOMPARE(merged.value(QStringLiteral("gifts_received")).toInt(), 6);
    }
};

QTEST_GUILESS_MAIN(DemoSoakFaultsTest)
#include "tst_demosoakfaults.moc"
