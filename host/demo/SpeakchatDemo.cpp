/*
 * Follows the chat reader from outside: the constructor finds the monitor object the reader's
 * library exports, connects its events to the counting slots and, headless, prepares the speech
 * folder. Each slot only bumps a counter or stores a delay, except HandleSynthesised, which copies
 * the first WAV files. ReportJson and ReportLines turn the counters and delays into the summary;
 * nothing is reset between them, so both give totals since construction.
 */
#include "SpeakchatDemo.h"

#include "DemoNumbers.h"
#include "DemoOptions.h"
#include "HostLog.h"
#include "PluginLoader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

// Formats a delay as whole milliseconds, e.g. 123.6 gives "124 ms"; a negative value, the -1 that
// LatencyMs returns without any delay, prints as "-".
QString Ms(double ms)
{
    return ms < 0 ? QStringLiteral("-") : QStringLiteral("%1 ms").arg(ms, 0, 'f', 0);
}

} // namespace

SpeakchatDemo::SpeakchatDemo(DemoStage& stage, SceneItem* item, QObject* parent)
    : DemoPart(stage, item, parent)
{
    QObject* monitor = nullptr;
    // Every loaded library is asked for the SpeakchatMonitor export; when more than one offers it,
    // the last one found is used.
    for (const auto& plugin : stage_.Plugins().Plugins()) {
        if (!plugin->library)
            continue;
        if (auto monitorFn = reinterpret_cast<QObject* (*)()>(plugin->library->resolve("SpeakchatMonitor")))
            monitor = monitorFn();
    }
    // Without a monitor no slot is connected and attached_ stays false, so the summary says the
    // events could not be followed.
    if (!monitor) {
        HostLogFailure("SpeakchatDemo the chat reader's library offers no SpeakchatMonitor");
        return;
    }
    // With a window keepDir_ stays empty, which turns off the copying in HandleSynthesised and the
    // files line of the summary.
    if (stage_.Headless()) {
        keepDir_ = QDir(stage_.Options().outDir).filePath(QStringLiteral("speech"));
        QDir().mkpath(keepDir_);
        // Only this run's sentences: the files of an earlier run in the same folder go.
        QDir dir(keepDir_);
        for (const QString& old : dir.entryList({QStringLiteral("sentence*.wav")}, QDir::Files))
            dir.remove(old);
    }
    // By signature, as a host without the plug-in's headers connects.
    connect(monitor, SIGNAL(SentenceQueued(QString)), this, SLOT(HandleQueued(QString)));
    // String-based connections are resolved at run time: a signature that does not match the
    // monitor's only makes Qt print a warning, and that counter stays at zero.
    connect(monitor, SIGNAL(SentencesDropped(int)), this, SLOT(HandleDropped(int)));
    connect(monitor, SIGNAL(SentencesSkippedStale(int)), this, SLOT(HandleStale(int)));
    connect(monitor, SIGNAL(SentenceSynthesised(QString, QString, qint64)), this,
            SLOT(HandleSynthesised(QString, QString, qint64)));
    connect(monitor, SIGNAL(SentenceFailed(QString)), this, SLOT(HandleFailed(QString)));
    connect(monitor, SIGNAL(PlaybackStarted(QString, double)), this, SLOT(HandlePlaybackStarted(QString, double)));
    connect(monitor, SIGNAL(PlaybackFailed(QString)), this, SLOT(HandlePlaybackFailed(QString)));
    attached_ = true;
}

void SpeakchatDemo::HandleQueued(const QString&)
{
    ++queued_;
}

void SpeakchatDemo::HandleDropped(int count)
{
    dropped_ += count;
}

void SpeakchatDemo::HandleStale(int count)
{
    stale_ += count;
}

// Copies are numbered from the count kept so far, sentence01.wav up to sentence10.wav. The old
// file is removed first because QFile::copy does not overwrite. Only a successful copy is added,
// so a failed one leaves its number free for the next sentence.
void SpeakchatDemo::HandleSynthesised(const QString&, const QString& path, qint64)
{
    // Runs before the file is handed to the sound device, and so before the reader reuses it.
    if (keepDir_.isEmpty() || kept_.size() >= kKeptFiles)
        return;
    const QString copy =
        QDir(keepDir_).filePath(QStringLiteral("sentence%1.wav").arg(kept_.size() + 1, 2, 10, QLatin1Char('0')));
    QFile::remove(copy);
    if (QFile::copy(path, copy))
        kept_ << copy;
}

void SpeakchatDemo::HandleFailed(const QString&)
{
    ++failed_;
}

void SpeakchatDemo::HandlePlaybackStarted(const QString&, double latencyMs)
{
    ++spoken_;
    // This is the only place a delay is stored, one per started playback, so the latency count
    // always equals spoken_.
    latencyMs_.push_back(latencyMs);
}

void SpeakchatDemo::HandlePlaybackFailed(const QString&)
{
    ++unplayed_;
}

double SpeakchatDemo::LatencyMs(double percentile) const
{
    // Percentile 100 is the largest delay; with none recorded the -1 fallback comes back.
    return NearestRank(latencyMs_, percentile, -1.0);
}

// "speech": {attached, queued, spoken, dropped, stale, failed, not_played,
//            latency {count, p50_ms, p95_ms, max_ms} (-1 without any), dir, files [path]}
QJsonObject SpeakchatDemo::ReportJson() const
{
    return QJsonObject{
        {QStringLiteral("attached"), attached_},
        {QStringLiteral("queued"), queued_},
        {QStringLiteral("spoken"), spoken_},
        {QStringLiteral("dropped"), dropped_},
        {QStringLiteral("stale"), stale_},
        {QStringLiteral("failed"), failed_},
        {QStringLiteral("not_played"), unplayed_},
        {QStringLiteral("latency"), QJsonObject{{QStringLiteral("count"), int(latencyMs_.size())},
                                                {QStringLiteral("p50_ms"), Rounded(LatencyMs(50), 1)},
                                                {QStringLiteral("p95_ms"), Rounded(LatencyMs(95), 1)},
                                                {QStringLiteral("max_ms"), Rounded(LatencyMs(100), 1)}}},
        {QStringLiteral("dir"), keepDir_},
        {QStringLiteral("files"), QJsonArray::fromStringList(kept_)},
    };
}

QStringList SpeakchatDemo::ReportLines() const
{
    if (!attached_)
        return {QStringLiteral("  speech: the chat reader's events could not be followed")};
    // QString::arg fills the lowest-numbered placeholder left. The three-value arg therefore takes
    // %6 to %8, the delay count takes %9, and the %10 in the middle of the text is filled last, by
    // stale_.
    QStringList lines{QStringLiteral("  speech: %1 sentences queued, %2 spoken, %3 dropped (queue full), %10 skipped as "
                                     "stale, %4 failed, %5 not played (no sound device); queue to playback median %6, "
                                     "p95 %7, max %8 over %9")
                          .arg(queued_)
                          .arg(spoken_)
                          .arg(dropped_)
                          .arg(failed_)
                          .arg(unplayed_)
                          .arg(Ms(LatencyMs(50)), Ms(LatencyMs(95)), Ms(LatencyMs(100)))
                          .arg(latencyMs_.size())
                          .arg(stale_)};
    if (!keepDir_.isEmpty())
        lines << QStringLiteral("  speech files: %1 WAV files of the first sentences in %2").arg(kept_.size()).arg(keepDir_);
    return lines;
}
