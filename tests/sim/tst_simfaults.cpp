// The simulator's faults on demand: the schedule's text form, and each fault of the platform
// doing its harm while on and undoing it at its end, as a client on loopback sees it.
#include "SimFaultInjector.h"
#include "SimFaultPlan.h"
#include "SimPlatform.h"
#include "impairedrelay.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>
#include <QUrlQuery>

#include <memory>

// The enum is declared as a metatype so that the data rows below can carry a fault kind in a
// column and QFETCH can read it back out.
Q_DECLARE_METATYPE(SimFault::Kind)

namespace {

/// One GET of an unsigned endpoint of the platform, answered when `reply` finishes: the HTTP status.
QNetworkReply* Get(QNetworkAccessManager& net, SimPlatform& platform)
{
    // The path is appended directly to the platform's API base and sent with no signing
    // parameters, so the only thing that shapes the answer is the fault currently on.
    return net.get(QNetworkRequest(QUrl(platform.Api().ApiBase() + QStringLiteral("velmar_tool/config_file/gameCaptureConfig"))));
}

// Returns the HTTP status of the reply, or -1 if it has not finished within 15 s.
int StatusOf(QNetworkReply* reply)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has already finished skips the wait entirely. One still running gets 15 s,
    // after which the caller sees -1 rather than a hang.
    if (!reply->isFinished() && !finished.wait(15000))
        return -1;
    // deleteLater only frees the reply once control returns to the event loop, so reading its
    // attribute on the next line is still valid. A reply with no HTTP status reads as 0.
    reply->deleteLater();
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

class SimFaultsTest : public QObject {
    Q_OBJECT
private slots:
    void parsesLines_data();
    void parsesLines();
    void refusesBadLines_data();
    void refusesBadLines();
    void scheduleIsSortedAndNamesTheBadLine();
    void everyKindHasAName();

    void apiFaults_data();
    void apiFaults();
    void tunnelPathFaults_data();
    void tunnelPathFaults();
    void outsideFaultWithoutOwnerIsRecordedAsNotDone();
    void outsideFaultCallsItsOwner();
    void outsideFaultLeftToTheLogReaderIsDoneAtItsTimes();
    void expiredTokenEndsWithTheNextLogin();
};

void SimFaultsTest::parsesLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<SimFault::Kind>("kind");
    QTest::addColumn<qint64>("atMs");
    QTest::addColumn<qint64>("forMs");
    QTest::addColumn<double>("amount");
    // A bare number means seconds, so "90" becomes 90000 ms. A kind that takes no figure leaves
    // amount at 0.0.
    QTest::newRow("seconds, default figure") << "90 chat-drop 10" << SimFault::Kind::ChatDrop << 90000LL << 10000LL << 0.0;
    // Units may be run together and are summed: 1h2m3s gives 3600000 + 120000 + 3000 = 3723000 ms.
    QTest::newRow("units run together") << "1h2m3s ingest-crash 500ms" << SimFault::Kind::IngestCrash << 3723000LL << 500LL << 0.0;
    QTest::newRow("fractions") << "1.5 chat-refuse 0.25" << SimFault::Kind::ChatRefuse << 1500LL << 250LL << 0.0;
    // Without a figure, api-error takes 503 as its status, carried in amount.
    QTest::newRow("api error default status") << "5m api-error 30s" << SimFault::Kind::ApiError << 300000LL << 30000LL << 503.0;
    QTest::newRow("api error own status") << "5m api-error 30s 502" << SimFault::Kind::ApiError << 300000LL << 30000LL << 502.0;
    QTest::newRow("slow api with its delay") << "5m api-slow 60s 4000" << SimFault::Kind::ApiSlow << 300000LL << 60000LL << 4000.0;
    QTest::newRow("loss share") << "8m tunnel-loss 45s 0.25" << SimFault::Kind::TunnelLoss << 480000LL << 45000LL << 0.25;
    // api-signed-out is the one kind here whose line is valid without a length. It ends on an
    // event, not on a timer (see expiredTokenEndsWithTheNextLogin).
    QTest::newRow("expired token needs no length") << "12m api-signed-out" << SimFault::Kind::ApiSignedOut << 720000LL << 0LL << 0.0;
    // Tabs, repeated spaces and a trailing comment after # are all ignored.
    QTest::newRow("comment and spaces") << "  30s\tphone-drop   5s   # the phone's Wi-Fi" << SimFault::Kind::PhoneDrop << 30000LL << 5000LL << 0.0;
}

