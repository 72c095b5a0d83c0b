#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class PluginLoader;

/// Follows the chat reader (Speakchat) during the demo through the events its library offers
/// ("SpeakchatMonitor"): sentences queued, spoken, dropped and not played, the delay from queueing
/// to the start of playback, and - when asked to - a copy of the WAV files of the first sentences.
class DemoSpeech : public QObject {
    Q_OBJECT
public:
    static constexpr int kKeptFiles = 10;

    explicit DemoSpeech(QObject* parent = nullptr);

    /// Connects to the reader when its plug-in is loaded; false when it is not installed. With
    /// `keepDir` set, the first kKeptFiles WAV files are copied there.
    bool Attach(const PluginLoader& plugins, const QString& keepDir);
    bool Attached() const { return attached_; }

    int queued = 0;
    int spoken = 0;   ///< playback started
    int dropped = 0;  ///< pushed out of a full queue
    int failed = 0;   ///< could not be synthesised or written
    int unplayed = 0; ///< synthesised, but no sound device played it
    QStringList kept; ///< copies of the first WAV files
    QString keepDir;

    /// Nearest-rank percentile (0-100) of the queue-to-playback delays, ms; -1 without any.
    double LatencyMs(double percentile) const;
    int LatencyCount() const { return int(latency_ms_.size()); }

public slots:
    void HandleQueued(const QString& text);
    void HandleDropped(int count);
    void HandleSynthesised(const QString& text, const QString& path, qint64 dataBytes);
    void HandleFailed(const QString& text);
    void HandlePlaybackStarted(const QString& text, double latencyMs);
    void HandlePlaybackFailed(const QString& text);

private:
    bool attached_ = false;
    std::vector<double> latency_ms_;
};
