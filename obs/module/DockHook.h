#pragma once

// The Velmar dock (sign-in, going live) is built into the module when obs/dock is in the tree; its
// folder's CMakeLists.txt puts VelmarObsDock.h on the include path. Without it the module has no
// dock and these do nothing.
#if __has_include("VelmarObsDock.h")
#include "VelmarObsDock.h"
#else
class PluginLoader;
namespace VelmarObsDock {
inline void Install(const PluginLoader*) {}
inline void Remove() {}
} // namespace VelmarObsDock
#endif