void SimFaultsTest::parsesLines()
{
    QFETCH(QString, line);
    QFETCH(SimFault::Kind, kind);
    QFETCH(qint64, atMs);
    QFETCH(qint64, forMs);
    QFETCH(double, amount);
    SimFault fault;
    // empty starts out true so that the test proves ParseLine clears it for a line that holds a
    // fault.
    bool empty = true;
    QString error;
    QVERIFY2(SimFaultPlan::ParseLine(line, &fault, &empty, &error), qPrintable(error));
    QVERIFY(!empty);
    QCOMPARE(fault.kind, kind);
    QCOMPARE(fault.atMs, atMs);
    QCOMPARE(fault.forMs, forMs);
    QCOMPARE(fault.amount, amount);
}

void SimFaultsTest::refusesBadLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("says");
    QTest::newRow("unknown kind") << "10s chat-explode 5s" << "no fault kind";
    QTest::newRow("missing length") << "10s chat-drop" << "needs how long";
    // A length of zero is refused with the same message as a missing length.
    QTest::newRow("zero length") << "10s ingest-refuse 0" << "needs how long";
    QTest::newRow("bad time") << "soon chat-drop 5s" << "is not";
    QTest::newRow("unit in the middle") << "1x2s chat-drop 5s" << "is not";
    QTest::newRow("negative time") << "-5 chat-drop 5s" << "is not";
    QTest::newRow("figure out of range") << "10s tunnel-loss 5s 1.5" << "must be from";
    QTest::newRow("figure where none is taken") << "10s chat-drop 5s 3" << "takes no figure";
    // Text left over after the figure is read as a second fault and refused.
    QTest::newRow("two faults on a line") << "10s api-slow 5s 100 20s" << "more than a fault";
}

void SimFaultsTest::refusesBadLines()
{
    QFETCH(QString, line);
    QFETCH(QString, says);
    SimFault fault;
    bool empty = false;
    QString error;
    QVERIFY(!SimFaultPlan::ParseLine(line, &fault, &empty, &error));
    QVERIFY2(error.contains(says), qPrintable(error));
}

void SimFaultsTest::scheduleIsSortedAndNamesTheBadLine()
{
    QVector<SimFault> faults;
    QString error;
    // Comment lines and blank lines are skipped. The faults come back sorted by start time, so the
    // 1m line precedes the 2m line even though it is written after it.
    QVERIFY(SimFaultPlan::Parse(QStringLiteral("# an evening\n\n2m ingest-crash 5s\n1m chat-drop 3s\n"), &faults, &error));
    QCOMPARE(faults.size(), 2);
    QCOMPARE(faults[0].kind, SimFault::Kind::ChatDrop);
    QCOMPARE(faults[1].kind, SimFault::Kind::IngestCrash);
    QVERIFY(!SimFaultPlan::Parse(QStringLiteral("1m chat-drop 3s\n2m nonsense 5s\n"), &faults, &error));
    // Errors name the offending line, counting from 1, with the blank and comment lines included
    // in the count.
    QVERIFY2(error.startsWith(QLatin1String("line 2: ")), qPrintable(error));
}

void SimFaultsTest::everyKindHasAName()
{
    // Every kind must have a non-empty name that KindOf maps back to the same kind, so names and
    // kinds stay one-to-one.
    for (SimFault::Kind kind : SimFaultPlan::AllKinds()) {
        SimFault::Kind back;
        QVERIFY(!SimFaultPlan::Name(kind).isEmpty());
        QVERIFY(SimFaultPlan::KindOf(SimFaultPlan::Name(kind), &back));
        QCOMPARE(back, kind);
    }
}

void SimFaultsTest::apiFaults_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("statusDuring");
    QTest::addColumn<int>("atLeastMs");
    QTest::newRow("answers 503") << "0 api-error 60s" << 503 << 0;
    QTest::newRow("answers 502") << "0 api-error 60s 502" << 502 << 0;
    QTest::newRow("answers late") << "0 api-slow 60s 400" << 200 << 400;
}

