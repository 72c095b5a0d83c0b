#pragma once

#include "LiveOutput.h"

#include <QByteArray>
#include <QString>

#include <atomic>

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;

/// The connection of a push: FLV over RTMP with libavformat, to a URL that holds the stream key.
/// Every wait in it (finding the host, connecting, writing) ends when `stopping` is set, when
/// connecting takes longer than the connect time-out, or when one write has been stuck for
/// kWriteStallMs. The host's name is looked up first (IngestResolver) and FFmpeg is handed numeric
/// addresses, tried in the resolver's order, with the RTMP connect's tcUrl still naming the host:
/// FFmpeg's own lookup could not be interrupted. Only RTMP (rtmp, rtmps and what they run on) is
/// allowed, so an address from the platform can never make it write a file. Runs on the push thread
/// only.
class FlvPublisher {
public:
    struct Failure {
        LiveOutput::Fault kind = LiveOutput::Other;
        QString reason;
    };
    static constexpr int kWriteStallMs = 10000;
    /// How long the closing messages may take once the push is being stopped.
    static constexpr int kCloseGraceMs = 500;
    /// A connection the ingest closes before this much of the stream (its timestamps, ms) was
    /// written was turned down, not lost: some ingests (nginx's "deny publish") answer the publish
    /// with "NetStream.Publish.Start" and close it at once.
    static constexpr qint64 kRefusedWithinMs = 1000;

    explicit FlvPublisher(const std::atomic<bool>* stopping);
    ~FlvPublisher();
    FlvPublisher(const FlvPublisher&) = delete;
    FlvPublisher& operator=(const FlvPublisher&) = delete;

    /// Connects and publishes. `key` is the stream key inside `url`, as the platform gave it: the
    /// failure's reason shows neither it nor the address's last segment. A failure before the
    /// ingest took the publish is Unreachable when no RTMP conversation came about (name not found,
    /// connection refused, no route, no answer in time, closed before the handshake) and Refused
    /// when the ingest answered and then turned the publish down or closed.
    bool Open(const QString& url, const QString& key, int connectTimeoutMs, Failure* failure);
    /// Adds a stream for an opened encoder; before WriteHeader. Returns its index.
    int AddStream(const AVCodecContext* codec);
    bool WriteHeader(Failure* failure);
    /// Writes one packet of stream `index` (its timestamps in the encoder's time base); the
    /// packet stays the caller's. A failure is Dropped.
    bool Write(AVPacket* packet, int index, const AVCodecContext* codec, Failure* failure);
    /// Announces the stream anew (an onMetaData script tag at `atMs`, stream time) with the video
    /// rate `fps`: the rate a show's pictures go out at changed, and ingests and their transcoders
    /// read it there. Between packets only. A failure is Dropped, as a packet's.
    bool WriteMetadata(double fps, const AVCodecContext* video, const AVCodecContext* audio, qint64 atMs,
                       Failure* failure);
    /// Bytes handed to the connection so far.
    qint64 BytesWritten() const;
    /// Ends the push politely when it can (trailer, unpublish) within kCloseGraceMs.
    void Close();

    /// How a connection that failed after the publish was answered reads: Refused when the ingest
    /// said so (`serverError`, its onStatus error as FFmpeg logged it) or closed the connection
    /// (`closed`) before kRefusedWithinMs of stream went out; Dropped otherwise.
    static LiveOutput::Fault FaultAfterPublish(const QByteArray& serverError, bool closed, qint64 writtenMs);

private:
    static int Interrupt(void* self);
    void ArmDeadline(int ms);
    /// One avio_open2 of `address` (numeric host) with its options; FFmpeg's result.
    int OpenAt(const QByteArray& address, const QByteArray& tcUrl, const QByteArray& verifyHost);
    /// The failure of a header or packet write that returned `result`.
    Failure WriteFailure(int result, bool timedOut) const;

    const std::atomic<bool>* stopping_;
    AVFormatContext* format_ = nullptr;
    QString masked_url_;
    bool header_written_ = false;
    bool broken_ = false;
    std::atomic<bool> closing_{false};
    std::atomic<qint64> deadline_ns_{0}; // 0: none
    std::atomic<bool> timed_out_{false};
    /// What the ingest answered with an onStatus error ("NetStream.Publish.BadName", or its
    /// description), heard in FFmpeg's log on this thread; empty when it said nothing of the kind.
    QByteArray server_error_;
    qint64 written_ms_ = -1; ///< the latest timestamp written (ms), -1 before the first packet
};
