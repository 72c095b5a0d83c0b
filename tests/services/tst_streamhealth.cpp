// The stream's health model on a test clock: the window of the last minutes, the marks, the status
// light's colour and reason for each condition, and the tunnel's figures read from its agent's lines.
#include "StreamHealth.h"
#include "TunnelFigures.h"

#include <QtTest>

// Registers the level enum and the play function with Qt's meta-type system so that
// QTest::addColumn and QFETCH can keep them in the data table.
Q_DECLARE_METATYPE(HealthLight::Level)
using HealthPlay = std::function<void(StreamHealth&)>;
Q_DECLARE_METATYPE(HealthPlay)

namespace {

/// The output's running totals after `seconds` of a push at `fps` frames and `kbps`, with
/// `dropped` frames dropped in all.
LiveOutputStats Totals(int seconds, double fps, double kbps, qint64 dropped = 0)
{
    // Totals are running counts since the push began, as the output reports them. bytesSent is
    // kbps times 125 bytes per second, so 1 s at 2500 kbps gives 312500 bytes.
    LiveOutputStats stats;
    // framesSent is truncated to a whole count, so a fractional fps loses its remainder.
    stats.framesSent = qint64(seconds * fps);
    stats.framesDropped = dropped;
    stats.bytesSent = qint64(seconds * kbps * 125);
    stats.fps = fps;
    stats.kbps = kbps;
    return stats;
}

/// A show on air from 0 s at 30 fps and 2500 kbps, sampled every second up to `seconds`.
void PlayGoodShow(StreamHealth& health, int seconds)
{
    health.Begin(0);
    health.SetTargets(30, 2500);
    // Connecting at 0 s, then on air at 1 s: the first sample comes one second later and holds one
    // second of totals.
    health.SetLink(StreamHealth::Link::Connecting, 0);
    health.SetLink(StreamHealth::Link::OnAir, 1000);
    // The sample at s seconds carries s - 1 seconds of totals, counted from going on air at 1 s. A
    // call with 400 leaves samples from 2 s to 400 s, which is 399 in the history.
    for (int s = 2; s <= seconds; ++s)
        health.AddSample(s * 1000, Totals(s - 1, 30, 2500));
}

} // namespace

class TestStreamHealth : public QObject {
    Q_OBJECT
private slots:
    void windowKeepsTheLastMinutes();
    void dropsAreCountedPerSampleAcrossANewPush();
    void light_data();
    void light();
    void tunnelLines_data();
    void tunnelLines();
};

void TestStreamHealth::windowKeepsTheLastMinutes()
{
    StreamHealth health;
    PlayGoodShow(health, 400); // 6 min 40 s
    health.AddMark(30000, HealthMark::Fault, QStringLiteral("early"));
    health.AddMark(390000, HealthMark::Reconnect, QStringLiteral("late"));
    // The window ends at 400 s and reaches back 300 s, so only samples after 100 s fall inside it.
    const QVector<HealthSample> window = health.Window(400000, 5 * 60 * 1000);
    // (100 s, 400 s]: 300 samples, the oldest of them at 101 s.
    QCOMPARE(window.size(), 300);
    QCOMPARE(window.constFirst().atMs, qint64(101000));
    QCOMPARE(window.constLast().atMs, qint64(400000));
    // Marks use the same window: the one at 30 s falls outside it and the one at 390 s falls
    // inside.
    const QVector<HealthMark> marks = health.MarksIn(400000, 5 * 60 * 1000);
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks.constFirst().text, QStringLiteral("late"));
    // The whole show stays for the report.
    QCOMPARE(health.History().size(), 399);
    QCOMPARE(health.Marks().size(), 2);
    // A new show forgets the last one.
    health.Begin(500000);
    QVERIFY(health.History().isEmpty());
    QVERIFY(health.Marks().isEmpty());
}

