#pragma once

#include "Pelicast.h"

#include <QByteArray>

#include <functional>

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

/// Told each line FFmpeg logs at error level or worse on the calling thread, whatever the log
/// level lets through, with the secrets already hidden: how a caller reads what FFmpeg said about
/// a call it made (the RTMP client reports a server's refusal only this way).
using Listener = std::function<void(int level, const QByteArray& line)>;
/// Sets (or, with an empty one, clears) the calling thread's listener; installs the callback.
PELICAST_API void SetThreadListener(Listener listener);

} // namespace FfmpegLog
