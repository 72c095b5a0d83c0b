#pragma once

#include "velmar_utils_export.h"

#include <QList>
#include <QSslCertificate>

/// Adds certificate authorities to the trusted ones of the default SSL configuration (a private CA
/// of a deployment, or the simulator's per-run CA). Verification stays on; certificates already
/// trusted are not added twice. Requests made after this call use them (an access manager that has
/// already connected keeps its connections).
VELMAR_UTILS_EXPORT void AddTrustedCertificates(const QList<QSslCertificate>& authorities);
