/*
 * Wraps the libobs calls needed elsewhere: logging, OBS's clock, the video frame interval, handing
 * BGRA pictures to an asynchronous source, and reading or writing a source's name and settings. It
 * also publishes a global procedure that reports two host counters. AddHostStats stores the
 * counter pointers in file-scope globals, and HostStats reads them whenever OBS calls the
 * procedure.
 */
#include "ObsGlue.h"

#include <obs.h>
#include <util/platform.h>

#include <algorithm>

namespace ObsGlue {

void Log(LogLevel level, const QString& text)
{
    blog(level == LogLevel::kWarning ? LOG_WARNING : LOG_INFO, "[velmar-obs] %s", qUtf8Printable(text));
}

uint64_t NowNs()
{
    return os_gettime_ns();
}

int FrameIntervalMs()
{
    obs_video_info video{};
    if (!obs_get_video_info(&video) || video.fps_num == 0)
        return 33;
    // Rounds to the nearest millisecond. For example, 30000/1001 fps gives (1001000 + 15000) /
    // 30000 = 33, and 60/1 gives 1030 / 60 = 17. The result is clamped to 1..1000.
    return std::clamp(int((1000ULL * video.fps_den + video.fps_num / 2) / video.fps_num), 1, 1000);
}

void OutputBgra(obs_source_t* source, const unsigned char* pixels, int bytesPerLine, int width, int height)
{
    obs_source_frame frame{};
    frame.data[0] = const_cast<uint8_t*>(pixels);
    frame.linesize[0] = uint32_t(bytesPerLine);
    frame.width = uint32_t(width);
    frame.height = uint32_t(height);
    frame.format = VIDEO_FORMAT_BGRA;
    frame.full_range = true;
    // Stamped at hand-over on the same clock as NowNs.
    frame.timestamp = os_gettime_ns();
    obs_source_output_video(source, &frame);
}

QString SourceName(obs_source_t* source)
{
    return QString::fromUtf8(obs_source_get_name(source));
}

void SetSetting(obs_source_t* source, const char* key, const QByteArray& value)
{
    obs_data_t* settings = obs_source_get_settings(source);
    if (!settings)
        return;
    obs_data_set_string(settings, key, value.constData());
    // Balances the reference that obs_source_get_settings added.
    obs_data_release(settings);
}

namespace {

const std::atomic<int64_t>* g_frames = nullptr;
const std::atomic<int64_t>* g_loop_ns = nullptr;

void HostStats(void*, calldata_t* params)
{
    // Until AddHostStats runs, both figures read 0.
    calldata_set_int(params, "frames", g_frames ? g_frames->load() : 0);
    calldata_set_int(params, "loop_ns", g_loop_ns ? g_loop_ns->load() : 0);
}

} // namespace

void AddHostStats(const std::atomic<int64_t>* frames, const std::atomic<int64_t>* loop_ns)
{
    const bool first = !g_frames;
    g_frames = frames;
    g_loop_ns = loop_ns;
    // The procedure is added only on the first call. Later calls only swap the pointers that
    // HostStats reads, so nothing is registered twice.
    if (first)
        proc_handler_add(obs_get_proc_handler(), "void velmar_host_stats(out int frames, out int loop_ns)", HostStats,
            nullptr);
}

} // namespace ObsGlue
