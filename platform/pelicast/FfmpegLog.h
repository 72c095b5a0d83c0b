#pragma once

#include "Pelicast.h"

#include <QByteArray>

/// FFmpeg's log as the receiver lets it through. FFmpeg's RTMP server names the stream it expects
/// (the stream key) when a client announces another one, so FFmpeg's one log callback per process
/// is replaced by ours: it writes what FFmpeg's default would, at the same level, with every secret
/// in use replaced by "<hidden>". Exported: every part of a process that hands FFmpeg a secret (the
/// phone receiver, the host's live pusher) shares this one callback.
namespace FfmpegLog {

/// Installs the callback (the first call does) and keeps `secret` out of FFmpeg's log until Forget.
/// An empty secret is ignored. Safe from any thread.
PELICAST_API void Hide(const QByteArray& secret);

/// Lets go of a secret given to Hide (the callback stays installed).
PELICAST_API void Forget(const QByteArray& secret);

} // namespace FfmpegLog
