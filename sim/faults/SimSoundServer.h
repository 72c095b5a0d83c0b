#pragma once

#include <QProcess>
#include <QString>

/// A private PulseAudio server with a null sink (nobody hears it), its socket at
/// <folder>/native, that a fault can kill outright and start again: the sound server of a
/// demo's soak, which the kit's speech and the pusher's sound capture must survive.
/// Clients reach it with PULSE_SERVER=unix:<folder>/native. GUI thread only.
class SimSoundServer {
public:
    explicit SimSoundServer(const QString& folder);
    ~SimSoundServer();

    /// Starts the server (the folder made owner-only); false with `error` when it did not start.
    bool Start(QString* error);
    /// Kills it with SIGKILL, as a crashed sound server goes: no client is told.
    void Kill();
    bool Running() const { return process_.state() != QProcess::NotRunning; }
    QString Socket() const;

private:
    QString folder_;
    QProcess process_;
};
