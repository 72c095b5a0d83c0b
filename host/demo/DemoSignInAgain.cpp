/*
 * Reacts to each SignInNeeded from the SessionWatch started in the constructor: it counts the
 * expiry, prints and emits the words, and after kReactMs renews the session with the stored
 * account. A failed renewal is retried every kReactMs until one succeeds or the stage is
 * finishing. Without an account or password it only reports the expiry.
 */
#include "DemoSignInAgain.h"

#include "DemoPart.h"
#include "PlatformSession.h"
#include "SessionWatch.h"

#include <QTimer>

DemoSignInAgain::DemoSignInAgain(DemoStage& stage, PlatformSession& session, const QString& account,
                                 const QString& password, QObject* parent)
    : QObject(parent)
    , stage_(stage)
    , session_(session)
    , account_(account)
    , password_(password)
    , watch_(new SessionWatch(this))
{
    watch_->SetInterval(kCheckEveryMs);
    connect(watch_, &SessionWatch::SignInNeeded, this, &DemoSignInAgain::HandleSignInNeeded);
    watch_->Start();
}

DemoSignInAgain::~DemoSignInAgain()
{
    watch_->Stop();
    // Overwrites the stored password's characters before the string is released.
    password_.fill(QLatin1Char('\0'));
}

void DemoSignInAgain::HandleSignInNeeded(const QString& words)
{
    ++expiries_;
    stage_.Print(words);
    emit Notice(words);
    if (account_.isEmpty() || password_.isEmpty())
        return;
    QTimer::singleShot(kReactMs, this, &DemoSignInAgain::Renew);
}

void DemoSignInAgain::Renew()
{
    if (stage_.Finishing())
        return;
    // There is no limit on attempts: each failure schedules another Renew after the same delay. On
    // success the watch is told through SignedInAgain.
    session_.Renew(account_, password_, this, [this](bool ok, const QString& error) {
        if (!ok) {
            ++failures_;
            const QString text = QStringLiteral("重新登录失败：%1").arg(error);
            stage_.Print(text);
            emit Notice(text);
            QTimer::singleShot(kReactMs, this, &DemoSignInAgain::Renew);
            return;
        }
        ++renewals_;
        watch_->SignedInAgain();
        stage_.Print(QStringLiteral("已重新登录，直播未中断"));
        emit Notice(QStringLiteral("已重新登录，直播未中断"));
    });
}

QString DemoSignInAgain::Line() const
{
    return QStringLiteral("session: token expired %1 time(s), signed in again %2 time(s) while on air, %3 failed "
                          "sign-in(s), %4 check(s) without an answer")
        .arg(expiries_)
        .arg(renewals_)
        .arg(failures_)
        .arg(watch_->Troubles());
}
