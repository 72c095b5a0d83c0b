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
/// The push address is url + "/" + key. The key is never logged or shown: Shown() masks it.
struct LivePush {
    int roomId = 0;
    QString videoId;
    int publishUrl = 0;
    QString appUrl;     ///< "rtmp://host:port/app"
    QString host;
    int port = 1935;
    QString app;        ///< path after the port, without the slashes around it
    QString key;
    QString tunnelHost;
    int tunnelPort = 0;

    /// Reads a StartLive answer. False with `error` (in the streamer's words) when the platform
    /// refused, the transport failed or the push address is unusable.
    static bool Parse(const QJsonObject& answer, LivePush* push, QString* error);

    /// The address to push to directly.
    QString Url() const { return appUrl + QLatin1Char('/') + key; }
    /// The same address through another host and port (an access point, a tunnel's far end).
    QString UrlVia(const QString& viaHost, int viaPort) const;
    /// An address for logs and the window: the key replaced by "****".
    static QString Shown(const QString& url, const QString& key);
};
