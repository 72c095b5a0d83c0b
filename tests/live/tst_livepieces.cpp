// The pusher's pieces that need no connection: the push URL as logs show it, the address handed to
// FFmpeg with a numeric host (and the tcUrl that still names the host), the rates over the last
// 10 s on a test clock, the sound's pacing against the clock, and the frame mailbox.
#include "AudioFeed.h"
#include "FrameMailbox.h"
#include "LiveOutput.h"
#include "RateWindow.h"
#include "RtmpTarget.h"

#include <QTest>

#include <thread>

class TestLivePieces : public QObject {
    Q_OBJECT

private slots:
    void maskedUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        // clang-format off
        QTest::newRow("ingest URL with key") << "rtmp://127.0.0.1:1935/live/a1b2c3d4" << "rtmp://127.0.0.1:1935/live/****";
        QTest::newRow("tunnel's local URL") << "rtmp://127.0.0.1:10000/live/k3y" << "rtmp://127.0.0.1:10000/live/****";
        QTest::newRow("named host kept in the path") << "rtmp://127.0.0.1:10000/ingest.example:1935/live/k3y" << "rtmp://127.0.0.1:10000/ingest.example:1935/live/****";
        QTest::newRow("key with a trailing slash") << "rtmp://h/live/k3y/" << "rtmp://h/live/****/";
        QTest::newRow("query hidden too") << "rtmp://h/live/k3y?token=t0k" << "rtmp://h/live/****?****";
        QTest::newRow("no path: nothing to hide") << "rtmp://h:1935" << "rtmp://h:1935";
        QTest::newRow("application only") << "rtmp://h:1935/live" << "rtmp://h:1935/****";
        // clang-format on
    }
    void maskedUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(LiveOutput::MaskedUrl(url), shown);
    }

    // The address as FFmpeg gets it once the host's name is looked up, and the tcUrl FFmpeg would
    // have sent for the address as given (libavformat's rtmpproto reads the application so).
    void rtmpTarget_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("numeric"); // with 192.0.2.7 (or 2001:db8::7 for an IPv6 host) for the host
        QTest::addColumn<QString>("tcUrl");   // empty: not an address the pusher takes
        // clang-format off
        QTest::newRow("named host with port") << "rtmp://ingest.example:1940/live/k3yk3yk3y"
            << "rtmp://192.0.2.7:1940/live/k3yk3yk3y" << "rtmp://ingest.example:1940/live";
        QTest::newRow("no port: 1935") << "rtmp://ingest.example/live/k3yk3yk3y"
            << "rtmp://192.0.2.7:1935/live/k3yk3yk3y" << "rtmp://ingest.example:1935/live";
        QTest::newRow("rtmps: 443") << "rtmps://ingest.example/live/k3yk3yk3y"
            << "rtmps://192.0.2.7:443/live/k3yk3yk3y" << "rtmps://ingest.example:443/live";
        QTest::newRow("two-segment application") << "rtmp://h.example/app/inst/k3yk3yk3y"
            << "rtmp://192.0.2.7:1935/app/inst/k3yk3yk3y" << "rtmp://h.example:1935/app/inst";
        QTest::newRow("three segments: FFmpeg takes two") << "rtmp://h.example/a/b/c/k3y"
            << "rtmp://192.0.2.7:1935/a/b/c/k3y" << "rtmp://h.example:1935/a/b";
        QTest::newRow("mp4: stream name after one segment") << "rtmp://h.example/vod/mp4:a/b"
            << "rtmp://192.0.2.7:1935/vod/mp4:a/b" << "rtmp://h.example:1935/vod";
        QTest::newRow("tunnel's local URL, named host in the path") << "rtmp://127.0.0.1:10000/ingest.example:1935/live/k3y"
            << "rtmp://192.0.2.7:10000/ingest.example:1935/live/k3y" << "rtmp://127.0.0.1:10000/ingest.example:1935/live";
        QTest::newRow("IPv6 host keeps its brackets") << "rtmp://[::1]:1940/live/k3yk3yk3y"
            << "rtmp://[2001:db8::7]:1940/live/k3yk3yk3y" << "rtmp://[::1]:1940/live";
        QTest::newRow("user information") << "rtmp://u:p@h.example/live/k" << "" << "";
        QTest::newRow("port out of range") << "rtmp://h.example:65536/live/k" << "" << "";
        QTest::newRow("not RTMP") << "http://h.example/live/k" << "" << "";
        QTest::newRow("no host") << "rtmp:///live/k" << "" << "";
        QTest::newRow("IPv6 without brackets") << "rtmp://::1/live/k" << "" << "";
        // clang-format on
    }
    void rtmpTarget()
    {
        QFETCH(QString, url);
        QFETCH(QString, numeric);
        QFETCH(QString, tcUrl);
        RtmpTarget target;
        QCOMPARE(target.Parse(url), !tcUrl.isEmpty());
        if (tcUrl.isEmpty())
            return;
        const bool v6 = target.host.contains(QLatin1Char(':'));
        QCOMPARE(target.WithHost(v6 ? QStringLiteral("2001:db8::7") : QStringLiteral("192.0.2.7")), numeric);
        QCOMPARE(target.TcUrl(), tcUrl);
    }

    // Times in ns on a clock the test moves; the window is 10 s.
    void rates_data()
    {
        QTest::addColumn<QList<qint64>>("frameTimesMs"); // one frame of 1,000 bytes at each time
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<double>("fps");
        QTest::addColumn<double>("kbps");
        QList<qint64> thirtyPerSecondFor20s;
        for (int i = 1; i <= 600; ++i)
            thirtyPerSecondFor20s << qint64(i) * 1000 / 30;
        QTest::newRow("nothing yet") << QList<qint64>{} << qint64(5000) << 0.0 << 0.0;
        QTest::newRow("first 2 s divide by 2 s") << QList<qint64>{500, 1000, 1500, 2000} << qint64(2000) << 2.0 << 16.0;
        QTest::newRow("30 fps for 20 s: the last 10 s") << thirtyPerSecondFor20s << qint64(20000) << 30.0 << 240.0;
        QTest::newRow("silence after the frames: they age out") << thirtyPerSecondFor20s << qint64(30000) << 0.0 << 0.0;
        QTest::newRow("half the window old") << thirtyPerSecondFor20s << qint64(25000) << 15.0 << 120.0;
    }
    void rates()
    {
        QFETCH(QList<qint64>, frameTimesMs);
        QFETCH(qint64, nowMs);
        QFETCH(double, fps);
        QFETCH(double, kbps);
        RateWindow window;
        window.Start(0);
        for (qint64 at : frameTimesMs)
            window.Add(at * 1'000'000, 1, 1000);
        QVERIFY2(qAbs(window.Fps(nowMs * 1'000'000) - fps) < 0.11,
                 qPrintable(QString::number(window.Fps(nowMs * 1'000'000))));
        QVERIFY2(qAbs(window.Kbps(nowMs * 1'000'000) - kbps) < 0.9,
                 qPrintable(QString::number(window.Kbps(nowMs * 1'000'000))));
    }

    void audioPacing_data()
    {
        QTest::addColumn<qint64>("due");
        QTest::addColumn<qint64>("produced");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<bool>("live");
        QTest::addColumn<qint64>("pad");
        QTest::addColumn<qint64>("take");
        QTest::addColumn<qint64>("discard");
        // clang-format off
        QTest::newRow("capture on time: all taken")             << 48000LL << 47000LL <<   960LL << true  <<     0LL <<   960LL <<    0LL;
        QTest::newRow("capture a little late: no filler")       << 48000LL << 40000LL <<     0LL << true  <<     0LL <<     0LL <<    0LL;
        QTest::newRow("capture 190 ms late: no filler yet")     << 48000LL << 38880LL <<     0LL << true  <<     0LL <<     0LL <<    0LL;
        QTest::newRow("capture stalled 300 ms: filled to 40")   << 48000LL << 33600LL <<     0LL << true  << 12480LL <<     0LL <<    0LL;
        QTest::newRow("late and a fragment came: filled first") << 48000LL << 33600LL <<   480LL << true  << 12000LL <<   480LL <<    0LL;
        QTest::newRow("capture gone: silence up to the clock")  << 48000LL << 40000LL <<     0LL << false <<  8000LL <<     0LL <<    0LL;
        QTest::newRow("capture gone, leftovers dropped")        << 48000LL << 48000LL <<   480LL << false <<     0LL <<     0LL <<  480LL;
        QTest::newRow("capture 250 ms ahead: down to the clock") << 48000LL << 45600LL << 14400LL << true  <<     0LL <<  2400LL << 12000LL;
        QTest::newRow("capture 150 ms ahead: all taken")         << 48000LL << 48000LL <<  7200LL << true  <<     0LL <<  7200LL <<    0LL;
        QTest::newRow("before the clock started")               <<     0LL <<     0LL <<     0LL << false <<     0LL <<     0LL <<    0LL;
        // clang-format on
    }
    void audioPacing()
    {
        QFETCH(qint64, due);
        QFETCH(qint64, produced);
        QFETCH(qint64, available);
        QFETCH(bool, live);
        const AudioPlan plan = PlanAudio(due, produced, available, live);
        QTEST(plan.pad, "pad");
        QTEST(plan.take, "take");
        QTEST(plan.discard, "discard");
    }

    // The silent feed (source "none") hands on exactly what the clock says, whatever the steps.
    void silentFeedFollowsTheClock()
    {
        AudioFeed feed(QStringLiteral("none"), nullptr);
        feed.Start();
        std::vector<int16_t> samples;
        for (qint64 ms : {7, 20, 21, 500, 1000, 2999})
            feed.TakeDue(ms * 1'000'000, &samples);
        QCOMPARE(qint64(samples.size()), qint64(2999 * 48 * 2));
        QCOMPARE(feed.Produced(), qint64(2999 * 48));
        QVERIFY(std::all_of(samples.begin(), samples.end(), [](int16_t v) { return v == 0; }));
    }

    void mailbox()
    {
        FrameMailbox box;
        PushedFrame taken;
        QImage a(4, 4, QImage::Format_ARGB32_Premultiplied);
        QImage b(6, 6, QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(box.Post({a, 1}), FrameMailbox::Posted::Closed); // nobody takes frames yet
        box.Reopen();
        QCOMPARE(box.Post({a, 1}), FrameMailbox::Posted::Waiting);
        QCOMPARE(box.Post({b, 2}), FrameMailbox::Posted::Replaced);
        QVERIFY(box.Take(&taken, 0));
        QCOMPARE(taken.composed_ns, qint64(2));
        QCOMPARE(taken.image.size(), QSize(6, 6));
        QVERIFY(!box.Take(&taken, 0));
        // Close wakes a taker that waits without end.
        std::thread closer([&box] { box.Close(); });
        QVERIFY(!box.Take(&taken, 600000));
        closer.join();
        QCOMPARE(box.Post({a, 3}), FrameMailbox::Posted::Closed);
    }
};

QTEST_MAIN(TestLivePieces)
#include "tst_livepieces.moc"