void TestStreamHealth::dropsAreCountedPerSampleAcrossANewPush()
{
    StreamHealth health;
    health.Begin(0);
    health.SetLink(StreamHealth::Link::OnAir, 0);
    // Each sample's dropped figure is the rise in the running total since the last sample: 0, then
    // 4 - 0, then 10 - 4.
    health.AddSample(1000, Totals(1, 30, 2500, 0));
    health.AddSample(2000, Totals(2, 30, 2500, 4));
    health.AddSample(3000, Totals(3, 30, 2500, 10));
    // The output was started again: its totals begin from zero.
    health.AddSample(4000, Totals(1, 30, 2500, 2));
    QList<qint64> dropped;
    for (const HealthSample& s : health.History())
        dropped << s.dropped;
    QCOMPARE(dropped, (QList<qint64>{0, 4, 6, 2}));
}

void TestStreamHealth::light_data()
{
    QTest::addColumn<HealthPlay>("play");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<HealthLight::Level>("level");
    QTest::addColumn<QString>("reason");

    using Play = HealthPlay;
    // Each row plays a script on a fresh model and names the time to judge at, the expected level
    // and the exact reason text.
    QTest::newRow("no show") << Play([](StreamHealth&) {}) << qint64(0) << HealthLight::Off << QStringLiteral("未开播");
    QTest::newRow("connecting") << Play([](StreamHealth& h) { h.SetLink(StreamHealth::Link::Connecting, 0); })
                                << qint64(500) << HealthLight::Yellow << QStringLiteral("正在连接推流服务器");
    QTest::newRow("on air, no figures yet") << Play([](StreamHealth& h) { h.SetLink(StreamHealth::Link::OnAir, 0); })
                                            << qint64(500) << HealthLight::Yellow << QStringLiteral("等待推流数据");
    // The steady show is the baseline that later rows build on before they add one condition.
    QTest::newRow("steady push") << Play([](StreamHealth& h) { PlayGoodShow(h, 60); }) << qint64(60000)
                                 << HealthLight::Green << QStringLiteral("推流正常");
    // While reconnecting, the expected red reason ends with the text of the latest fault mark.
    QTest::newRow("reconnecting names the fault") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 60);
        h.AddMark(60000, HealthMark::Fault, QStringLiteral("连接断开"));
        h.SetLink(StreamHealth::Link::Reconnecting, 60000);
    }) << qint64(61000) << HealthLight::Red << QStringLiteral("推流中断，正在重连：连接断开");
    // The fault at 30 s is still within a minute at 60 s, so the light stays yellow even after the
    // recovery mark. At 100 s in the next row, 70 s have passed and the light is green.
    QTest::newRow("back on air, fault within the minute") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 60);
        h.AddMark(30000, HealthMark::Fault, QStringLiteral("连接断开"));
        h.AddMark(32000, HealthMark::Recovered, QStringLiteral("推流已恢复"));
    }) << qint64(60000) << HealthLight::Yellow << QStringLiteral("刚才出过问题：连接断开");
    QTest::newRow("fault more than a minute ago") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 100);
        h.AddMark(30000, HealthMark::Fault, QStringLiteral("连接断开"));
    }) << qint64(100000) << HealthLight::Green << QStringLiteral("推流正常");
    // Samples 31 s to 36 s repeat the totals of 29 s with 0 fps and 0 kbps, so the counters stop
    // for six samples and the expected light is red.
    QTest::newRow("nothing written for 5 s") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 30);
        for (int s = 31; s <= 36; ++s)
            h.AddSample(s * 1000, Totals(29, 0, 0));
    }) << qint64(36000) << HealthLight::Red << QStringLiteral("没有数据发往服务器");
    QTest::newRow("3 % of frames dropped") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 30);
        // 10 s more at 30 fps, one frame dropped in each second: 10 of 310 offered.
        for (int s = 31; s <= 40; ++s)
            h.AddSample(s * 1000, Totals(s - 1, 30, 2500, s - 30));
    }) << qint64(40000) << HealthLight::Yellow << QStringLiteral("丢帧 3.2%");
    // In the ten added samples 300 frames are sent and 80 dropped. 80 of 380 is the 21.1% in the
    // expected reason, which is red where 3.2% was only yellow.
    QTest::newRow("a fifth of frames dropped") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 30);
        for (int s = 31; s <= 40; ++s)
            h.AddSample(s * 1000, Totals(s - 1, 30, 2500, (s - 30) * 8));
    }) << qint64(40000) << HealthLight::Red << QStringLiteral("丢帧严重（21.1%）");
    // Against a 30 fps target, 24 fps gives a yellow finding and 10 fps (next row) gives a red
    // one.
    QTest::newRow("frame rate a little low") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 30);
        h.AddSample(31000, Totals(30, 24, 2500));
    }) << qint64(31000) << HealthLight::Yellow << QStringLiteral("帧率偏低（24.0 / 30 fps）");
    QTest::newRow("frame rate collapsed") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 30);
        h.AddSample(31000, Totals(30, 10, 2500));
    }) << qint64(31000) << HealthLight::Red << QStringLiteral("帧率过低（10.0 / 30 fps）");
    // At 6 s into the show, the same 10 fps that is red at 31 s is expected to raise no finding.
    QTest::newRow("low frame rate in the first seconds is no finding") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 5);
        h.AddSample(6000, Totals(5, 10, 2500));
    }) << qint64(6000) << HealthLight::Green << QStringLiteral("推流正常");
    // 900 kbps is under half of the 2500 kbps target, and the expected reason quotes both figures.
    QTest::newRow("bit rate under half the target") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 30);
        h.AddSample(31000, Totals(30, 30, 900));
    }) << qint64(31000) << HealthLight::Yellow << QStringLiteral("码率偏低（900 / 2500 kbps）");
    // The tunnel figure arrives half a second before the sample at which the light is judged.
    QTest::newRow("tunnel loses packets") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 30);
        h.AddTunnel(30500, 120, 4.5);
        h.AddSample(31000, Totals(30, 30, 2500));
    }) << qint64(31000) << HealthLight::Yellow << QStringLiteral("隧道丢包 4.5%");
    // When several red findings hold at once, the expected reason joins them with a semicolon,
    // loss first and then round trip.
    QTest::newRow("tunnel loss and round trip, both red") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 30);
        h.AddTunnel(30500, 1500, 25);
        h.AddSample(31000, Totals(30, 30, 2500));
    }) << qint64(31000) << HealthLight::Red << QStringLiteral("隧道丢包严重（25.0%）；隧道延迟过高（1500 ms）");
    // The tunnel figures from 10.5 s are 29.5 s old at 40 s, and the test expects them to be
    // ignored: green despite their red values.
    QTest::newRow("stale tunnel figures are not judged") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 10);
        h.AddTunnel(10500, 1500, 25);
        for (int s = 11; s <= 40; ++s)
            h.AddSample(s * 1000, Totals(s - 1, 30, 2500));
    }) << qint64(40000) << HealthLight::Green << QStringLiteral("推流正常");
    // A non-zero encoderStep gives a yellow finding whose reason quotes encoderStepText.
    QTest::newRow("encoder stepped down") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 30);
        LiveOutputStats stats = Totals(30, 30, 2500);
        stats.encoderStep = 1;
        stats.encoderStepText = QStringLiteral("superfast, 30 fps");
        h.AddSample(31000, stats);
    }) << qint64(31000) << HealthLight::Yellow << QStringLiteral("电脑忙不过来，编码已降档（superfast, 30 fps）");
    // framesSent is overridden to rise by 15 each second while dropped rises by 15 too. The
    // expected reason names only the step down, not a drop rate or a low frame rate.
    QTest::newRow("stepped down to 15 fps: its frames left out are no drops") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 30);
        for (int s = 31; s <= 40; ++s) {
            LiveOutputStats stats = Totals(30, 30, 2500, (s - 30) * 15);
            stats.framesSent = 29 * 30 + (s - 30) * 15;
            stats.fps = 15;
            stats.encoderStep = 2;
            stats.encoderStepText = QStringLiteral("ultrafast, 15 fps");
            h.AddSample(s * 1000, stats);
        }
    }) << qint64(40000) << HealthLight::Yellow << QStringLiteral("电脑忙不过来，编码已降档（ultrafast, 15 fps）");
    // Reclassify returns true when a mark with that text exists and false when none does. Once the
    // only fault is a warning, the light is green within the minute.
    QTest::newRow("a warning is no fault") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 60);
        h.AddMark(50000, HealthMark::Fault, QStringLiteral("编码负载已恢复"));
        QVERIFY(h.Reclassify(QStringLiteral("编码负载已恢复"), HealthMark::Warning));
        QVERIFY(!h.Reclassify(QStringLiteral("something else"), HealthMark::Warning));
    }) << qint64(60000) << HealthLight::Green << QStringLiteral("推流正常");
    // A 400 ms round trip alone is not in the expected reason: only the red frame-rate finding is
    // named.
    QTest::newRow("red wins over yellow") << Play([](StreamHealth& h) {
        PlayGoodShow(h, 30);
        h.AddTunnel(30500, 400, 0);
        h.AddSample(31000, Totals(30, 10, 2500));
    }) << qint64(31000) << HealthLight::Red << QStringLiteral("帧率过低（10.0 / 30 fps）");
}

