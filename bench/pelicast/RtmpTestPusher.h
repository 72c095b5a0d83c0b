#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

/// A stand-in phone: encodes a moving picture (libx264 ultrafast, zero latency, one thread) and a
/// tone (AAC) and pushes them as FLV over RTMP, at the frame rate, in real time. Each picture
/// carries its number in big black/white blocks along its top (Mark/ReadMark), and the moment its
/// packet is handed to the connection is kept per number (steady clock, ns).
class RtmpTestPusher {
public:
    struct Options {
        std::string url;
        int width = 1280;
        int height = 720;
        int fps = 30;
        int frames = 600;
    };

    explicit RtmpTestPusher(Options options);

    /// Pushes every picture; false (with *error) when the connection or an encoder failed.
    bool Run(std::string* error);
    void Cancel() { cancel_ = true; }

    /// When picture n was written to the connection, or 0 if not (yet).
    int64_t SentAt(int n) const;
    /// CPU time of the thread that called Run so far, in seconds (encoding and sending).
    double ThreadCpuSeconds() const { return cpu_seconds_.load(); }
    int FramesSent() const { return sent_.load(); }

    /// Reads the number marked into a BGRA picture (rows top to bottom, no padding); -1 when absent.
    static int ReadMark(const unsigned char* bgra, int width, int height);

    static int64_t Now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    Options options_;
    std::vector<std::atomic<int64_t>> sent_at_;
    std::atomic<bool> cancel_{false};
    std::atomic<int> sent_{0};
    std::atomic<double> cpu_seconds_{0};
};
