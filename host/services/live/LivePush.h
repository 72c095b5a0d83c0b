#pragma once

#include <QJsonObject>
#include <QString>

/// Where the platform told the tool to push, read from the answer of Http_StartLive:
///
///   {"code": 0, "data": {
///      "roomId": <int>, "videoId": "<text>", "publishUrl": <int, echoed>,
///      "push": {"url": "rtmp://<host>:<port>/<app>",   the ingest's application URL, no key
///               "key": "<stream key>",                  a secret, new with every StartLive
///               "tunnel": "<host>:<udp port>"}}}        the tunnel server in front of the ingest
///
/// The push address is url + "/" + key. Parse reads the answer strictly, so that every address built
/// from it means the same to every reader (FFmpeg, OBS, the tunnel agent, the ingest) and fits each:
/// - host: a name or IPv4 address of letters, digits, "-" and "." (at most kMaxHostLength), or an
///   IPv6 address in brackets, which stay in every address built;
/// - port: 1..65535, 1935 when absent;
/// - app: one or two path segments of letters, digits and "-._~" (at most kMaxAppLength), no "." or
///   ".." segment and no percent-escape at all (one could decode to "?", "#" or "/" and move the key);
/// - key: letters, digits and "-._~", kMinKeyLength..kMaxKeyLength characters;
/// - every address built (direct, through the tunnel server) at most kMaxUrlLength characters.
/// The key is kept exactly as the platform gave it; it is never logged or shown: Shown() masks it.
struct LivePush {
    /// A DNS name's limit; FFmpeg reads at most 255.
    static constexpr int kMaxHostLength = 253;
    static constexpr int kMaxAppLength = 128;
    /// Hiding a key replaces its text wherever it appears in a line. A key of a few characters
    /// also appears by chance inside other words (the application, a host name, FFmpeg's own
    /// words), so the mask would hide the wrong text and leave the line unreadable, and a key that
    /// short is guessed anyway. The platform's keys are 32 hexadecimal digits.
    static constexpr int kMinKeyLength = 8;
    static constexpr int kMaxKeyLength = 128;
    /// Longest push address built. The tunnel agent's local URL repeats the far address without
    /// its scheme behind "rtmp://127.0.0.1:<port>/" in 511 characters: 480 leaves it room.
    static constexpr int kMaxUrlLength = 480;

    int roomId = 0;
    QString videoId;
    int publishUrl = 0;
    QString appUrl;     ///< "rtmp://host:port/app" (an IPv6 host in brackets)
    QString host;       ///< without brackets
    int port = 1935;
    QString app;        ///< path after the port, without the slashes around it
    QString key;
    QString tunnelHost; ///< without brackets
    int tunnelPort = 0;

    /// Reads a StartLive answer. False with `error` (in the streamer's words) when the platform
    /// refused, the transport failed or the push address is unusable.
    static bool Parse(const QJsonObject& answer, LivePush* push, QString* error);

    /// The address to push to directly.
    QString Url() const { return appUrl + QLatin1Char('/') + key; }
    /// The same address through another host and port (an access point, a tunnel's far end).
    QString UrlVia(const QString& viaHost, int viaPort) const;
    /// `host` as it goes into an address: an IPv6 address in brackets.
    static QString UrlHost(const QString& host);
    /// `text` (an address, a message) fit for logs and the window: every occurrence of `key`
    /// replaced by "****".
    static QString Shown(const QString& text, const QString& key);
};