void SimFaultsTest::apiFaults()
{
    QFETCH(QString, line);
    QFETCH(int, statusDuring);
    QFETCH(int, atLeastMs);
    SimPlatform platform(false, 1);
    QVERIFY(platform.Start());
    QVector<SimFault> plan;
    QString error;
    QVERIFY2(SimFaultPlan::Parse(line, &plan, &error), qPrintable(error));
    // An hour is far beyond the test's run time, so the fault ends only when Stop is called and
    // the second request is sure to come after it.
    plan[0].forMs = 3600000; // ended by the test (Stop), not by a clock
    SimFaultInjector faults(&platform, plan);
    QSignalSpy events(&faults, &SimFaultInjector::Event);
    faults.Start();
    // Waiting for the begin event ensures the request below is sent while the fault is already on.
    QTRY_COMPARE(events.size(), 1);
    QNetworkAccessManager net;
    QElapsedTimer took;
    took.start();
    QCOMPARE(StatusOf(Get(net, platform)), statusDuring);
    // For api-slow the figure is the delay in ms. The answer is still 200, but it must take at
    // least 400 ms. The two error rows only check the status.
    QVERIFY(took.elapsed() >= atLeastMs);
    faults.Stop();
    QCOMPARE(StatusOf(Get(net, platform)), 200);
    // After Stop, the record must be marked done, with an end time no earlier than its start.
    QCOMPARE(faults.Records()[0].done, true);
    QVERIFY(faults.Records()[0].endedAt >= faults.Records()[0].beganAt);
    QVERIFY(faults.AllEnded());
}

void SimFaultsTest::tunnelPathFaults_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("outage") << "0 tunnel-outage 1h";
    QTest::newRow("total loss") << "0 tunnel-loss 1h 1";
}

void SimFaultsTest::tunnelPathFaults()
{
    QFETCH(QString, line);
    SimPlatform platform(false, 1);
    QVERIFY(platform.Start());
    ImpairedRelay* path = platform.TunnelPath();
    QVERIFY(path);
    QVector<SimFault> plan;
    QString error;
    QVERIFY2(SimFaultPlan::Parse(line, &plan, &error), qPrintable(error));
    SimFaultInjector faults(&platform, plan);
    QSignalSpy events(&faults, &SimFaultInjector::Event);
    faults.Start();
    // Waiting for the begin event ensures every datagram below goes through the impaired path
    // while the fault is on.
    QTRY_COMPARE(events.size(), 1);

    QUdpSocket client;
    const QByteArray datagram(64, 'x');
    for (int i = 0; i < 10; ++i)
        client.writeDatagram(datagram, QHostAddress::LocalHost, path->Port());
    // An outage and a loss share of 1 must both drop all ten datagrams and forward none.
    QTRY_COMPARE(path->Dropped(), quint64(10));
    QCOMPARE(path->Forwarded(), quint64(0));

    faults.Stop();
    for (int i = 0; i < 10; ++i)
        client.writeDatagram(datagram, QHostAddress::LocalHost, path->Port());
    // The counters are cumulative: after Stop the next ten datagrams are forwarded, while Dropped
    // stays at the ten from before.
    QTRY_COMPARE(path->Forwarded(), quint64(10));
    QCOMPARE(path->Dropped(), quint64(10));
}

void SimFaultsTest::outsideFaultWithoutOwnerIsRecordedAsNotDone()
{
    SimPlatform platform(false, 1);
    QVERIFY(platform.Start());
    SimFaultInjector faults(&platform, {SimFault{SimFault::Kind::SoundRestart, 0, 3600000, 0}});
    QSignalSpy events(&faults, &SimFaultInjector::Event);
    faults.Start();
    QTRY_COMPARE(events.size(), 1);
    const QJsonObject begin = events[0][0].toJsonObject();
    QCOMPARE(begin.value(QStringLiteral("event")).toString(), QStringLiteral("begin"));
    QCOMPARE(begin.value(QStringLiteral("kind")).toString(), QStringLiteral("sound-restart"));
    // With no owner set for a fault the simulator cannot cause itself, the begin event still
    // appears, but it carries an error naming "nobody".
    QVERIFY(begin.value(QStringLiteral("error")).toString().contains(QLatin1String("nobody")));
    faults.Stop();
    // Such a fault is recorded as not done, and the injector's text lines say so.
    QCOMPARE(faults.Records()[0].done, false);
    QVERIFY(faults.Lines().join(QLatin1Char('\n')).contains(QLatin1String("not done")));
}

