#pragma once

#include <QString>

struct ImageSourceClass;

/// Registers one OBS source type per source class the plug-ins registered with the scene API:
/// id "velmar_<class name>", its display name, an asynchronous picture when the class draws
/// (OBS_SOURCE_ASYNC_VIDEO) and a sound with its own fader when it plays (OBS_SOURCE_AUDIO), never
/// duplicated (OBS_SOURCE_DO_NOT_DUPLICATE: a copy would be a second instance of the plug-in's
/// source, which most classes refuse). Called once, while OBS loads the module.
namespace ObsSourceTypes {

/// The OBS source type id of a class.
QString TypeId(const QString& className);
/// Registers the class; false (logged) when OBS refused it.
bool Register(const ImageSourceClass& cls);
/// The properties' button that opens the plug-in's settings dialog.
constexpr const char* kSettingsButton = "velmar_settings";
/// The properties' only entry of a refused source (SourceBridge::Refuse): why it stays empty.
constexpr const char* kRefusedText = "velmar_refused";
/// The source's procedure giving its figures (SourceStats) to tests and benchmarks:
/// "void velmar_stats(out int frames_rendered, out int frames_output, out int render_ns,
///  out int audio_frames, out bool attached, out bool refused)".
constexpr const char* kStatsProcedure = "velmar_stats";

} // namespace ObsSourceTypes
