#include "ApiLog_p.h"

Q_LOGGING_CATEGORY(lcVelmarApi, "velmar.api")

QString RedactedUrl(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}
