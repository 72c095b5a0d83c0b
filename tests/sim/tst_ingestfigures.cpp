// The ingest's bookkeeping with made-up arrival times and tones: rates over the last 10 s, stalls
// as gaps between video frames of one push, and the level and pitch of the last second of sound.
#include "IngestFigures.h"

#include <QTest>

#include <cmath>
#include <vector>

namespace {

std::vector<float> Tone(double hz, double amplitude, int rate, int count)
{
    std::vector<float> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return samples;
}

} // namespace

class IngestFiguresTest : public QObject {
    Q_OBJECT
private slots:
    void ratesAndStalls_data()
    {
        QTest::addColumn<QList<qint64>>("arrivals"); // ms of each video frame (1000 bytes each)
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("stalls");
        QTest::addColumn<qint64>("longestGap");
        QTest::addColumn<double>("fps");
        QTest::addColumn<double>("kbps");

        QList<qint64> even;
        for (int i = 0; i < 60; ++i)
            even << 1000 + i * 33;
        QTest::newRow("2 s at 30 fps, no gap") << even << qint64(3000) << 0 << qint64(33) << 30.0 << 240.0;
        // 501 ms is a stall, 500 ms is not.
        QTest::newRow("gaps of 500 and 501 ms")
            << QList<qint64>{1000, 1500, 2001, 2034} << qint64(3000) << 1 << qint64(501) << 2.0 << 16.0;
        // Only the last 10 s count towards the rates: 5 frames in (12000-10000, 12000].
        QList<qint64> late{1000, 1100, 1200, 1300, 1400, 11000, 11100, 11200, 11300, 11400};
        QTest::newRow("old frames leave the window") << late << qint64(12000) << 1 << qint64(9600) << 0.5 << 4.0;
    }

    void ratesAndStalls()
    {
        QFETCH(QList<qint64>, arrivals);
        QFETCH(qint64, now);
        QFETCH(int, stalls);
        QFETCH(qint64, longestGap);
        QFETCH(double, fps);
        QFETCH(double, kbps);

        IngestFigures figures;
        figures.PushStarted(1000, QStringLiteral("t0"));
        for (qint64 at : arrivals)
            figures.VideoPacket(at, 1000, at == arrivals.first());
        const IngestFiguresSnapshot s = figures.Snapshot(now);
        QCOMPARE(s.frames, qint64(arrivals.size()));
        QCOMPARE(s.keyframes, qint64(1));
        QCOMPARE(s.stalls, stalls);
        QCOMPARE(s.longestGapMs, longestGap);
        QCOMPARE(std::round(s.fps * 100) / 100, fps);
        QCOMPARE(std::round(s.kbps * 100) / 100, kbps);
    }

    void gapBetweenPushesIsNoStall()
    {
        IngestFigures figures;
        figures.PushStarted(0, QStringLiteral("a"));
        figures.VideoPacket(10, 100, true);
        figures.PushEnded(20, QStringLiteral("b"), QStringLiteral("end of stream"));
        figures.VideoPacket(5000, 100, false); // nothing is on: not counted
        figures.PushStarted(30000, QStringLiteral("c"));
        figures.VideoPacket(30010, 100, true);
        const IngestFiguresSnapshot s = figures.Snapshot(30020);
        QCOMPARE(s.stalls, 0);
        QCOMPARE(s.frames, qint64(2));
        QCOMPARE(s.pushes, 2);
        QCOMPARE(s.connections.size(), 2);
        QCOMPARE(s.connections.first().why, QStringLiteral("end of stream"));
        QCOMPARE(s.connections.first().durationMs, qint64(20));
        QCOMPARE(s.connections.last().frames, qint64(1));
    }

    void ratesStayAsTheyWereAtTheEnd()
    {
        IngestFigures figures;
        figures.PushStarted(0, QStringLiteral("a"));
        for (int i = 0; i < 150; ++i) // 15 s at 10 fps, 500 bytes each
            figures.VideoPacket(100 * i, 500, i % 50 == 0);
        figures.PushEnded(14950, QStringLiteral("b"), QString());
        // An hour later the summary still tells the rates the show ended with.
        const IngestFiguresSnapshot s = figures.Snapshot(3600000);
        QCOMPARE(s.fps, 10.0);
        QCOMPARE(s.kbps, 40.0);
    }

    void sound_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("dbfs"); // a sine's RMS is amplitude / sqrt(2)

        QTest::newRow("440 Hz full scale, 48 kHz") << 440.0 << 1.0 << 48000 << -3.01;
        QTest::newRow("440 Hz at 1/8, 44.1 kHz") << 440.0 << 0.125 << 44100 << -21.07;
        QTest::newRow("1 kHz at 1/2, 48 kHz") << 1000.0 << 0.5 << 48000 << -9.03;
        QTest::newRow("silence") << 0.0 << 0.0 << 48000 << -120.0;
    }

    void sound()
    {
        QFETCH(double, hz);
        QFETCH(double, amplitude);
        QFETCH(int, rate);
        QFETCH(double, dbfs);

        IngestFigures figures;
        figures.PushStarted(0, QStringLiteral("a"));
        // 1.5 s in pieces of 1021 samples (an odd size, as decoders hand out), the ring keeps 1 s.
        const std::vector<float> tone = Tone(hz, amplitude, rate, rate * 3 / 2);
        for (size_t at = 0; at < tone.size(); at += 1021)
            figures.Sound(tone.data() + at, int(std::min<size_t>(1021, tone.size() - at)), rate);
        const IngestFiguresSnapshot s = figures.Snapshot(1500);
        QVERIFY2(std::abs(s.audioDbfs - dbfs) < 0.05, qPrintable(QString::number(s.audioDbfs)));
        QVERIFY2(std::abs(s.audioHz - hz) < 2.0, qPrintable(QString::number(s.audioHz)));
    }

    void newPushForgetsTheLastOnesSound()
    {
        IngestFigures figures;
        figures.PushStarted(0, QStringLiteral("a"));
        const std::vector<float> tone = Tone(440, 0.5, 48000, 48000);
        figures.Sound(tone.data(), int(tone.size()), 48000);
        figures.PushEnded(1000, QStringLiteral("b"), QString());
        figures.PushStarted(2000, QStringLiteral("c"));
        const IngestFiguresSnapshot s = figures.Snapshot(2100);
        QCOMPARE(s.audioDbfs, -120.0);
        QCOMPARE(s.audioHz, 0.0);
    }
};

QTEST_GUILESS_MAIN(IngestFiguresTest)
#include "tst_ingestfigures.moc"
