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
    frame.timestamp = os_gettime_ns();
    obs_source_output_video(source, &frame);
}

QString SourceName(obs_source_t* source)
{
    return QString::fromUtf8(obs_source_get_name(source));
}

void RemoveSource(obs_source_t* source)
{
    obs_source_remove(source);
}

} // namespace ObsGlue
