#pragma once

#include "LiveSession.h"
#include "StreamHealth.h"
#include "TunnelFigures.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class LiveOutput;

/// Feeds a StreamHealth from a host's live show: the output's figures once a second while a show
/// is on (LiveOutput::Stats; in OBS those are OBS's own totals), the tunnel's statistics lines, and
/// a mark for every fault and reconnect the session, the output and the chat report. The same in
/// velmar_host and the OBS dock. GUI thread; the session and output must outlive it.
class HealthSampler : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 1000;

    HealthSampler(StreamHealth& health, LiveSession& session, LiveOutput& output, QObject* parent = nullptr);

    /// The clock of the samples, in milliseconds (tests hand in their own); by default the time
    /// since this object was made.
    void SetClock(std::function<qint64()> nowMs) { now_ = std::move(nowMs); }
    /// Takes one sample now (the timer calls it every kPollMs while a show is on).
    void Poll();

    // What the chat's connection did (VelmarDanmuSystem::StatusChange); connected by the owner.
    void HandleChatStatus(int status);

private:
    void HandleState(LiveSession::State state);
    void HandleTunnelLine(const QString& line);
    qint64 Now() const { return now_(); }

    StreamHealth& health_;
    LiveSession& session_;
    LiveOutput& output_;
    QElapsedTimer since_;
    std::function<qint64()> now_;
    QTimer poll_;
    TunnelFigures tunnel_;
    LiveSession::State state_ = LiveSession::State::Idle;
    int chat_status_ = -1;
    bool chat_lost_ = false;
};
