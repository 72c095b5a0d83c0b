/*
 * Hooks the demo's speech counters onto the chat reader's monitor object, which one of the loaded
 * plug-ins exports as a factory function. Attach finds that object, clears the keep folder and
 * connects six signals to the Handle slots. Each slot only bumps a public counter, stores a
 * latency, or copies a WAV file. LatencyMs works on the latencies collected by
 * HandlePlaybackStarted.
 */
#include "DemoSpeech.h"

#include "PluginLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

DemoSpeech::DemoSpeech(QObject* parent)
    : QObject(parent)
{
}

bool DemoSpeech::Attach(const PluginLoader& plugins, const QString& keepFolder)
{
    QObject* monitor = nullptr;
    // The loop does not break, so when several plug-ins export the symbol, the last one's monitor
    // is used.
    for (const auto& plugin : plugins.Plugins()) {
        if (!plugin->library)
            continue;
        auto monitorFn = reinterpret_cast<QObject* (*)()>(plugin->library->resolve("SpeakchatMonitor"));
        if (monitorFn)
            monitor = monitorFn();
    }
    if (!monitor)
        return false;
    keepDir = keepFolder;
    if (!keepDir.isEmpty()) {
        QDir().mkpath(keepDir);
        // Only this run's sentences: the files of an earlier run in the same folder go.
        QDir dir(keepDir);
        for (const QString& old : dir.entryList({QStringLiteral("sentence*.wav")}, QDir::Files))
            dir.remove(old);
    }
    // By signature, as a host without the plug-in's headers connects.
    connect(monitor, SIGNAL(SentenceQueued(QString)), this, SLOT(HandleQueued(QString)));
    connect(monitor, SIGNAL(SentencesDropped(int)), this, SLOT(HandleDropped(int)));
    connect(monitor, SIGNAL(SentenceSynthesised(QString, QString, qint64)), this,
            SLOT(HandleSynthesised(QString, QString, qint64)));
    connect(monitor, SIGNAL(SentenceFailed(QString)), this, SLOT(HandleFailed(QString)));
    connect(monitor, SIGNAL(PlaybackStarted(QString, double)), this, SLOT(HandlePlaybackStarted(QString, double)));
    connect(monitor, SIGNAL(PlaybackFailed(QString)), this, SLOT(HandlePlaybackFailed(QString)));
    attached_ = true;
    return true;
}

void DemoSpeech::HandleQueued(const QString&)
{
    ++queued;
}

void DemoSpeech::HandleDropped(int count)
{
    dropped += count;
}

void DemoSpeech::HandleSynthesised(const QString&, const QString& path, qint64)
{
    // Runs before the file is handed to the sound device, and so before the reader deletes it.
    if (keepDir.isEmpty() || kept.size() >= kKeptFiles)
        return;
    // Copies are numbered with two digits from 01, for example sentence01.wav for the first kept
    // file.
    const QString copy =
        QDir(keepDir).filePath(QStringLiteral("sentence%1.wav").arg(kept.size() + 1, 2, 10, QLatin1Char('0')));
    // QFile::copy does not overwrite an existing file, so any stale file of the same name is
    // removed first.
    QFile::remove(copy);
    // Only a successful copy is counted, so after a failed copy the next sentence reuses the same
    // number.
    if (QFile::copy(path, copy))
        kept << copy;
}

void DemoSpeech::HandleFailed(const QString&)
{
    ++failed;
}

void DemoSpeech::HandlePlaybackStarted(const QString&, double latencyMs)
{
    ++spoken;
    latency_ms_.push_back(latencyMs);
}

void DemoSpeech::HandlePlaybackFailed(const QString&)
{
    ++unplayed;
}

double DemoSpeech::LatencyMs(double percentile) const
{
    if (latency_ms_.empty())
        return -1.0;
    // The stored vector is copied because the method is const.
    std::vector<double> sorted = latency_ms_;
    std::sort(sorted.begin(), sorted.end());
    // This is the nearest rank, rank = ceil(p/100 * n). For example, n = 5 and p = 50 give rank 3,
    // which is index 2, the middle value. p = 0 maps to index 0, and p above 100 is clamped to the
    // largest value.
    const size_t rank = size_t(std::ceil(percentile / 100.0 * double(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}
