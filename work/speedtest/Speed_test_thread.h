#pragma once

#include "velmar_work_export.h"

#include <QString>
#include <QThread>

#include <functional>

class SpeedTestEngine;

/// One CDN speed test, run on a thread of its own (QThread::start). Counts progress (one
/// `progress()` per step), reports failure (`error()` with `error_text`) or the result (`over()`
/// with `speed` in megabits per second). Each run makes its requests on an HTTP engine of its own
/// that lives on the test's thread. The host connects to the signals (queued, across threads) and
/// reads the fields after `over()` or `error()`; they keep their values after the run.
class VELMAR_WORK_EXPORT Speed_test_thread : public QThread {
    Q_OBJECT
public:
    explicit Speed_test_thread(QObject* parent = nullptr);
    ~Speed_test_thread() override;

    /// `progress()` signals a complete run emits (a progress bar's maximum).
    int progress_steps = 10;
    /// Megabits per second; 0 until a run completes.
    double speed = 0;
    /// Why the last `error()` came.
    QString error_text;
    /// Set by a step to ask the step runner to repeat it.
    bool failed = false;

    /// The payload of every timed upload: 409,600 bytes.
    static constexpr int kPayloadSize = 409600;
    /// Time-out of every request, ms.
    static constexpr int kTimeoutMs = 10000;

    /// Megabits per second of `uploads` uploads of `payload` bytes each that took `total_ms`
    /// together (bytes per millisecond, times 8, over 1000). A total under 1 ms counts as 1 ms:
    /// uploads quicker than the clock's tick give a large, finite speed.
    static double Megabits(int payload, int uploads, qint64 total_ms);

signals:
    void error();
    void progress();
    void over();

protected:
    /// The step runner: clears `failed` and calls `step`; while `failed` is set and attempts
    /// remain, calls it again. When the last call left `failed` set, emits `error()` and returns
    /// false; otherwise emits `progress()` and returns true. Once the thread's interruption is
    /// requested (QThread::requestInterruption), it runs no further step and ends as an error
    /// ("检测已取消"); a request under way is dropped within a tenth of a second.
    bool workround(std::function<void()> step, int attempts);

    /// Runs `body` with `engine_` set to an engine created on the calling thread (the test's
    /// thread), destroyed when `body` returns.
    void withEngine(const std::function<void()>& body);

    /// The running test's engine; null outside withEngine.
    SpeedTestEngine* engine_ = nullptr;
};
