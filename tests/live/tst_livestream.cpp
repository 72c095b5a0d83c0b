// The stream a viewer gets, as the simulator's ingest receives it from the pusher: timestamps on a
// constant frame rate through a late picture, the rate in the metadata, sound in step with the
// picture (a flash and a beep made at the same instant), the ingest's refusals read as such, and an
// encoder step mid-stream that the ingest decodes straight through.
#include "AudioCapture.h"
#include "LivePusher.h"
#include "SimIngest.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

Q_DECLARE_METATYPE(LiveOutput::Fault)
Q_DECLARE_METATYPE(SimIngest::PublishAnswer)
Q_DECLARE_METATYPE(QList<double>)

namespace {

constexpr qint64 kSecondNs = 1'000'000'000LL;
constexpr int kFps = 30;

QImage Picture(bool bright)
{
    QImage image(322, 182, QImage::Format_ARGB32_Premultiplied); // not a multiple of 16
    image.fill(bright ? QColor(250, 250, 250) : QColor(20, 20, 20));
    return image;
}

/// A sound card the test controls: 10 ms fragments handed over as real time passes, silent but for
/// a 1 kHz beep of 100 ms every `periodNs` from `beepsFromNs` (LivePusher::NowNs's clock).
class BeepCapture : public AudioCapture {
public:
    BeepCapture(qint64 beepsFromNs, qint64 periodNs)
        : beeps_from_ns_(beepsFromNs)
        , period_ns_(periodNs)
        , start_ns_(LivePusher::NowNs())
    {
    }
    bool Read(std::vector<int16_t>* samples, QString*) override
    {
        const qint64 firstNs = start_ns_ + frames_ * kSecondNs / kRate;
        const qint64 endNs = start_ns_ + (frames_ + kFragmentFrames) * kSecondNs / kRate;
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(endNs)));
        samples->assign(size_t(kFragmentFrames) * kChannels, 0);
        for (int i = 0; i < kFragmentFrames; ++i) {
            const qint64 t = firstNs + qint64(i) * kSecondNs / kRate - beeps_from_ns_;
            if (t >= 0 && t % period_ns_ < kSecondNs / 10) {
                const auto v = int16_t(std::lround(30000 * std::sin(2 * M_PI * 1000.0 * double(t) / 1e9)));
                (*samples)[size_t(i) * 2] = (*samples)[size_t(i) * 2 + 1] = v;
            }
        }
        frames_ += kFragmentFrames;
        return true;
    }

private:
    qint64 beeps_from_ns_;
    qint64 period_ns_;
    qint64 start_ns_;
    qint64 frames_ = 0;
};

} // namespace

