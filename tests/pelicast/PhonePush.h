#pragma once

// The stand-in phone of the receiver's tests: the `ffmpeg` program pushing a generated picture
// (and tone) over RTMP to loopback, and the receiver's settings that keep it on loopback.

#include "PelicastSettings.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace PhonePush {

/// The `ffmpeg` program; empty when it is not installed.
inline QString Program()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

/// Arguments of a push of a lavfi `picture` (with a 440 Hz stereo tone unless `sound` is false) to
/// `url` as FLV for `seconds`, paced as a live source, H.264 tuned for latency.
inline QStringList Arguments(const QString& picture, const QString& url, double seconds, bool sound = true)
{
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-nostdin"),     QStringLiteral("-re"),       QStringLiteral("-f"),
                     QStringLiteral("lavfi"),        QStringLiteral("-i"),        picture};
    if (sound)
        args << QStringLiteral("-re") << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100");
    args << QStringLiteral("-t") << QString::number(seconds) << QStringLiteral("-c:v") << QStringLiteral("libx264")
         << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-tune")
         << QStringLiteral("zerolatency") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
         << QStringLiteral("-g") << QStringLiteral("15");
    if (sound)
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-ac") << QStringLiteral("2");
    else
        args << QStringLiteral("-an");
    args << QStringLiteral("-f") << QStringLiteral("flv") << url;
    return args;
}

} // namespace PhonePush
