#pragma once

#include <QLoggingCategory>
#include <QUrl>

// Diagnostics of the platform API: the debug category "velmar.api" for traces. Addresses are traced
// and logged without their query (it carries the session token) through RedactedUrl.
Q_DECLARE_LOGGING_CATEGORY(lcVelmarApi)

/// Scheme, host, port and path of `url`; the query, user info and fragment are dropped.
QString RedactedUrl(const QUrl& url);