class TestLiveStream : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<SimIngest> ingest_;
    QString url_;

    LivePusher::Options Options() const
    {
        LivePusher::Options options;
        options.audio_source = QStringLiteral("none");
        options.fps = kFps;
        options.step_down = false;
        return options;
    }

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        qRegisterMetaType<LiveOutput::Fault>();
        ingest_ = std::make_unique<SimIngest>();
        QVERIFY(ingest_->Start());
        ingest_->SetKey("0123456789abcdef0123456789abcdef");
        url_ = ingest_->AppUrl() + QStringLiteral("/0123456789abcdef0123456789abcdef");
    }
    void cleanupTestCase() { ingest_.reset(); }
    void init()
    {
        ingest_->SetPublishAnswer(SimIngest::PublishAnswer::Accept);
        QTRY_VERIFY_WITH_TIMEOUT(!ingest_->Pushing(), 15000);
    }

    // Picture n carries n/fps whatever the composition does: a picture three slots late gets the
    // previous picture repeated in between, the catch-up pictures composed right after it are
    // dropped, an early one goes to its nearest slot. Pictures are offered one after the other as
    // each went out, so the encoder is never the one behind.
    void constantFrameRateThroughALateFrame()
    {
        LivePusher pusher(Options());
        pusher.SetStreamKey(QStringLiteral("0123456789abcdef0123456789abcdef"));
        const qint64 base = LivePusher::NowNs();
        const qint64 slotNs = kSecondNs / kFps;
        QList<qint64> composed;
        for (int i = 0; i < 10; ++i)
            composed << base + i * slotNs;
        composed << base + 13 * slotNs + 2'000'000 << base + 13 * slotNs + 5'000'000 << base + 13 * slotNs + 8'000'000;
        composed << base + 14 * slotNs - 10'000'000;
        for (int i = 15; i < 75; ++i)
            composed << base + i * slotNs;
        QSignalSpy connected(&pusher, &LiveOutput::Connected);
        pusher.Start(url_);
        QVERIFY(connected.wait(15000));
        for (const qint64 at : composed) {
            const LiveOutputStats before = pusher.Stats();
            pusher.PushFrame(Picture(false), at);
            QTRY_VERIFY_WITH_TIMEOUT(pusher.Stats().framesSent + pusher.Stats().framesDropped
                                         > before.framesSent + before.framesDropped,
                                     10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(ingest_->Figures().frames >= 70, 30000);
        const IngestFiguresSnapshot figures = ingest_->Figures();
        QCOMPARE(figures.framerate, double(kFps));
        // 1000/30 ms, to FLV's whole milliseconds.
        QCOMPARE(figures.stepMinMs, qint64(33));
        QCOMPARE(figures.stepMaxMs, qint64(34));
        QCOMPARE(pusher.Stats().framesRepeated, qint64(3));
        QCOMPARE(pusher.Stats().framesDropped, qint64(2));
        pusher.Stop();
    }

    // A flash in the picture and a beep in the sound made at the same instant arrive together: the
    // sound's clock is the picture's, its capture time kept.
    void soundInStepWithThePicture()
    {
        LivePusher::Options options = Options();
        const qint64 base = LivePusher::NowNs();
        const qint64 slotNs = kSecondNs / kFps;
        // A flash and a beep every 30 slots (about a second), the first well after the start.
        const qint64 beepsFrom = base + 60 * slotNs;
        const qint64 period = 30 * slotNs;
        options.audio_capture = [=](QString*) { return std::make_unique<BeepCapture>(beepsFrom, period); };
        LivePusher pusher(options);
        pusher.SetStreamKey(QStringLiteral("0123456789abcdef0123456789abcdef"));
        // The host's frame loop: a picture every slot, composed on the slot's time, white for three
        // slots at each beep.
        QTimer frames;
        frames.setTimerType(Qt::PreciseTimer);
        frames.setInterval(5);
        qint64 lastSlot = -1;
        connect(&frames, &QTimer::timeout, &pusher, [&] {
            const qint64 slot = (LivePusher::NowNs() - base) / slotNs;
            if (slot == lastSlot)
                return;
            lastSlot = slot;
            const qint64 at = base + slot * slotNs;
            const qint64 sinceBeeps = at - beepsFrom;
            const bool bright = sinceBeeps >= 0 && sinceBeeps % period < 3 * slotNs;
            pusher.PushFrame(Picture(bright), at);
        });
        frames.start();
        QSignalSpy connected(&pusher, &LiveOutput::Connected);
        pusher.Start(url_);
        QVERIFY(connected.wait(15000));
        QTRY_VERIFY2_WITH_TIMEOUT(ingest_->Figures().syncPairs >= 4, qPrintable(ingest_->Figures().Lines().join('\n')),
                                  30000);
        const IngestFiguresSnapshot figures = ingest_->Figures();
        qInfo("A/V offset at the ingest: %.1f ms first, %.1f ms after %d pairs", figures.avOffsetMs,
              figures.avOffsetLastMs, figures.syncPairs);
        QVERIFY2(std::abs(figures.avOffsetMs) <= 20, qPrintable(QString::number(figures.avOffsetMs)));
        QVERIFY2(std::abs(figures.avOffsetLastMs) <= 20, qPrintable(QString::number(figures.avOffsetLastMs)));
        pusher.Stop();
    }

    // An encoder step in the middle of a push, decided by the test (the encoder's load is not what
    // is tested here): x264 opens anew at each step, so the ingest must get the new parameter sets
    // with the first picture after it and decode the whole stream across it (ultrafast decodes
    // as Constrained Baseline, the others as High: the profile in use shows the new parameter sets
    // were taken). Timestamps stay on the show's grid, a lower rate is announced in the metadata
    // (and its keyframes stay 2 s apart), the first picture after each step comes three slots
    // late (repeats on the new encoder), and each step is told (Warning) and in the stats.
    void encoderStepMidStream_data()
    {
        QTest::addColumn<QList<int>>("downAt"); // pictures sent when a step down is taken
        QTest::addColumn<QList<int>>("upAt");   // and a step up
        QTest::addColumn<int>("pictures");      // offered by the host
        QTest::addColumn<QString>("deepest");       // the lowest step, as the stats name it
        QTest::addColumn<QList<double>>("rates");   // the metadata's rates, in order
        QTest::addColumn<QStringList>("profiles");  // the pictures' profiles, in order
        QTest::addColumn<qint64>("stepMaxMs");
        QTest::newRow("a faster preset and back")
            << QList<int>{30} << QList<int>{75} << 110 << "superfast, 30 fps" << QList<double>{30}
            << QStringList{"High"} << qint64(34);
        QTest::newRow("ultrafast, new parameter sets, and back")
            << QList<int>{30, 45} << QList<int>{90, 105} << 140 << "ultrafast, 30 fps" << QList<double>{30}
            << QStringList{"High", "Constrained Baseline", "High"} << qint64(34);
        // 70 pictures (4.7 s) at 15 fps, the other half of the host's pictures dropped: keyframes
        // counted in pictures of the 30 fps encoder would come 4 s apart there.
        QTest::newRow("15 fps and back")
            << QList<int>{20, 30, 40} << QList<int>{110, 120, 130} << 260 << "ultrafast, 15 fps"
            << QList<double>{30, 15, 30} << QStringList{"High", "Constrained Baseline", "High"} << qint64(67);
    }
    void encoderStepMidStream()
    {
        QFETCH(QList<int>, downAt);
        QFETCH(QList<int>, upAt);
        QFETCH(int, pictures);
        QFETCH(QString, deepest);
        QFETCH(QList<double>, rates);
        QFETCH(QStringList, profiles);
        QFETCH(qint64, stepMaxMs);
        LivePusher::Options options = Options();
        options.step_down = true;
        options.step_decision = [downAt, upAt](qint64 sent) {
            if (downAt.contains(int(sent)))
                return EncoderSteps::Change::Down;
            return upAt.contains(int(sent)) ? EncoderSteps::Change::Up : EncoderSteps::Change::None;
        };
        LivePusher pusher(options);
        pusher.SetStreamKey(QStringLiteral("0123456789abcdef0123456789abcdef"));
        std::atomic<int> sentCount{0}; // the host's pictures sent, as the step decision counts them
        pusher.SetSentHook([&sentCount](qint64, qint64) { ++sentCount; });
        QSignalSpy warnings(&pusher, &LiveOutput::Warning);
        QSignalSpy failed(&pusher, &LiveOutput::Failed);
        QSignalSpy connected(&pusher, &LiveOutput::Connected);
        const IngestFiguresSnapshot before = ingest_->Figures();
        pusher.Start(url_);
        QVERIFY(connected.wait(15000));

        const qint64 base = LivePusher::NowNs();
        const qint64 slotNs = kSecondNs / kFps;
        qint64 slot = 0;
        for (int i = 0; i < pictures; ++i) {
            // One after the other as each is taken: the encoder is never the one behind.
            const int sentBefore = sentCount;
            const qint64 droppedBefore = pusher.Stats().framesDropped;
            pusher.PushFrame(Picture(i % 2 == 0), base + slot * slotNs);
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return sentCount > sentBefore || pusher.Stats().framesDropped > droppedBefore
                                    || !failed.isEmpty();
                         },
                         10000),
                     qPrintable(QStringLiteral("picture %1 not taken").arg(i)));
            QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
            const int sent = sentCount;
            const bool stepped = sent > sentBefore && (downAt.contains(sent) || upAt.contains(sent));
            slot += stepped ? 4 : 1;
            if (stepped && sent == downAt.last()) {
                QTRY_COMPARE_WITH_TIMEOUT(pusher.Stats().encoderStep, downAt.size(), 10000);
                QCOMPARE(pusher.Stats().encoderStepText, deepest);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(warnings.size(), downAt.size() + upAt.size(), 10000);
        const QString firstDown = warnings.first().first().toString();
        QVERIFY2(firstDown.startsWith(QStringLiteral("编码过载")), qPrintable(firstDown));
        const QString lastDown = warnings.at(downAt.size() - 1).first().toString();
        QVERIFY2(lastDown.contains(deepest), qPrintable(lastDown));
        const QString lastUp = warnings.last().first().toString();
        QVERIFY2(lastUp.contains(QLatin1String("veryfast, 30 fps")), qPrintable(lastUp));
        QCOMPARE(pusher.Stats().encoderStep, 0);
        QCOMPARE(pusher.Stats().encoderStepText, QStringLiteral("veryfast, 30 fps"));
        const qint64 sent = pusher.Stats().framesSent;
        pusher.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!ingest_->Pushing(), 15000);

        const IngestFiguresSnapshot figures = ingest_->Figures();
        const QString shown = figures.Lines().join('\n');
        QCOMPARE(figures.connections.last().frames, sent);
        QCOMPARE(figures.decodedFrames - before.decodedFrames, sent);
        QCOMPARE(figures.decodeErrors - before.decodeErrors, qint64(0));
        QCOMPARE(figures.profiles, profiles);
        QCOMPARE(figures.framerates, rates);
        QVERIFY2(figures.sequenceHeaders >= profiles.size(), qPrintable(shown));
        QCOMPARE(figures.unevenSteps, qint64(0));
        QCOMPARE(figures.stepMinMs, qint64(33));
        QCOMPARE(figures.stepMaxMs, stepMaxMs);
        QVERIFY2(figures.keyIntervalMaxMs <= 2000, qPrintable(shown));
    }

    // The ingest turning the publish down, in each way real ones do, is a refusal with its reason,
    // never a lost connection.
    void refusalIsARefusal_data()
    {
        QTest::addColumn<SimIngest::PublishAnswer>("answer");
        QTest::addColumn<QString>("said");
        QTest::newRow("onStatus BadName") << SimIngest::PublishAnswer::BadName << "NetStream.Publish.BadName";
        QTest::newRow("onStatus Denied") << SimIngest::PublishAnswer::Denied << "NetStream.Publish.Denied";
        QTest::newRow("closed before Publish.Start") << SimIngest::PublishAnswer::Close << "";
        QTest::newRow("closed right after Publish.Start") << SimIngest::PublishAnswer::CloseAfterStart << "";
    }
    void refusalIsARefusal()
    {
        QFETCH(SimIngest::PublishAnswer, answer);
        QFETCH(QString, said);
        ingest_->SetPublishAnswer(answer);
        const int refusedBefore = ingest_->Figures().refused;
        LivePusher pusher(Options());
        pusher.SetStreamKey(QStringLiteral("0123456789abcdef0123456789abcdef"));
        QTimer frames;
        frames.setInterval(33);
        connect(&frames, &QTimer::timeout, &pusher, [&pusher] { pusher.PushFrame(Picture(false)); });
        frames.start();
        QSignalSpy failed(&pusher, &LiveOutput::Failed);
        pusher.Start(url_);
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.first().at(1).value<LiveOutput::Fault>(), LiveOutput::Refused);
        const QString reason = failed.first().at(0).toString();
        QVERIFY2(reason.contains(said) && reason.contains(QLatin1String("refused")), qPrintable(reason));
        QVERIFY2(!reason.contains(QLatin1String("0123456789abcdef")), qPrintable(reason));
        QTRY_COMPARE_WITH_TIMEOUT(ingest_->Figures().refused, refusedBefore + 1, 10000);
    }
};

QTEST_MAIN(TestLiveStream)
#include "tst_livestream.moc"
