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
/// Threads: the relay thread owns the public port (RtmpRelay: one phone at a time, stream key
/// checked before a byte reaches the decoder); the decoder thread runs FFmpeg's RTMP listen mode on
/// a private loopback port, decodes and converts (RtmpDecoder). The handler's thread calls
/// Start/Stop and reads the queues.
///
/// States: 0 never started, 1 stopped (or failed to start), 2 starting, 3 address chosen,
/// 4 public port open, 5 listening (URL known), 6 a phone's push was accepted, 7 decoded data flows.
class RtmpServer {
public:
    explicit RtmpServer(RtmpHandler* handler);
    ~RtmpServer();

    void Start();
    void Stop();

    int State() const { return m_state.load(); }
    void SetState(int state) { m_state.store(state); }
    /// Moves to `to` only from `from`; true when it did.
    bool ChangeState(int from, int to) { return m_state.compare_exchange_strong(from, to); }
    bool Stopping() const { return m_stopping.load(); }
    QString Url() const;

    // Decoded data; the decoder thread pushes, the handler's thread pops.
    void PushVideo(quint32 timestamp, std::unique_ptr<VariableRingBuffer> picture);
    void PushAudio(quint32 timestamp, std::unique_ptr<VariableRingBuffer> pcm);
    DecodedQueue::Entry PopVideo() { return m_video.Pop(); }
    DecodedQueue::Entry PopAudio();
    /// A new connection's data starts: what the last one left is dropped and the sound format forgotten.
    void BeginSession();
    /// The connection's data ends: logs what the queues dropped, empties them and goes back to 5.
    void EndSession();

    void SetAudioFormat(int sampleRate, int channelCount, int sampleSize);
    int AudioSampleRate() const { return m_sampleRate.load(); }
    int AudioChannelCount() const { return m_channelCount.load(); }
    int AudioSampleSize() const { return m_sampleSize.load(); }

    static constexpr size_t kMaxQueuedPictures = 4;
    static constexpr size_t kMaxQueuedPictureBytes = 64u << 20;
    static constexpr size_t kMaxQueuedSoundBytes = 1u << 20;  // about 5 s of 48 kHz stereo

private:
    void RunDecoder(QByteArray privateUrl);
    void ReportAudioDrops(bool force);

    RtmpHandler* m_handler;
    std::atomic<int> m_state{0};
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_urlLock;
    QString m_url;
    std::unique_ptr<RelayThread> m_relay;
    std::thread m_decoder;

    DecodedQueue m_video{kMaxQueuedPictures, kMaxQueuedPictureBytes};
    DecodedQueue m_audio{1024, kMaxQueuedSoundBytes};
    std::atomic<int> m_sampleRate{0};
    std::atomic<int> m_channelCount{0};
    std::atomic<int> m_sampleSize{0};

    std::mutex m_dropLock;  // the counters below
    long m_picturesDropped = 0;
    long m_soundBytesDropped = 0;     // not yet logged
    long m_soundBytesDroppedAll = 0;  // this connection
    QElapsedTimer m_lastSoundDropLog;
};
