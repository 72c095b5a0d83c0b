#pragma once

#include <QObject>
#include <QString>

class DemoStage;
class PlatformSession;
class SessionWatch;

/// The streamer's side of an expired token in the demo: the host's SessionWatch notices it, the
/// notice is printed (and shown in the window's chat panel by whoever listens to Notice), and a
/// little later the streamer signs in again with the run's account, as a person reading the notice
/// would. The show and the chat are never stopped for it. Counts for the summary.
///
/// GUI thread only; a child of the director.
class DemoSignInAgain : public QObject {
    Q_OBJECT
public:
    /// How long the streamer takes to react to the notice.
    static constexpr int kReactMs = 2000;
    /// The demo checks the token more often than a real evening needs: its shows are short.
    static constexpr int kCheckEveryMs = 5000;

    /// `account` and `password` of the run (the password stays in memory only); empty: the notice
    /// stays up and nobody signs in again.
    DemoSignInAgain(DemoStage& stage, PlatformSession& session, const QString& account, const QString& password,
                    QObject* parent = nullptr);
    ~DemoSignInAgain() override;

    SessionWatch& Watch() { return *watch_; }
    int Expiries() const { return expiries_; }
    int Renewals() const { return renewals_; }
    /// "session: …" for the summary.
    QString Line() const;

signals:
    /// Words for the streamer (the window's chat panel shows them).
    void Notice(const QString& text);

private:
    void HandleSignInNeeded(const QString& words);
    void Renew();

    DemoStage& stage_;
    PlatformSession& session_;
    QString account_;
    QString password_;
    SessionWatch* watch_;
    int expiries_ = 0;
    int renewals_ = 0;
    int failures_ = 0;
};