void TestStreamHealth::light()
{
    QFETCH(HealthPlay, play);
    QFETCH(qint64, at);
    QFETCH(HealthLight::Level, level);
    QFETCH(QString, reason);
    StreamHealth health;
    play(health);
    const HealthLight light = health.Light(at);
    QCOMPARE(light.reason, reason);
    // Levels are compared through LevelName, so the check is on the names the model gives each
    // level.
    QCOMPARE(StreamHealth::LevelName(light.level), StreamHealth::LevelName(level));
}

void TestStreamHealth::tunnelLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("read");
    QTest::addColumn<double>("rtt");
    QTest::addColumn<double>("loss");
    // The agent's statistics line, shortened to the fields around the ones read.
    const QString line = QStringLiteral("Ver:1.0.3;Conv:7;SQ:0;SB:2;RQ:0;RB:0;SD:%1,%2,%3;RD:90,0;ACK:1,2,3;"
                                        "Flush:100;RTO:%4;Cmds:12;TCPRBt:1;SIP:127.0.0.1:1940;");
    QTest::newRow("first line: loss since the session began")
        << QStringList{line.arg(190).arg(6).arg(4).arg(230)} << true << 230.0 << 5.0;
    // The SD counters after the first are unchanged from the first line's, and the expected loss
    // is 0.
    QTest::newRow("second line: loss since the first")
        << QStringList{line.arg(190).arg(6).arg(4).arg(230), line.arg(290).arg(6).arg(4).arg(180)} << true << 180.0
        << 0.0;
    // The second line's counters are below the first's, so the test expects them to be read as a
    // new count rather than a difference.
    QTest::newRow("new session: counters from zero")
        << QStringList{line.arg(900).arg(50).arg(50).arg(230), line.arg(80).arg(15).arg(5).arg(310)} << true << 310.0
        << 20.0;
    // A line without the counter fields makes Add return false.
    QTest::newRow("the closing line has no figures")
        << QStringList{QStringLiteral("Destroy=Ver:1.0.3;Conv:7;TCPRBt:1;News:1;SIP:127.0.0.1:1940;")} << false << 0.0
        << 0.0;
    // XSD and XRTO contain SD and RTO but must not match them.
    QTest::newRow("a field name inside another is not read")
        << QStringList{QStringLiteral("XSD:1,2,3;XRTO:5;")} << false << 0.0 << 0.0;
}

void TestStreamHealth::tunnelLines()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, read);
    TunnelFigures figures;
    double rtt = 0, loss = 0;
    // Only the return of the last Add is checked, and rtt and loss are checked only when that line
    // was read.
    bool last = false;
    for (const QString& l : lines)
        last = figures.Add(l, &rtt, &loss);
    QCOMPARE(last, read);
    if (read) {
        QTEST(rtt, "rtt");
        QTEST(loss, "loss");
    }
}

QTEST_GUILESS_MAIN(TestStreamHealth)
#include "tst_streamhealth.moc"
