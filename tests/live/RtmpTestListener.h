#pragma once

// The receiving end of the pusher's tests and benchmark: an RTMP server on loopback made with
// libavformat's listen mode (app "live", any stream name), which takes one push after another and
// decodes what arrives (H.264 to RGB pictures, AAC to float samples). Runs on a thread of its own;
// every reading is safe from the test's thread.

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class RtmpTestListener {
public:
    /// `decode` off: packets are only counted (the benchmark's cheap ingest).
    explicit RtmpTestListener(bool decode = true);
    ~RtmpTestListener();

    /// Listens on a free loopback port and waits (bounded) until it does; false with `error` when
    /// it cannot.
    bool Start(QString* error);
    /// Waits up to `timeoutMs` until the port listens again (after a push ended, FFmpeg's listen
    /// mode binds anew); read from the kernel's socket table, so no connection is spent on it.
    bool WaitListening(int timeoutMs = 10000) const;
    quint16 Port() const { return port_; }
    QString Url(const QString& key) const;

    /// Pushes that got past publishing, and those of them that ended.
    int Sessions() const;
    int SessionsEnded() const;
    /// Counted in the current (or last) push.
    int VideoFrames() const;
    int Keyframes() const;
    qint64 VideoBytes() const;
    QImage LastPicture() const;
    /// Decoded sound, left channel, of the current push.
    qint64 AudioFrames() const;
    std::vector<float> LastAudio(int frames) const;
    /// Sound packets whose timestamp jumped past the end of the previous one.
    int AudioGaps() const;
    qint64 LastVideoPtsMs() const;
    /// Closes the connection once this many pictures of a push were decoded (0: never).
    void DropAfter(int videoFrames) { drop_after_ = videoFrames; }
    /// The thread id of the listener (for CPU accounting).
    long ThreadId() const { return tid_.load(); }

private:
    struct State;
    void Run();

    const bool decode_;
    quint16 port_ = 0;
    std::unique_ptr<State> state_;
    std::atomic<int> drop_after_{0};
    std::atomic<long> tid_{0};
};

/// Amplitude of the `hz` component of `samples` at `rate` (Goertzel): 0.5 for a sine of amplitude 0.5.
double ToneAmplitude(const std::vector<float>& samples, double hz, int rate = 48000);
/// Root mean square of `samples`.
double Rms(const std::vector<float>& samples);
