// The show's report: its figures, the page it writes (self-contained, chat text escaped, no key or
// token), and ShowWatch writing it when a show ends, with the faults and events of that show.
#include "LiveOutput.h"
#include "LiveSession.h"
#include "ShowReport.h"
#include "ShowWatch.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuMessage.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

/// An output the test gives figures to; it never pushes.
class StillOutput : public LiveOutput {
    Q_OBJECT
public:
    void Start(const QString&) override {}
    void Stop() override {}
    LiveOutputStats Stats() const override { return stats; }
    LiveOutputStats stats;
};

const QString kKey = QStringLiteral("sk-live-7f3a9c21");
const QString kToken = QStringLiteral("tok-5b2e88d0c1");
const QString kScriptName = QStringLiteral("<script>alert(1)</script>");

/// Three minutes: 10, then 30, then 20 viewers for a minute each; chat in minutes 0 and 2; gifts
/// from three senders; a vote won by answer 2; a ban; a fault and its reconnect.
ShowRecord Fixture()
{
    ShowRecord r;
    r.started = QDateTime(QDate(2026, 12, 14), QTime(20, 15, 0));
    r.durationMs = 180000;
    r.streamer = QStringLiteral("小北");
    r.room = QStringLiteral("1001");
    r.viewers = {{0, 10}, {60000, 30}, {120000, 20}};
    r.chat = {1000, 2000, 59999, 120000, 150000};
    r.gifts = {{1000, QStringLiteral("阿星"), QStringLiteral("荧光棒"), 10},
               {2000, QStringLiteral("bo"), QStringLiteral("火箭"), 1},
               {3000, kScriptName, QStringLiteral("荧光棒"), 3},
               {4000, QStringLiteral("bo"), QStringLiteral("荧光棒"), 3}};
    r.bans = {{5000, kScriptName, QStringLiteral("房管"), QStringLiteral("刷屏")}};
    r.welcomes = {{6000, QStringLiteral("%1 and %2")}};
    ShowRecord::Vote vote;
    vote.startedMs = 10000;
    vote.endedMs = 70000;
    vote.question = QStringLiteral("下一局玩什么？");
    vote.answers = QStringList{QStringLiteral("无极剑圣"), QStringLiteral("\"><img src=x onerror=alert(2)>"), QString(), QString()};
    vote.counts = {3, 5, 0, 1};
    r.votes = {vote};
    r.spoken = 4;
    r.skipped = 2;
    r.marks = {{90000, HealthMark::Fault, QStringLiteral("连接断开 rtmp://ingest/live/") + kKey},
               {90500, HealthMark::Reconnect, QStringLiteral("推流重连")},
               {93000, HealthMark::Recovered, QStringLiteral("推流已恢复")}};
    for (int s = 1; s <= 180; ++s) {
        HealthSample h;
        h.atMs = s * 1000;
        h.kbps = s >= 90 && s < 93 ? 0 : 2500;
        h.fps = 30;
        h.dropped = s == 95 ? 4 : 0;
        r.health << h;
    }
    return r;
}

} // namespace

class TestShowReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VelmarTest::UsePrivateEnvironment(); }
    void figures();
    void winners_data();
    void winners();
    void pageIsSelfContainedAndEscaped();
    void pageNeverHoldsKeyOrToken();
    void writtenWhenTheShowEnds();
};

void TestShowReport::figures()
{
    const ShowRecord r = Fixture();
    QCOMPARE(r.PeakViewers(), 30);
    QCOMPARE(r.AverageViewers(), 20.0); // each count held one minute of three
    QCOMPARE(r.ChatPerMinute(), (QVector<int>{3, 0, 2}));
    QCOMPARE(r.GiftCount(), 17);
    const QList<QPair<QString, int>> kinds{{QStringLiteral("荧光棒"), 16}, {QStringLiteral("火箭"), 1}};
    QCOMPARE(r.GiftsByKind(), kinds);
    // 阿星 10, bo 4, <script> 3; the top two only.
    const QList<QPair<QString, int>> top{{QStringLiteral("阿星"), 10}, {QStringLiteral("bo"), 4}};
    QCOMPARE(r.TopSenders(2), top);
    QCOMPARE(r.MarkCount(HealthMark::Fault), 1);
    QCOMPARE(ShowReport::Duration(3723000), QStringLiteral("1:02:03"));
    QCOMPARE(ShowReport::Duration(125000), QStringLiteral("2:05"));
    QCOMPARE(ShowReport::FileName(r), QStringLiteral("report-2026-12-14_20-15-00.html"));
    // A count that came twice at the start of a show without duration: their plain mean.
    ShowRecord early;
    early.viewers = {{0, 4}, {0, 6}};
    QCOMPARE(early.AverageViewers(), 5.0);
}

