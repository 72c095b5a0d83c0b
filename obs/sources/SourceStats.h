#pragma once

#include <atomic>
#include <cstdint>

/// What one OBS source of the module did, for tests and benchmarks (read through the source's
/// procedure "velmar_stats", any thread). Written on the GUI thread.
struct SourceStats {
    std::atomic<int64_t> frames_rendered{0}; ///< passes of the frame loop that drew the source
    std::atomic<int64_t> frames_output{0};   ///< pictures handed to OBS (only changed ones)
    std::atomic<int64_t> render_ns{0};       ///< GUI time spent drawing, comparing and handing over
    std::atomic<int64_t> audio_frames{0};    ///< sound frames handed to OBS
    std::atomic<bool> attached{false};       ///< the plug-in's source exists
    std::atomic<bool> refused{false};        ///< a second source of its class: it stays empty
};
