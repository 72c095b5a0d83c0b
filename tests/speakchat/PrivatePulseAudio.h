#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

/// A PulseAudio server of the test's own: a null sink as the default sink, a native socket in a
/// private folder, no login of the user's sound server. Start() points this process's PULSE_SERVER
/// at it (do that before anything opens a sound device); the server stops with the object.
class PrivatePulseAudio {
public:
    PrivatePulseAudio() = default;
    ~PrivatePulseAudio();

    /// True once the server answers on its socket (at most 10 s); the reason in ErrorString().
    bool Start();
    void Stop();
    QString ErrorString() const { return error_; }
    QString ServerAddress() const { return QStringLiteral("unix:") + socket_; }

private:
    QTemporaryDir dir_{QStringLiteral("/tmp/velmar-pulse-XXXXXX")}; // short: socket paths are limited
    QProcess server_;
    QString socket_;
    QString error_;
};
