#pragma once

#include <QString>

/// How the push reaches the platform's ingest.
enum class LiveRoute {
    Direct,      ///< straight to the address the platform gave
    Accelerated, ///< through the access point of the acceleration service (VidUda::RequestFastIp)
    Tunnel,      ///< through a local KcpAgent to the platform's tunnel server
};

/// The going-live settings among the tool's settings (VelmarRegedits(VelmarRegedits::kToolName)).
/// Each getter gives the setting when it is present and valid, else the default.
class LiveSettings {
public:
    LiveSettings() = delete;

    static const char kRouteKey[];       ///< "live/route": direct | accel | tunnel (default tunnel)
    static const char kVideoKbpsKey[];   ///< "live/video_kbps": video bit rate in kbit/s (default 2500)
    static const char kAudioSourceKey[]; ///< "live/audio_source": PulseAudio source, "none" for silence

    static LiveRoute Route();
    static int VideoKbps();
    /// Default "@DEFAULT_MONITOR@": what the computer plays (the default sink's monitor).
    static QString AudioSource();

    /// "direct", "accel" or "tunnel" to a route; false for anything else.
    static bool ParseRoute(const QString& text, LiveRoute* route);
    static QString RouteName(LiveRoute route);
};