void SimFaultsTest::outsideFaultCallsItsOwner()
{
    SimPlatform platform(false, 1);
    QVERIFY(platform.Start());
    SimFaultInjector faults(&platform, {SimFault{SimFault::Kind::PhoneDrop, 0, 50, 0}});
    QList<bool> calls;
    // The owner is called once with true at the fault's begin and once with false at its end.
    // Returning true reports that it succeeded.
    faults.SetOutside(SimFault::Kind::PhoneDrop, [&calls](bool begin, QString*) {
        calls << begin;
        return true;
    });
    QSignalSpy events(&faults, &SimFaultInjector::Event);
    faults.Start();
    QTRY_VERIFY(faults.AllEnded());
    QCOMPARE(calls, (QList<bool>{true, false}));
    // The second event is "end", so the owner's success produces an ordinary begin/end pair.
    QCOMPARE(events[1][0].toJsonObject().value(QStringLiteral("event")).toString(), QStringLiteral("end"));
}

// The demo drops its own stand-in phone when it reads the begin: the log must say the fault is on
// (no error) at its begin and over at its end, as for a fault the simulator causes itself.
void SimFaultsTest::outsideFaultLeftToTheLogReaderIsDoneAtItsTimes()
{
    SimPlatform platform(false, 1);
    QVERIFY(platform.Start());
    SimFaultInjector faults(&platform, {SimFault{SimFault::Kind::PhoneDrop, 0, 50, 0}});
    // With no callback, the fault counts as done at its scheduled times, on the assumption that a
    // log reader acts on the begin and end events.
    faults.LeaveToLogReader(SimFault::Kind::PhoneDrop);
    QSignalSpy events(&faults, &SimFaultInjector::Event);
    faults.Start();
    QTRY_VERIFY(faults.AllEnded());
    QVERIFY(events.size() >= 2);
    const QJsonObject begin = events[0][0].toJsonObject();
    const QJsonObject end = events[1][0].toJsonObject();
    QCOMPARE(begin.value(QStringLiteral("event")).toString(), QStringLiteral("begin"));
    QCOMPARE(end.value(QStringLiteral("event")).toString(), QStringLiteral("end"));
    QCOMPARE(begin.value(QStringLiteral("kind")).toString(), QStringLiteral("phone-drop"));
    QVERIFY(!begin.contains(QStringLiteral("error")));
    QVERIFY(!end.contains(QStringLiteral("error")));
    // The t fields must not run backwards from begin to end.
    QVERIFY(end.value(QStringLiteral("t")).toDouble() >= begin.value(QStringLiteral("t")).toDouble());
    QVERIFY(faults.Records()[0].done);
    QVERIFY(!faults.Lines().join(QLatin1Char('\n')).contains(QLatin1String("not done")));
}

void SimFaultsTest::expiredTokenEndsWithTheNextLogin()
{
    SimPlatform platform(false, 1);
    QVERIFY(platform.Start());
    const SimRoom room = platform.Room();
    SimFaultInjector faults(&platform, {SimFault{SimFault::Kind::ApiSignedOut, 0, 0, 0}});
    QSignalSpy events(&faults, &SimFaultInjector::Event);
    faults.Start();
    QTRY_COMPARE(events.size(), 1);
    // The begin of api-signed-out replaces the room's token. The old token is kept in room to
    // prove the change.
    QVERIFY(platform.Room().token != room.token);
    // With no length of its own, the fault stays open until a fresh login succeeds.
    QVERIFY(!faults.AllEnded());

    QNetworkAccessManager net;
    // The login is posted form-encoded, with the account and password of the room captured before
    // the token changed.
    QNetworkRequest login(QUrl(platform.Api().ApiBase() + QStringLiteral("auth/user.login")));
    login.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    login.setRawHeader("vlclient", "vl_tool");
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("account"), room.account);
    form.addQueryItem(QStringLiteral("password"), room.password);
    QCOMPARE(StatusOf(net.post(login, form.toString(QUrl::FullyEncoded).toUtf8())), 200);
    // The end follows the successful login asynchronously, so the test polls for it.
    QTRY_VERIFY(faults.AllEnded());
    QCOMPARE(events[1][0].toJsonObject().value(QStringLiteral("event")).toString(), QStringLiteral("end"));
}

// No widgets are needed, but the event loop this main provides is what drives the network replies,
// the injector's timers and the QSignalSpy waits.
QTEST_GUILESS_MAIN(SimFaultsTest)
#include "tst_simfaults.moc"
