#pragma once

#include "velmar_work_export.h"

#include <QByteArray>
#include <QString>

// How the acceleration service authenticates a request. The service derives both values from the
// account id, the account's auth token and a time stamp t ("yyyyMMddHHmmss", local time): it reads t
// back from the Authorization header and recomputes the signature sent as the URL's "sig".
namespace VidUdaSigning {

/// MD5 over accountId, authToken and timeStamp (UTF-8, in that order) as 32 upper-case hex digits.
VELMAR_WORK_EXPORT QString Signature(const QString& accountId, const QString& authToken, const QString& timeStamp);
/// Base64 of accountId + ":" + timeStamp (local 8-bit code page): the Authorization header's value.
VELMAR_WORK_EXPORT QByteArray Authorization(const QString& accountId, const QString& timeStamp);

} // namespace VidUdaSigning
