/*
 * Reads the reader's kit-wide settings from the tool's stored texts, each with a default. The two
 * numbers fall back when their text is absent, not an integer, or out of range.
 */
#include "SpeakchatSettings.h"

#include "VelmarRegedits.h"

const char SpeakchatSettings::kAppIdKey[] = "speakchat/appid";
const char SpeakchatSettings::kLibraryKey[] = "speakchat/library";
const char SpeakchatSettings::kWavFolderKey[] = "speakchat/wav_folder";
const char SpeakchatSettings::kQueueLimitKey[] = "speakchat/queue_limit";
const char SpeakchatSettings::kMaxWaitKey[] = "speakchat/max_wait_ms";

QString SpeakchatSettings::AppId()
{
    return VelmarRegedits::ToolText(kAppIdKey, "3c7e91f0");
}

QString SpeakchatSettings::Library()
{
    return VelmarRegedits::ToolText(kLibraryKey, "msc");
}

QString SpeakchatSettings::WavFolder()
{
    return VelmarRegedits::ToolText(kWavFolderKey, ".");
}

int SpeakchatSettings::QueueLimit()
{
    bool ok = false;
    const int limit = VelmarRegedits::ToolText(kQueueLimitKey, "").toInt(&ok);
    // "0", "-3" or "abc" all give 50, since the limit must be 1 or more.
    return ok && limit >= 1 ? limit : kDefaultQueueLimit;
}

int SpeakchatSettings::MaxWaitMs()
{
    bool ok = false;
    const int ms = VelmarRegedits::ToolText(kMaxWaitKey, "").toInt(&ok);
    // 0 is kept, meaning never pass over; a negative or non-number gives 10000.
    return ok && ms >= 0 ? ms : kDefaultMaxWaitMs;
}
