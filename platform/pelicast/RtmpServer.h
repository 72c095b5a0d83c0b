#pragma once

#include "DecodedQueue.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class RtmpHandler;
class RelayThread;

/// The inside of RtmpHandler: the state, the settings of this run, the two threads and the queues.
///
/// Threads: the relay thread owns the public port (RtmpRelay: one phone pushing at a time, the
/// stream key checked and the push chunked anew before it reaches the decoder); the decoder thread
/// runs FFmpeg's RTMP listen mode on a private loopback port, decodes and converts (RtmpDecoder).
/// The handler's thread calls Start/Stop and reads the queues.
///
/// States: 0 never started, 1 stopped (or failed to start), 2 starting, 3 address chosen,
/// 4 public port open, 5 listening (URL known), 6 a phone's push was accepted, 7 decoded data flows.
class RtmpServer {
public:
    explicit RtmpServer(RtmpHandler* handler);
    ~RtmpServer();

    void Start();
    void Stop();

    int State() const { return state_.load(); }
    /// Every change of state, from any thread, is reported by the handler's StateChanged.
    void SetState(int state);
    /// Moves to `to` only from `from`; true when it did.
    bool ChangeState(int from, int to);
    bool Stopping() const { return stopping_.load(); }
    QString Url() const;

    // Decoded data; the decoder thread pushes, the handler's thread pops.
    void PushVideo(quint32 timestamp, std::unique_ptr<VariableRingBuffer> picture);
    void PushAudio(quint32 timestamp, std::unique_ptr<VariableRingBuffer> pcm);
    DecodedQueue::Entry PopVideo() { return video_.Pop(); }
    DecodedQueue::Entry PopAudio();
    /// A new connection's data starts: what the last one left is dropped and the sound format forgotten.
    void BeginSession();
    /// The connection's data ends: logs what the queues dropped, empties them and goes back to 5.
    void EndSession();

    void SetAudioFormat(int sampleRate, int channelCount, int sampleSize);
    int AudioSampleRate() const { return sample_rate_.load(); }
    int AudioChannelCount() const { return channel_count_.load(); }
    int AudioSampleSize() const { return sample_size_.load(); }

    /// Pictures: a mailbox. A mirror shows the newest picture; one the consumer has not taken when a
    /// newer one is decoded is replaced (counted), so a slow consumer never sees old pictures.
    static constexpr size_t kMaxQueuedPictures = 1;
    static constexpr size_t kMaxQueuedPictureBytes = 64u << 20;
    /// Sound waiting for the consumer, before its format is known (then kMaxQueuedSoundMs decides).
    static constexpr size_t kMaxQueuedSoundBytes = 64u << 10;
    /// Sound waiting for the consumer, in milliseconds of the decoded format: older sound is dropped
    /// (logged) rather than played late. A consumer that polls takes it long before.
    static constexpr int kMaxQueuedSoundMs = 250;

private:
    void RunDecoder(QByteArray privateUrl);
    /// With state_lock_ held: enters `to` and posts its report, so reports keep the order of changes.
    void EnterState(int from, int to);
    void ReportAudioDrops(bool force);

    RtmpHandler* handler_;
    std::mutex state_lock_; // writers of state_; readers load it alone
    std::atomic<int> state_{0};
    std::atomic<bool> stopping_{false};
    mutable std::mutex url_lock_;
    QString url_;
    std::unique_ptr<RelayThread> relay_;
    std::thread decoder_;
    QByteArray hidden_key_; // this run's stream key, kept out of FFmpeg's log while the decoder runs

    DecodedQueue video_{kMaxQueuedPictures, kMaxQueuedPictureBytes};
    DecodedQueue audio_{1024, kMaxQueuedSoundBytes};
    std::atomic<int> sample_rate_{0};
    std::atomic<int> channel_count_{0};
    std::atomic<int> sample_size_{0};

    std::mutex drop_lock_; // the counters below
    long pictures_dropped_ = 0;
    long sound_bytes_dropped_ = 0;     // not yet logged
    long sound_bytes_dropped_all_ = 0; // this connection
    QElapsedTimer last_sound_drop_log_;
};
