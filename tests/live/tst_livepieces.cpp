// The pusher's pieces that need no connection: the push URL as logs show it, the address handed to
// FFmpeg with a numeric host (and the tcUrl that still names the host), the rates over the last
// 10 s on a test clock, the sound's pacing against the clock, the frame mailbox, the pictures'
// constant frame rate and the encoder's steps down and up on made-up times.
#include "AudioFeed.h"
#include "CaptureClock.h"
#include "EncoderSteps.h"
#include "FrameMailbox.h"
#include "FramePacer.h"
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
        QTest::addColumn<qint64>("head"); // show frame the first available one was captured at
        QTest::addColumn<bool>("live");
        QTest::addColumn<qint64>("pad");
        QTest::addColumn<qint64>("take");
        QTest::addColumn<qint64>("discard");
        // clang-format off
        QTest::newRow("capture in line: all taken")               << 48000LL << 47000LL <<   960LL << 47000LL << true  <<     0LL <<   960LL <<    0LL;
        QTest::newRow("within the jitter: left alone")            << 48000LL << 47000LL <<   960LL << 47200LL << true  <<     0LL <<   960LL <<    0LL;
        QTest::newRow("capture began late: silence before it")    << 48000LL <<     0LL <<   480LL << 14400LL << true  << 14400LL <<   480LL <<    0LL;
        QTest::newRow("captured before what went out: dropped")   << 48000LL << 47000LL <<   960LL << 46500LL << true  <<     0LL <<   460LL <<  500LL;
        QTest::newRow("nothing yet, 50 ms: waits")                << 48000LL << 45600LL <<     0LL <<      0LL << true  <<     0LL <<     0LL <<    0LL;
        QTest::newRow("nothing for 300 ms: silence to 100 ms")    << 48000LL << 33600LL <<     0LL <<      0LL << true  <<  9600LL <<     0LL <<    0LL;
        QTest::newRow("capture gone: silence up to the clock")    << 48000LL << 40000LL <<     0LL <<      0LL << false <<  8000LL <<     0LL <<    0LL;
        QTest::newRow("capture gone, leftovers dropped")          << 48000LL << 48000LL <<   480LL << 47520LL << false <<     0LL <<     0LL <<  480LL;
        QTest::newRow("before the clock started")                 <<     0LL <<     0LL <<     0LL <<      0LL << false <<     0LL <<     0LL <<    0LL;
        // clang-format on
    }
    void audioPacing()
    {
        QFETCH(qint64, due);
        QFETCH(qint64, produced);
        QFETCH(qint64, available);
        QFETCH(qint64, head);
        QFETCH(bool, live);
        const AudioPlan plan = PlanAudio(due, produced, available, head, live);
        QTEST(plan.pad, "pad");
        QTEST(plan.take, "take");
        QTEST(plan.discard, "discard");
    }

    // Pictures on a constant frame rate (30 fps: slot n at n*33.3 ms), whatever the composition
    // does. Times in ms from the show's start; "behind" marks a picture before which the encoder
    // had pictures dropped.
    void framePacing_data()
    {
        QTest::addColumn<QList<double>>("composedMs");
        QTest::addColumn<QList<bool>>("behind");
        QTest::addColumn<int>("step");
        QTest::addColumn<QList<qint64>>("placedAt");   // -1: dropped
        QTest::addColumn<QList<int>>("repeats");
        QTest::addColumn<QList<int>>("skipped");
        // clang-format off
        QTest::newRow("on time") << QList<double>{0, 33.3, 66.7, 100} << QList<bool>{false, false, false, false} << 1
            << QList<qint64>{0, 1, 2, 3} << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0, 0};
        QTest::newRow("jitter rounds to the nearest slot") << QList<double>{0, 45, 60, 110} << QList<bool>{false, false, false, false} << 1
            << QList<qint64>{0, 1, 2, 3} << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0, 0};
        QTest::newRow("late picture: repeats, catch-up dropped") << QList<double>{0, 33.3, 135, 138, 141, 166.7} << QList<bool>{false, false, false, false, false, false} << 1
            << QList<qint64>{0, 1, 4, -1, -1, 5} << QList<int>{0, 0, 2, 0, 0, 0} << QList<int>{0, 0, 0, 0, 0, 0};
        QTest::newRow("encoder behind: slots left empty") << QList<double>{0, 33.3, 133.3} << QList<bool>{false, false, true} << 1
            << QList<qint64>{0, 1, 4} << QList<int>{0, 0, 0} << QList<int>{0, 0, 2};
        QTest::newRow("two pictures in one slot: the second dropped") << QList<double>{0, 30, 36, 66.7} << QList<bool>{false, false, false, false} << 1
            << QList<qint64>{0, 1, -1, 2} << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0, 0};
        QTest::newRow("half rate: every other slot, each picture on its own time") << QList<double>{0, 33.3, 66.7, 100, 133.3} << QList<bool>{false, false, false, false, false} << 2
            << QList<qint64>{0, -1, 2, -1, 4} << QList<int>{0, 0, 0, 0, 0} << QList<int>{0, 0, 0, 0, 0};
        QTest::newRow("half rate: the picture between two slots fills an empty one") << QList<double>{0, 100, 233.3} << QList<bool>{false, false, false} << 2
            << QList<qint64>{0, 2, 6} << QList<int>{0, 0, 1} << QList<int>{0, 0, 0};
        QTest::newRow("a long pause: at most a second of repeats") << QList<double>{0, 2000} << QList<bool>{false, false} << 1
            << QList<qint64>{0, 60} << QList<int>{0, FramePacer::kMaxRepeats} << QList<int>{0, 59 - FramePacer::kMaxRepeats};
        QTest::newRow("composed before the start: dropped") << QList<double>{-40, 0} << QList<bool>{false, false} << 1
            << QList<qint64>{-1, 0} << QList<int>{0, 0} << QList<int>{0, 0};
        // clang-format on
    }
    void framePacing()
    {
        QFETCH(QList<double>, composedMs);
        QFETCH(QList<bool>, behind);
        QFETCH(int, step);
        QFETCH(QList<qint64>, placedAt);
        QFETCH(QList<int>, repeats);
        QFETCH(QList<int>, skipped);
        const qint64 start = 5'000'000'000LL; // any point on the clock
        FramePacer pacer(30, start);
        pacer.SetStep(step);
        for (int i = 0; i < composedMs.size(); ++i) {
            const FramePacer::Placement p = pacer.Place(start + qint64(composedMs[i] * 1e6), behind[i]);
            QCOMPARE(p.slot, placedAt[i]);
            QCOMPARE(p.repeats, repeats[i]);
            QCOMPARE(p.skipped, skipped[i]);
        }
    }

    // Stepping down and up on a test clock with made-up encode times (30 fps from veryfast):
    // steps veryfast, superfast, ultrafast, ultrafast at 15 fps.
    void encoderSteps_data()
    {
        QTest::addColumn<QList<int>>("encodeMs"); // per phase: the encode time of every frame
        QTest::addColumn<QList<int>>("seconds");  // per phase: how long
        QTest::addColumn<QList<int>>("stepAfter"); // per phase: the step at its end
        // clang-format off
        QTest::newRow("keeps up: stays") << QList<int>{20} << QList<int>{30} << QList<int>{0};
        QTest::newRow("overloaded: down one step a window, to the last") << QList<int>{40} << QList<int>{3} << QList<int>{1};
        QTest::newRow("overloaded on end: the last step") << QList<int>{40} << QList<int>{30} << QList<int>{3};
        QTest::newRow("load passes: back up after the hold") << QList<int>{40, 5, 5} << QList<int>{3, 9, 3} << QList<int>{1, 1, 0};
        // The overload ends with the step it caused: a window still over the mark after a step
        // steps again (the rows above).
        QTest::newRow("load between the marks: stays where it is") << QList<int>{40, 20} << QList<int>{2, 60} << QList<int>{1, 1};
        QTest::newRow("relapse after a step up: a longer hold") << QList<int>{40, 5, 40, 5, 5} << QList<int>{3, 12, 2, 12, 12} << QList<int>{1, 0, 1, 1, 0};
        // clang-format on
    }
    void encoderSteps()
    {
        QFETCH(QList<int>, encodeMs);
        QFETCH(QList<int>, seconds);
        QFETCH(QList<int>, stepAfter);
        qint64 now = 1'000'000'000LL;
        EncoderSteps steps("veryfast", 30, now);
        QCOMPARE(steps.Count(), 4);
        for (int phase = 0; phase < encodeMs.size(); ++phase) {
            const qint64 end = now + qint64(seconds[phase]) * 1'000'000'000LL;
            while (now < end) {
                const int divisor = steps.CurrentStep().divisor;
                now += 1'000'000'000LL * divisor / 30;
                steps.Add(now, qint64(encodeMs[phase]) * 1'000'000, 0);
            }
            QCOMPARE(steps.Current(), stepAfter[phase]);
        }
    }

    // Where captured fragments of 10 ms are placed, from the times their arrival suggests (ms on a
    // made-up clock): one after the other through a thread's jitter and late wake-ups, anew when
    // the capture lost samples (after the hold) or its count ran ahead of the clock (at once).
    void captureClock_data()
    {
        QTest::addColumn<QList<int>>("estimateMs");
        QTest::addColumn<QList<int>>("startMs");
        // clang-format off
        QTest::newRow("jitter: the count") << QList<int>{0, 13, 16, 39, 40} << QList<int>{0, 10, 20, 30, 40};
        QTest::newRow("a late wake-up, then the backlog back to back: keeps its place")
            << QList<int>{0, 10, 60, 61, 62, 63, 64, 70, 80} << QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80};
        QTest::newRow("one early estimate: jitter, the count kept") << QList<int>{0, 10, 5, 30} << QList<int>{0, 10, 20, 30};
        // clang-format on
        // 50 ms of samples lost after the first fragment: late from 60 on, followed 200 ms later.
        QList<int> lost{0};
        QList<int> placed{0};
        for (int k = 1; k <= 23; ++k) {
            lost << 10 * k + 50;
            placed << (10 * k + 50 >= 60 + 200 ? 10 * k + 50 : 10 * k);
        }
        QTest::newRow("samples lost: followed after the hold") << lost << placed;
        // The count runs 15 ms ahead from the third fragment on: followed once it has for 200 ms.
        QList<int> slow{0, 10};
        QList<int> kept{0, 10};
        for (int k = 2; k <= 25; ++k) {
            slow << 10 * k - 15;
            kept << (10 * k - 15 >= 5 + 200 ? 10 * k - 15 : 10 * k);
        }
        QTest::newRow("count ahead of the clock: followed after the hold") << slow << kept;
    }
    void captureClock()
    {
        QFETCH(QList<int>, estimateMs);
        QFETCH(QList<int>, startMs);
        const qint64 origin = 3'000'000'000LL; // any point on the clock
        CaptureClock clock;
        for (int i = 0; i < estimateMs.size(); ++i)
            QCOMPARE(clock.Place(origin + estimateMs[i] * 1'000'000LL, 10'000'000LL), origin + startMs[i] * 1'000'000LL);
    }

    // The silent feed (source "none") hands on exactly what the clock says, whatever the steps.
    void silentFeedFollowsTheClock()
    {
        AudioFeed feed(QStringLiteral("none"), nullptr);
        const qint64 start = 7'000'000'000LL;
        feed.Start(start);
        std::vector<int16_t> samples;
        for (qint64 ms : {7, 20, 21, 500, 1000, 2999})
            feed.TakeDue(start + ms * 1'000'000, &samples);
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
