#pragma once

#include "IngestFigures.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class IngestDecoder;
class RelayThread;

/// The simulated platform's live ingest: RTMP on 127.0.0.1, application "live", one publisher at a
/// time, accepted only with the stream key the API issued last (SetKey; none before the first
/// StartLive and after StopLive). What arrives is decoded with FFmpeg and kept as figures
/// (IngestFigures), the newest picture, and, when a folder is given, a PNG every 10 s of what the
/// audience sees ("viewer.png", the newest, and "viewer_<seconds>s.png").
///
///   front (Pelicast's RelayThread: its relay and key gate, on a thread of their own)
///     -> private loopback port -> IngestDecoder (FFmpeg listen mode, its own thread)
///
/// The object lives on the GUI thread; SetKey, Figures and LastPicture may be called from any
/// thread (the API answers on its own). PushStarted/PushEnded are emitted on the object's thread.
class SimIngest : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kApp = "live";
    static constexpr int kSnapshotEveryMs = 10000;

    explicit SimIngest(QObject* parent = nullptr);
    /// For a process whose only FFmpeg user is the ingest (velmar_sim): FFmpeg's own log lines are
    /// left out, only fatal ones stay. The ingest reports through its figures; what FFmpeg would
    /// say is mostly the end of a push it was asked to end when a key changes.
    static void QuietFfmpegLog();
    ~SimIngest() override;

    /// Listens on 127.0.0.1 (port 0: a free one). False when no port could be had.
    bool Start(quint16 port = 0);
    void Stop();
    quint16 Port() const { return port_; }
    /// "rtmp://127.0.0.1:<port>/live": the application URL, no key.
    QString AppUrl() const;

    /// The key a publish must name from now on; empty: none is accepted. A push under an older
    /// key is ended.
    void SetKey(const QByteArray& key);
    /// How a publish under the right key is answered, as real ingests turn pushes down: taken
    /// (the default), an onStatus error "NetStream.Publish.BadName" or "NetStream.Publish.Denied",
    /// the connection closed before "NetStream.Publish.Start", or closed right after it (nginx's
    /// "deny publish"). A turned-down publish counts as refused. Any thread.
    enum class PublishAnswer { Accept, BadName, Denied, Close, CloseAfterStart };
    void SetPublishAnswer(PublishAnswer answer) { publish_answer_ = answer; }

    /// Drops every connection and the listener, and listens again on the same port after `downMs`.
    void Crash(int downMs);
    /// Where the PNGs go, one every `everyMs` while a push is on; empty (the default): none is written.
    void SetSnapshotFolder(const QString& folder, int everyMs = kSnapshotEveryMs);

    IngestFiguresSnapshot Figures() const;
    QImage LastPicture() const;
    bool Pushing() const;

signals:
    void PushStarted();
    void PushEnded(const QString& why);
    /// A connection was refused (wrong or stale key, a second publisher, bad RTMP); no key in `why`.
    void Refused(const QString& why);
    /// The port is open again after a Crash.
    void CameBack();
    /// "viewer.png" was written anew; `path` is the dated copy written with it.
    void SnapshotWritten(const QString& path);

private:
    /// Tries at binding port_ again after a crash, kBindRetryMs apart.
    static constexpr int kBindAttempts = 20;
    static constexpr int kBindRetryMs = 50;

    /// With lock_ held: a front for `key` (a random one nobody knows when empty) on port_.
    bool OpenFront(const QByteArray& key);
    void WriteSnapshot();
    qint64 NowMs() const;

    mutable std::mutex lock_; // key_, issued_, front_, down_
    QByteArray key_;
    std::vector<QByteArray> issued_; // kept out of FFmpeg's log until Stop
    std::unique_ptr<RelayThread> front_;
    bool down_ = false;
    std::atomic<PublishAnswer> publish_answer_{PublishAnswer::Accept};
    quint16 port_ = 0;
    quint16 decoder_port_ = 0;
    IngestFigures figures_;
    std::unique_ptr<IngestDecoder> decoder_;
    QString snapshot_folder_;
    QTimer snapshots_;
    qint64 started_ms_ = 0;
};
