#pragma once

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QString>

/// What the simulated captcha vendor hands a page that passed a challenge, and what the simulated
/// platform checks at a captcha login: "validate" is a keyed hash of the challenge (the key is shared
/// by the two servers of one run, as the vendor and the platform share theirs), "seccode" is
/// validate + "|jordan".
namespace SimCaptchaProof {

inline QString Validate(const QByteArray& key, const QString& challenge)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(challenge.toUtf8(), key, QCryptographicHash::Sha256).toHex().left(32));
}

inline QString Seccode(const QString& validate)
{
    return validate + QStringLiteral("|jordan");
}

} // namespace SimCaptchaProof
