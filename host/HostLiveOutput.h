#pragma once

#include <memory>

class HostApp;
class LiveOutput;

/// What pushes velmar_host's composed scene and the computer's sound when it goes live.
std::unique_ptr<LiveOutput> CreateHostLiveOutput(HostApp& app);
