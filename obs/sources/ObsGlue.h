#pragma once

// The few libobs calls made from files that also use the kit's scene API. The two cannot meet in
// one file (both name colour formats GS_RGBA, GS_BGRA, ...), so these wrappers keep libobs' headers
// to ObsGlue.cpp.

#include <QString>

#include <atomic>
#include <cstdint>

struct obs_source;
typedef struct obs_source obs_source_t;

namespace ObsGlue {

enum class LogLevel { kInfo, kWarning };
/// A line in OBS's log, prefixed "[velmar-obs] ".
void Log(LogLevel level, const QString& text);
/// OBS's clock (ns), the one frame and sound time stamps are on.
uint64_t NowNs();
/// The interval of OBS's video frames in ms (33 when OBS has no video yet).
int FrameIntervalMs();
/// Hands a BGRA picture (straight alpha) to an asynchronous source; OBS copies it.
void OutputBgra(obs_source_t* source, const unsigned char* pixels, int bytesPerLine, int width, int height);
QString SourceName(obs_source_t* source);
/// Sets a string in the source's own settings object, in place (no update callback): what OBS saves,
/// shows and hands out is then current.
void SetSetting(obs_source_t* source, const char* key, const QByteArray& value);
/// Offers the host's frame-loop figures to tests and benchmarks as OBS's global procedure
/// "velmar_host_stats(out int frames, out int loop_ns)"; the counters must outlive the module.
void AddHostStats(const std::atomic<int64_t>* frames, const std::atomic<int64_t>* loop_ns);

} // namespace ObsGlue
