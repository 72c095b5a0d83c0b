#pragma once

// Runs one speed test to its end the way the host does (signals received queued on this thread)
// and counts what it emitted.

#include "Speed_test_thread.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

struct SpeedTestRun {
    int progress = 0;
    int errors = 0;
    int overs = 0;
    bool ended = false;

    /// Starts `test` and waits for its end (bounded: three attempts of a 10 s request still fit).
    static SpeedTestRun Of(Speed_test_thread& test, int timeout_ms = 120000)
    {
        SpeedTestRun run;
        QObject receiver; // on this thread: the signals arrive queued, as at the host
        QObject::connect(&test, &Speed_test_thread::progress, &receiver, [&run] { ++run.progress; });
        QObject::connect(&test, &Speed_test_thread::error, &receiver, [&run] { ++run.errors; });
        QObject::connect(&test, &Speed_test_thread::over, &receiver, [&run] { ++run.overs; });
        test.start();
        run.ended = QTest::qWaitFor([&] { return run.errors + run.overs > 0 && test.isFinished(); }, timeout_ms);
        test.wait(timeout_ms);
        QCoreApplication::processEvents(); // anything still queued
        return run;
    }
};
