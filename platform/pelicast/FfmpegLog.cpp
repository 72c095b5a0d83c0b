#include "FfmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>
#include <vector>

namespace {

struct Secrets {
    std::mutex lock; // also keeps lines from different threads whole
    std::vector<QByteArray> hidden;
    int print_prefix = 1; // FFmpeg's line-start state across calls, as its default callback keeps it
};

Secrets& State()
{
    static Secrets secrets;
    return secrets;
}

thread_local FfmpegLog::Listener t_listener;

void WriteDefault(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    av_log_default_callback(nullptr, level, format, args);
    va_end(args);
}

// Formats the line as FFmpeg's default would ("[rtmp @ 0x...] text"), hides the secrets and hands
// the result to the default callback without a context, so it is not prefixed twice.
void Callback(void* context, int level, const char* format, va_list args)
{
    // The low byte is the level; the byte above may hold a colour, as FFmpeg's default reads it.
    const int plain = level >= 0 ? level & 0xff : level;
    const bool heard = t_listener && plain <= AV_LOG_ERROR;
    const bool shown = plain <= av_log_get_level();
    if (!shown && !heard)
        return;
    Secrets& secrets = State();
    std::lock_guard<std::mutex> guard(secrets.lock);
    va_list again;
    va_copy(again, args);
    QByteArray line(512, '\0');
    int prefix = secrets.print_prefix;
    int length = av_log_format_line2(context, level, format, args, line.data(), line.size(), &prefix);
    if (length >= line.size()) {
        // Longer than the first try: formatted again whole, so no secret is cut at the end.
        line = QByteArray(length + 1, '\0');
        prefix = secrets.print_prefix;
        length = av_log_format_line2(context, level, format, again, line.data(), line.size(), &prefix);
    }
    va_end(again);
    if (length < 0)
        return;
    secrets.print_prefix = prefix;
    line.truncate(qMin(length, line.size() - 1));
    for (const QByteArray& secret : secrets.hidden)
        line.replace(secret, QByteArrayLiteral("<hidden>"));
    if (heard)
        t_listener(plain, line);
    if (shown)
        WriteDefault(level, "%s", line.constData());
}

void Install()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        av_log_set_callback(&Callback);
        // FFmpeg's information lines (the encoders' capabilities and end-of-run statistics, every
        // stream opened) are not for the streamer's terminal: warnings and worse stay. A level a
        // program or test chose itself is left alone.
        if (av_log_get_level() == AV_LOG_INFO)
            av_log_set_level(AV_LOG_WARNING);
    });
}

} // namespace

void FfmpegLog::Hide(const QByteArray& secret)
{
    if (secret.isEmpty())
        return;
    Secrets& secrets = State();
    {
        std::lock_guard<std::mutex> guard(secrets.lock);
        secrets.hidden.push_back(secret);
    }
    Install();
}

void FfmpegLog::Forget(const QByteArray& secret)
{
    Secrets& secrets = State();
    std::lock_guard<std::mutex> guard(secrets.lock);
    for (auto it = secrets.hidden.begin(); it != secrets.hidden.end(); ++it) {
        if (*it == secret) {
            secrets.hidden.erase(it);
            return;
        }
    }
}

void FfmpegLog::SetThreadListener(Listener listener)
{
    if (listener)
        Install();
    t_listener = std::move(listener);
}
