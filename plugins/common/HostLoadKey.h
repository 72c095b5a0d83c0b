#pragma once

// The one value the host and the overlay plug-ins agree on beyond the names of the exports. Header
// only, with no includes, so that a host or a loader links target velmar_host_load_key and nothing
// of the plug-in frame.

/// Value the host passes to LoadPluginEx to ask for the extended registration form.
constexpr int kVelmarHostLoadKey = 0x8888;
