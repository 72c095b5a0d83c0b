#include "SpeakchatSettings.h"

#include "VelmarRegedits.h"

const char SpeakchatSettings::kAppIdKey[] = "speakchat/appid";
const char SpeakchatSettings::kLibraryKey[] = "speakchat/library";
const char SpeakchatSettings::kWavFolderKey[] = "speakchat/wav_folder";
const char SpeakchatSettings::kQueueLimitKey[] = "speakchat/queue_limit";
const char SpeakchatSettings::kMaxWaitKey[] = "speakchat/max_wait_ms";

namespace {

QString Read(const char* key, const QString& fallback)
{
    VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
    const QString value = settings.value(QString::fromLatin1(key)).toString().trimmed();
    return value.isEmpty() ? fallback : value;
}

} // namespace

QString SpeakchatSettings::AppId()
{
    return Read(kAppIdKey, QStringLiteral("3c7e91f0"));
}

QString SpeakchatSettings::Library()
{
    return Read(kLibraryKey, QStringLiteral("msc"));
}

QString SpeakchatSettings::WavFolder()
{
    return Read(kWavFolderKey, QStringLiteral("."));
}

int SpeakchatSettings::QueueLimit()
{
    bool ok = false;
    const int limit = Read(kQueueLimitKey, QString()).toInt(&ok);
    return ok && limit >= 1 ? limit : kDefaultQueueLimit;
}

int SpeakchatSettings::MaxWaitMs()
{
    bool ok = false;
    const int ms = Read(kMaxWaitKey, QString()).toInt(&ok);
    return ok && ms >= 0 ? ms : kDefaultMaxWaitMs;
}
