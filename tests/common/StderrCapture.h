#pragma once

#include <QByteArray>
#include <QTemporaryFile>

/// What this process writes to stderr (FFmpeg's log among it) while the capture lives goes to a
/// file instead, for a test to read: no secret in the log.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    /// What was written so far, stderr staying captured.
    QByteArray Peek();
    /// Puts stderr back and returns what was written meanwhile.
    QByteArray Restore();

private:
    QTemporaryFile file_;
    int saved_ = -1;
    QByteArray text_;
};
