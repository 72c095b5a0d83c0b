/*
 * Reads the going-live settings through VelmarRegedits::ToolText, each with its default, and maps
 * routes between stored names and LiveRoute; ParseRoute and RouteName use the same three names.
 */
#include "LiveSettings.h"

#include "VelmarRegedits.h"

const char LiveSettings::kRouteKey[] = "live/route";
const char LiveSettings::kVideoKbpsKey[] = "live/video_kbps";
const char LiveSettings::kAudioSourceKey[] = "live/audio_source";

LiveRoute LiveSettings::Route()
{
    // Kept when ParseRoute rejects the text: a stored "fast" yields Tunnel.
    LiveRoute route = LiveRoute::Tunnel;
    ParseRoute(VelmarRegedits::ToolText(kRouteKey, "tunnel"), &route);
    return route;
}

int LiveSettings::VideoKbps()
{
    bool ok = false;
    // A non-number such as "2.5k" leaves ok false, so 2500 is returned.
    const int kbps = VelmarRegedits::ToolText(kVideoKbpsKey, "2500").toInt(&ok);
    // Below 100 kbit/s no picture survives; above 50 Mbit/s no ingest takes it.
    return ok && kbps >= 100 && kbps <= 50000 ? kbps : 2500;
}

QString LiveSettings::AudioSource()
{
    return VelmarRegedits::ToolText(kAudioSourceKey, "@DEFAULT_MONITOR@");
}

bool LiveSettings::ParseRoute(const QString& text, LiveRoute* route)
{
    // Surrounding spaces and case are ignored: " Accel " parses as Accelerated.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("direct"))
        *route = LiveRoute::Direct;
    else if (t == QLatin1String("accel"))
        *route = LiveRoute::Accelerated;
    else if (t == QLatin1String("tunnel"))
        *route = LiveRoute::Tunnel;
    else
        return false;
    return true;
}

QString LiveSettings::RouteName(LiveRoute route)
{
    switch (route) {
    case LiveRoute::Direct: return QStringLiteral("direct");
    case LiveRoute::Accelerated: return QStringLiteral("accel");
    case LiveRoute::Tunnel: return QStringLiteral("tunnel");
    }
    // Reached only for a value outside the three enumerators.
    return QString();
}
