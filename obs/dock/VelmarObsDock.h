#pragma once

class PluginLoader;

/// The Velmar dock in OBS Studio's main window (sign-in, room, chat, network check, going live).
/// The module calls Install from obs_module_load and Remove from obs_module_unload, both on OBS's
/// GUI thread.
namespace VelmarObsDock {

/// Adds the dock to OBS's main window and listens to the frontend's events. Does nothing a second
/// time, or without OBS's main window (libobs loaded without the frontend, as in tests). The show
/// report follows the votes and speech of `plugins` (kept by the caller while the dock lives; null:
/// chat, gifts and the stream only).
void Install(const PluginLoader* plugins);
/// Lets go of the dock's frontend hooks; the dock itself belongs to OBS's main window.
void Remove();

} // namespace VelmarObsDock
