/*
 * Merges extra certificate authorities into the process-wide default SSL configuration, skipping
 * ones it already trusts.
 */
#include "SslTrust.h"

#include <QSslConfiguration>

void AddTrustedCertificates(const QList<QSslCertificate>& authorities)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> trusted = config.caCertificates();
    for (const QSslCertificate& ca : authorities) {
        // The equality check keeps repeated calls with the same list from growing it.
        if (!trusted.contains(ca))
            trusted.append(ca);
    }
    config.setCaCertificates(trusted);
    QSslConfiguration::setDefaultConfiguration(config);
}
