#pragma once

// Stand-in for host/services/live/LiveSession.h until that lands on main: the contract's session,
// direct route only, enough for the dock to go live. Dropped at the merge.

#include "LiveOutput.h"
#include "LiveSettings.h"

#include <QObject>
#include <QString>
#include <QTimer>

class LiveSession : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Starting, Connecting, OnAir, Reconnecting, Stopping };
    Q_ENUM(State)

    explicit LiveSession(LiveOutput* output, void* clock = nullptr, QObject* parent = nullptr);
    ~LiveSession() override;

    void Start(LiveRoute route);
    void Stop();
    State GetState() const { return state_; }

signals:
    void Progress(QString text);
    void StateChanged(LiveSession::State state);
    void Problem(QString text);

private:
    void SetState(State state);
    void Report();

    LiveOutput& output_;
    State state_ = State::Idle;
    QTimer report_;
};
