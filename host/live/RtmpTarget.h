#pragma once

#include <QString>

/// An RTMP push address taken apart as FFmpeg's RTMP client reads it, so that it can be handed to
/// FFmpeg again with a numeric address in place of the host's name while the connect still names
/// the host (the tcUrl an ingest may pick its virtual host by).
struct RtmpTarget {
    QString scheme; ///< "rtmp" or "rtmps", lower case
    QString host;   ///< a name or a literal address, without brackets
    int port = 0;   ///< the address's own, else the scheme's (1935, rtmps 443)
    QString path;   ///< from the "/" after the authority to the end, query included

    /// Reads "rtmp[s]://host[:port][/path]" (an IPv6 host in brackets); false for anything else,
    /// user information included (FFmpeg would need it whole).
    bool Parse(const QString& url);
    bool HostIsNumeric() const;
    /// The same address with `address` (numeric, IPv6 without brackets) for the host.
    QString WithHost(const QString& address) const;
    /// What FFmpeg sends as tcUrl for the address as parsed: "scheme://host:port/app".
    QString TcUrl() const;
    /// The application FFmpeg reads from `path` (libavformat's rtmpproto: the first segment, or the
    /// first two when a stream name follows them, "ondemand" for "/ondemand/...", and the part
    /// before "?" when the query names "slist=").
    static QString FfmpegApp(const QString& path);
};
