#pragma once

#include "DemoPart.h"

#include <QString>
#include <QStringList>

#include <vector>

/// The chat reader's part (Speakchat): the reader speaks the room's chat and gifts by itself; the
/// part follows it through the events its library offers ("SpeakchatMonitor") and counts sentences
/// queued, spoken, dropped, skipped as stale, failed and not played, with the delay from queueing to the start of
/// playback. Headless, the WAV files of the first sentences are copied to <out>/speech/.
class SpeakchatDemo : public DemoPart {
    Q_OBJECT
public:
    static constexpr int kKeptFiles = 10;

    /// Connects to the reader's events at once (the reader starts speaking as soon as the chat
    /// runs, before Start).
    SpeakchatDemo(DemoStage& stage, SceneItem* item, QObject* parent = nullptr);

    QString ReportKey() const override { return QStringLiteral("speech"); }
    QJsonObject ReportJson() const override;
    QStringList ReportLines() const override;

    /// Nearest-rank percentile (0-100) of the queue-to-playback delays, ms; -1 without any.
    double LatencyMs(double percentile) const;

public slots:
    void HandleQueued(const QString& text);
    void HandleDropped(int count);
    void HandleStale(int count);
    void HandleSynthesised(const QString& text, const QString& path, qint64 dataBytes);
    void HandleFailed(const QString& text);
    void HandlePlaybackStarted(const QString& text, double latencyMs);
    void HandlePlaybackFailed(const QString& text);

private:
    bool attached_ = false;
    int queued_ = 0;
    int spoken_ = 0;   ///< playback started
    int dropped_ = 0;  ///< pushed out of the full queue
    int stale_ = 0;    ///< chat lines passed over: they had waited too long
    int failed_ = 0;   ///< could not be synthesised or written
    int unplayed_ = 0; ///< synthesised, but no sound device played it
    QString keepDir_;  ///< empty with a window
    QStringList kept_; ///< copies of the first WAV files
    std::vector<double> latencyMs_;
};