void TestShowReport::winners_data()
{
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QList<int>>("winners");
    QTest::newRow("one leads") << QList<int>{3, 5, 0, 1} << QList<int>{1};
    QTest::newRow("a tie names both") << QList<int>{4, 1, 4, 0} << QList<int>{0, 2};
    QTest::newRow("nobody voted") << QList<int>{0, 0, 0, 0} << QList<int>{};
}

void TestShowReport::winners()
{
    QFETCH(QList<int>, counts);
    ShowRecord::Vote vote;
    vote.counts = counts;
    QTEST(vote.Winners(), "winners");
}

void TestShowReport::pageIsSelfContainedAndEscaped()
{
    const QString html = ShowReport::Html(Fixture(), {});
    // Kept in the test's folder for people to open and look at.
    QString error;
    QVERIFY2(ShowReport::Write(Fixture(), {kKey, kToken}, QDir::current().filePath(QStringLiteral("show-report.html")), &error),
             qPrintable(error));
    // Names from the chat stay text.
    QVERIFY(!html.contains(QStringLiteral("<script")));
    QVERIFY(!html.contains(QStringLiteral("<img")));
    QVERIFY(html.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
    QVERIFY(html.contains(QStringLiteral("&quot;&gt;&lt;img src=x")));
    // A "%1" in a name is the name, not a place for the next figure.
    QVERIFY(html.contains(QStringLiteral("%1 and %2")));
    // Nothing is fetched: no sources, no addresses but the SVG namespace.
    QVERIFY(!html.contains(QStringLiteral("src=\"")));
    QVERIFY(!html.contains(QStringLiteral("<link")));
    const QString withoutNamespace = QString(html).remove(QStringLiteral("http://www.w3.org/2000/svg"));
    QVERIFY(!withoutNamespace.contains(QStringLiteral("http://")));
    QVERIFY(!withoutNamespace.contains(QStringLiteral("https://")));
    // Audience, chat, gifts (two), bit rate, frame rate: charts, not just words.
    QCOMPARE(html.count(QStringLiteral("<svg")), 6);
    // The vote's winner and the show's figures are there.
    QVERIFY(html.contains(QStringLiteral("★ 胜出")));
    QVERIFY(html.contains(QStringLiteral("峰值 30，平均 20.0")));
    QVERIFY(html.contains(QStringLiteral("播报 4 句，跳过 2 句")));
    QVERIFY(html.contains(QStringLiteral("故障 1 次，重连 1 次，恢复 1 次，提醒 0 次；共丢帧 4")));
}

void TestShowReport::pageNeverHoldsKeyOrToken()
{
    ShowRecord r = Fixture();
    r.bans.append({7000, QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("token ") + kToken});
    const QString html = ShowReport::Html(r, {kKey, kToken, QString()});
    QVERIFY(!html.contains(kKey));
    QVERIFY(!html.contains(kToken));
    QVERIFY(html.contains(QStringLiteral("rtmp://ingest/live/****")));
}

void TestShowReport::writtenWhenTheShowEnds()
{
    VelmarBaseDataCenter::room_id_ = 1001;
    VelmarBaseDataCenter::nick_name_ = QStringLiteral("小北");
    VelmarBaseDataCenter::token_ = kToken;
    StillOutput output;
    output.SetStreamKey(kKey);
    LiveSession session(&output);
    ShowWatch watch(session, output);
    qint64 now = 0;
    watch.SetClock([&now]() { return now; });
    QTemporaryDir dir;
    watch.SetReportFolder(dir.path());
    QSignalSpy written(&watch, &ShowWatch::ReportWritten);

    // The session's signals as a show with one dropped connection gives them.
    emit session.StateChanged(LiveSession::State::Starting);
    now = 2000;
    emit session.StateChanged(LiveSession::State::OnAir);
    for (int s = 3; s <= 20; ++s) {
        now = s * 1000;
        output.stats.framesSent = s * 30;
        output.stats.fps = 30;
        output.stats.kbps = 2500;
        watch.Sampler().Poll();
    }
    QCOMPARE(watch.Health().Light().level, HealthLight::Green);
    // The encoder stepping down: the session passes the output's warning on as a problem first
    // (as it does on air), then the warning itself arrives. One mark, a warning, not a fault.
    const QString stepped = QStringLiteral("编码过载，已自动降为 superfast, 30 fps");
    emit session.Problem(stepped);
    emit output.Warning(stepped);
    emit session.Problem(QStringLiteral("推流连接断开：rtmp://ingest/live/") + kKey);
    emit session.StateChanged(LiveSession::State::Reconnecting);
    QCOMPARE(watch.Health().Light().level, HealthLight::Red);
    now = 24000;
    emit session.StateChanged(LiveSession::State::OnAir);

    // The room meanwhile.
    Danmu_UserCountMessage viewers{QJsonObject()};
    viewers.count = 42;
    watch.Recorder().HandleUserCount(viewers);
    Danmu_ChatMessage line{QJsonObject()};
    line.fromname = kScriptName;
    line.content = QStringLiteral("hello");
    watch.Recorder().HandleChat(line);
    Danmu_GiftMessage gift{QJsonObject()};
    gift.roomid = 1001;
    gift.nickname = QStringLiteral("阿星");
    gift.count = 2;
    gift.gift.id = 7;
    gift.gift.name = QStringLiteral("火箭");
    watch.Recorder().HandleGift(gift);
    gift.roomid = 2002; // another room's gift is not this show's
    watch.Recorder().HandleGift(gift);
    gift.roomid = 1001;
    gift.gift.id = -1; // nor one the room's gift list does not know
    watch.Recorder().HandleGift(gift);
    Danmu_FansLevelMessage fan{QJsonObject()};
    fan.fansname = QStringLiteral("新观众");
    watch.Recorder().HandleFansLevel(fan);
    watch.Recorder().HandleSent(0, 0, QJsonObject{{QStringLiteral("cmdid"), QStringLiteral("chatmessage")},
                                                  {QStringLiteral("content"), QStringLiteral("欢迎 新观众 进入直播间！")}});
    // The room manager hears the notice first: its welcome goes out before the notice reaches here.
    watch.Recorder().HandleSent(0, 0, QJsonObject{{QStringLiteral("cmdid"), QStringLiteral("chatmessage")},
                                                  {QStringLiteral("content"), QStringLiteral("欢迎 早到的 进入直播间！")}});
    fan.fansname = QStringLiteral("早到的");
    watch.Recorder().HandleFansLevel(fan);
    // A line that names nobody who arrived is no welcome.
    watch.Recorder().HandleSent(0, 0, QJsonObject{{QStringLiteral("cmdid"), QStringLiteral("chatmessage")},
                                                  {QStringLiteral("content"), QStringLiteral("关注一下主播")}});

    now = 30000;
    emit session.StateChanged(LiveSession::State::Stopping);
    QCOMPARE(written.count(), 0);
    emit session.StateChanged(LiveSession::State::Idle);
    QCOMPARE(written.count(), 1);

    const ShowRecord& r = watch.Recorder().Record();
    QCOMPARE(r.durationMs, qint64(30000));
    QCOMPARE(r.viewers.size(), 1);
    QCOMPARE(r.chat.size(), 1);
    QCOMPARE(r.GiftCount(), 2);
    QCOMPARE(r.welcomes.size(), 2);
    // The warning, then fault, reconnect, back: times from the show's start.
    QCOMPARE(r.marks.size(), 4);
    QCOMPARE(r.marks.at(0).kind, HealthMark::Warning);
    QCOMPARE(r.marks.at(1).kind, HealthMark::Fault);
    QCOMPARE(r.marks.at(2).kind, HealthMark::Reconnect);
    QCOMPARE(r.marks.at(3).kind, HealthMark::Recovered);
    QCOMPARE(r.marks.at(3).atMs, qint64(24000));
    QCOMPARE(r.health.size(), 18);

    const QString path = written.at(0).at(0).toString();
    QVERIFY(path.startsWith(dir.path()));
    QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("report-")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    QVERIFY(html.contains(QStringLiteral("小北 的直播报告")));
    QVERIFY(html.contains(QStringLiteral("推流连接断开：rtmp://ingest/live/****")));
    QVERIFY(!html.contains(kKey));
    QVERIFY(!html.contains(kToken));
    VelmarBaseDataCenter::token_.clear();
}

QTEST_MAIN(TestShowReport)
#include "tst_showreport.moc"
