/*
 * Each interval the timer runs CheckNow, which sends one audit-state request and passes its answer
 * to HandleAnswer. HandleAnswer sorts the answer as trouble, "not signed in" or good. Start moves
 * the state from Idle to SignedIn, a "not signed in" answer moves it to SignInNeeded,
 * SignedInAgain moves it back, and Stop returns it to Idle. Every change goes through SetState,
 * which emits StateChanged. call_ allows only one check at a time, and troubleLogged_ limits
 * logging to once per run of failures.
 */
#include "SessionWatch.h"

#include "HostLog.h"
#include "HttpCall.h"
#include "JsonReaders.h"
#include "VelmarHttpAPI.h"
#include "VelmarHttpManager.h"

SessionWatch::SessionWatch(QObject* parent)
    : QObject(parent)
{
    timer_.setInterval(kCheckEveryMs);
    connect(&timer_, &QTimer::timeout, this, &SessionWatch::CheckNow);
}

SessionWatch::~SessionWatch()
{
    HttpCall::Cancel(call_);
}

void SessionWatch::SetInterval(int ms)
{
    // A zero or negative interval becomes 1 ms, so the timer never runs with a zero interval.
    timer_.setInterval(qMax(1, ms));
}

void SessionWatch::Start()
{
    // A new run logs its first trouble again, even if the last run ended in a failure streak.
    troubleLogged_ = false;
    // Only Idle becomes SignedIn: a Start while SignInNeeded keeps that state and its notice.
    if (state_ == State::Idle)
        SetState(State::SignedIn);
    timer_.start();
}

void SessionWatch::Stop()
{
    timer_.stop();
    HttpCall::Cancel(call_);
    words_.clear();
    SetState(State::Idle);
}

void SessionWatch::CheckNow()
{
    if (call_ || state_ == State::Idle)
        return; // a slow answer is still coming: asking again would only pile calls up
    // Counts requests sent, not answers received.
    ++checks_;
    // The audit state: a small signed GET that changes nothing on the platform.
    call_ = VelmarHttpManager::Send(VelmarHttpAPI::Requests::GetAuditeState(), this,
                                    [this](const QJsonObject& answer) {
                                        // Cleared before the answer is read, so the next tick can
                                        // ask again even if handling returns early.
                                        call_.clear();
                                        HandleAnswer(answer);
                                    });
}

bool SessionWatch::SaysSignedOut(const QJsonObject& answer)
{
    // An "error" key makes the answer trouble even when its code is 1001. A missing code reads as
    // -1, never as 1001. For example, {"code":1001} gives true, but {"code":1001,"error":5} gives
    // false.
    return !answer.contains(QLatin1String("error")) && GetJsonInt(answer, QStringLiteral("code"), -1) == kNotSignedInCode;
}

bool SessionWatch::IsTrouble(const QJsonObject& answer)
{
    return answer.contains(QLatin1String("error")) || !answer.contains(QLatin1String("code"));
}

void SessionWatch::HandleAnswer(const QJsonObject& answer)
{
    // Answers that arrive after Stop, or that are handed in while idle, change nothing.
    if (state_ == State::Idle)
        return;
    if (IsTrouble(answer)) {
        ++troubles_;
        if (!troubleLogged_) {
            troubleLogged_ = true;
            HostLogFailure("SessionWatch::HandleAnswer the platform did not answer the session check (error %d); "
                           "asking again in %d s, the show goes on",
                           GetJsonInt(answer, QStringLiteral("error"), -1), timer_.interval() / 1000);
        }
        return;
    }
    troubleLogged_ = false;
    // A good answer while signed out only means the check raced the new sign-in; SignedInAgain
    // ends the notice. A second "not signed in" is the same news.
    if (!SaysSignedOut(answer) || state_ == State::SignInNeeded)
        return;
    const QString message = GetJsonString(answer, QStringLiteral("message"), QString());
    words_ = QStringLiteral("登录已失效，请重新登录（直播和弹幕照常进行）");
    HostLogFailure("SessionWatch::HandleAnswer the session token expired (%s); the streamer is asked to sign in again",
                   qUtf8Printable(message));
    // The state changes before the signal, so a slot for SignInNeeded already sees Notice() return
    // these words.
    SetState(State::SignInNeeded);
    emit SignInNeeded(words_);
}

void SessionWatch::SignedInAgain()
{
    // Without an earlier expiry this does nothing and emits no SignedIn.
    if (state_ != State::SignInNeeded)
        return;
    words_.clear();
    SetState(State::SignedIn);
    emit SignedIn();
}

QString SessionWatch::Notice() const
{
    return state_ == State::SignInNeeded ? words_ : QString();
}

void SessionWatch::SetState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit StateChanged(state);
}
