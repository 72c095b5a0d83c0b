/*
 * Builds the two values the acceleration service checks on a request: an MD5 signature over the
 * credentials and time stamp, and the Base64 Authorization value.
 */
#include "VidUdaSigning.h"

#include "CMD5.h"

namespace VidUdaSigning {

QString Signature(const QString& accountId, const QString& authToken, const QString& timeStamp)
{
    CMD5 md5;
    CMD5::MD5_CTX context;
    md5.MD5Init(&context);
    // The parts are hashed back to back with no separator, so the digest is the MD5 of the joined
    // UTF-8 text; the service recomputes it in this same order.
    for (const QString& part : {accountId, authToken, timeStamp}) {
        QByteArray bytes = part.toUtf8();
        md5.MD5Update(&context, reinterpret_cast<unsigned char*>(bytes.data()), unsigned(bytes.size()));
    }
    unsigned char digest[16];
    md5.MD5Final(digest, &context);
    // Md5DigestToHex's text is upper-cased to give the 32 upper-case digits the service compares.
    return QString::fromStdString(Md5DigestToHex(digest)).toUpper();
}

QByteArray Authorization(const QString& accountId, const QString& timeStamp)
{
    // This uses the local 8-bit code page rather than UTF-8; for hex ids and digit-only stamps
    // both give the same bytes.
    return (accountId + QLatin1Char(':') + timeStamp).toLocal8Bit().toBase64();
}

} // namespace VidUdaSigning
