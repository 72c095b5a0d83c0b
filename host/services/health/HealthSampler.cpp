/*
 * Turns a live show's events into a StreamHealth history: the constructor wires the session's, the
 * output's and the tunnel's signals, HandleState moves the model's link and starts or stops the
 * poll timer, and Poll adds one sample of the output's figures per tick. Every mark and sample is
 * dropped while the session is Idle. Chat status comes in through HandleChatStatus, which the
 * owner connects.
 */
#include "HealthSampler.h"

#include "LiveOutput.h"

#include <QCoreApplication>

namespace {

QString Tr(const char* text)
{
    return QCoreApplication::translate("HealthSampler", text);
}

/// The chat system's state once the server took the login.
constexpr int kChatLoggedIn = 3;

} // namespace

HealthSampler::HealthSampler(StreamHealth& health, LiveSession& session, LiveOutput& output, QObject* parent)
    : QObject(parent)
    , health_(health)
    , session_(session)
    , output_(output)
{
    since_.start();
    // The default clock counts from construction; SetClock replaces this function.
    now_ = [this]() { return since_.elapsed(); };
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &HealthSampler::Poll);
    connect(&session_, &LiveSession::StateChanged, this, &HealthSampler::HandleState);
    connect(&session_, &LiveSession::Problem, this, [this](const QString& text) {
        // A problem reported while Idle leaves no mark.
        if (state_ != LiveSession::State::Idle)
            health_.AddMark(Now(), HealthMark::Fault, text);
    });
    // The session passes the output's warnings on as problems, hearing the output before this does:
    // the fault just marked for it is a warning (the push goes on, changed).
    connect(&output_, &LiveOutput::Warning, this, [this](const QString& text) {
        // Reclassify succeeds only when the newest mark carries this exact text, so the session's
        // fault mark becomes a warning instead of a second mark; otherwise a new warning mark is
        // added.
        if (state_ != LiveSession::State::Idle && !health_.Reclassify(text, HealthMark::Warning))
            health_.AddMark(Now(), HealthMark::Warning, text);
    });
    connect(&session_, &LiveSession::TunnelStatistics, this, &HealthSampler::HandleTunnelLine);
    // An output that gets its connection back by itself (OBS) says so before the session does.
    connect(&output_, &LiveOutput::Reconnecting, this, [this](const QString& reason) {
        if (state_ != LiveSession::State::Idle)
            health_.AddMark(Now(), HealthMark::Fault, reason);
    });
    // Applies the session's current state at once, so a sampler made during a show starts polling
    // without waiting for a state change.
    HandleState(session_.GetState());
}

void HealthSampler::Poll()
{
    if (state_ == LiveSession::State::Idle)
        return;
    health_.AddSample(Now(), output_.Stats());
}

void HealthSampler::HandleState(LiveSession::State state)
{
    // The previous state decides which transitions begin a show or add a mark.
    const LiveSession::State before = state_;
    state_ = state;
    const qint64 now = Now();
    switch (state) {
    case LiveSession::State::Idle:
    case LiveSession::State::Stopping:
        poll_.stop();
        health_.SetLink(StreamHealth::Link::Off, now);
        return;
    case LiveSession::State::Starting:
    case LiveSession::State::Connecting:
        // Only a start from Idle clears the history; Starting then Connecting, or a start straight
        // from Stopping, keeps the show's samples and tunnel counters.
        if (before == LiveSession::State::Idle) {
            health_.Begin(now);
            tunnel_.Reset();
            chat_lost_ = false;
        }
        health_.SetLink(StreamHealth::Link::Connecting, now);
        break;
    case LiveSession::State::OnAir:
        // OnAir reached from Connecting adds no mark; only a return from Reconnecting counts as
        // recovered.
        if (before == LiveSession::State::Reconnecting)
            health_.AddMark(now, HealthMark::Recovered, Tr("推流已恢复"));
        health_.SetLink(StreamHealth::Link::OnAir, now);
        break;
    case LiveSession::State::Reconnecting:
        // A repeated Reconnecting state adds one mark per outage, not one per signal.
        if (before != LiveSession::State::Reconnecting)
            health_.AddMark(now, HealthMark::Reconnect, Tr("推流重连"));
        health_.SetLink(StreamHealth::Link::Reconnecting, now);
        break;
    }
    // Only the active states get here; starting an already running timer would reset its interval.
    if (!poll_.isActive())
        poll_.start();
}

void HealthSampler::HandleTunnelLine(const QString& line)
{
    double rtt = 0, loss = 0;
    // The short-circuit keeps lines that arrive while Idle from advancing the tunnel's counters.
    if (state_ != LiveSession::State::Idle && tunnel_.Add(line, &rtt, &loss))
        health_.AddTunnel(Now(), rtt, loss);
}

void HealthSampler::HandleChatStatus(int status)
{
    // The status is recorded even while Idle, so the first change during a show compares against
    // what was seen before it.
    const int before = chat_status_;
    chat_status_ = status;
    if (state_ == LiveSession::State::Idle)
        return;
    // The chat_lost_ flag gives one fault per outage: 3, 1, 2, 3 yields one Fault and then one
    // Recovered; a Recovered mark comes only after a marked loss.
    if (before == kChatLoggedIn && status != kChatLoggedIn && !chat_lost_) {
        chat_lost_ = true;
        health_.AddMark(Now(), HealthMark::Fault, Tr("弹幕连接断开"));
    } else if (status == kChatLoggedIn && chat_lost_) {
        chat_lost_ = false;
        health_.AddMark(Now(), HealthMark::Recovered, Tr("弹幕已重连"));
    }
}
