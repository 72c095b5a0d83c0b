#pragma once

#include "TestEnvironment.h"

namespace HostTest {

/// Private settings and log; the working folder becomes the program folder, where the plug-ins'
/// "./plugins/<name>/" files lie.
inline void InitEnvironment()
{
    VelmarTest::UsePrivateEnvironment();
    VelmarTest::EnterBinDir();
}

using VelmarTest::LogText;
using VelmarTest::PluginDir;

} // namespace HostTest
