#include "Speed_test_thread.h"

#include "SpeedTestEngine_p.h"

Speed_test_thread::Speed_test_thread(QObject* parent)
    : QThread(parent)
{
}

Speed_test_thread::~Speed_test_thread()
{
    // The owner normally waits for the end (over() or error()); a thread still running here would
    // outlive its object.
    wait();
}

double Speed_test_thread::Megabits(int payload, int uploads, qint64 total_ms)
{
    const double ms = double(qMax<qint64>(total_ms, 1));
    return double(payload) * double(uploads) / ms / 1000.0 * 8.0;
}

bool Speed_test_thread::workround(std::function<void()> step, int attempts)
{
    failed = false;
    if (!isInterruptionRequested())
        step();
    for (int left = attempts - 1; failed && left > 0 && !isInterruptionRequested(); --left) {
        failed = false; // each attempt is judged on its own
        step();
    }
    if (isInterruptionRequested()) {
        // Asked to end: no further step and no result.
        error_text = QStringLiteral("检测已取消");
        emit error();
        return false;
    }
    if (failed) {
        emit error();
        return false;
    }
    emit progress();
    return true;
}

void Speed_test_thread::withEngine(const std::function<void()>& body)
{
    SpeedTestEngine engine;
    engine_ = &engine;
    body();
    engine_ = nullptr;
}
