#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class HttpCall;

/// Keeps an eye on the session token while a show runs. The platform may let a token expire at any
/// time; nothing else the host does during a show asks the platform anything for minutes, so this
/// asks a cheap signed question every interval and reads the answer:
///
/// - "not signed in" (kNotSignedInCode): the state turns to SignInNeeded and SignInNeeded(words)
///   tells the streamer to sign in again. Nothing else is touched: the push and the chat carry on
///   with what they hold. The window and the dock show Notice() beside the show; no dialog.
/// - a server error, a time-out or a transport error: not a verdict about the token. It is counted
///   (Troubles()), logged once per run of failures, and the next check asks again.
/// - any other answer: the token is good.
///
/// SignedInAgain() (a new token is in the shared store) turns the state back to SignedIn. Any
/// signed answer the host gets elsewhere may be handed to HandleAnswer too. One check at a time;
/// GUI thread only.
class SessionWatch : public QObject {
    Q_OBJECT
public:
    /// The platform's "code" for a signed call with a missing or expired token.
    static constexpr int kNotSignedInCode = 1001;
    static constexpr int kCheckEveryMs = 30000;

    enum class State { Idle, SignedIn, SignInNeeded };

    explicit SessionWatch(QObject* parent = nullptr);
    ~SessionWatch() override;

    /// Milliseconds between checks (kCheckEveryMs unless changed; tests use less).
    void SetInterval(int ms);
    /// Signed in: checks from now on, the first after one interval.
    void Start();
    /// No more checks; a check under way is cancelled. The state goes back to Idle.
    void Stop();
    /// Asks now unless a check is already under way.
    void CheckNow();
    /// Reads an answer of a signed call (a check's, or one the host got elsewhere).
    void HandleAnswer(const QJsonObject& answer);
    /// The streamer signed in again: the store holds a new token.
    void SignedInAgain();

    State GetState() const { return state_; }
    /// What the window and the dock show while the state is SignInNeeded; empty otherwise.
    QString Notice() const;
    /// Checks that ended without a verdict (server error, slow, no connection).
    int Troubles() const { return troubles_; }
    int Checks() const { return checks_; }

    /// Whether the answer says the token is no longer good.
    static bool SaysSignedOut(const QJsonObject& answer);
    /// Whether the answer is no verdict at all: transport error, time-out, a server error or a body
    /// that is not the platform's.
    static bool IsTrouble(const QJsonObject& answer);

signals:
    /// The token expired: `words` for the streamer (the platform's message, or ours).
    void SignInNeeded(const QString& words);
    /// Signed in again after SignInNeeded.
    void SignedIn();
    void StateChanged(SessionWatch::State state);

private:
    void SetState(State state);

    QTimer timer_;
    QPointer<HttpCall> call_;
    State state_ = State::Idle;
    QString words_;
    int troubles_ = 0;
    int checks_ = 0;
    bool troubleLogged_ = false;
};
