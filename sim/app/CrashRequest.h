#pragma once

#include <functional>

/// Lets another process of the same user ask the simulator to crash its chat service: on POSIX
/// that is SIGUSR1 (the demo's soak run sends it). `crash` runs on the GUI thread, from the event
/// loop, once per request. Call once, after the application object exists. Where the platform has
/// no such signal, requests are never delivered.
void OnCrashRequest(std::function<void()> crash);
/// The same for the live ingest: SIGUSR2 on POSIX.
void OnIngestCrashRequest(std::function<void()> crash);
