/*
 * Maps crash requests onto POSIX signals through RunOnSignals: SIGUSR1 runs the chat-service
 * callback and SIGUSR2 the ingest callback.
 */
#include "CrashRequest.h"

#include "SignalPipe.h"

#include <csignal>

void OnCrashRequest(std::function<void()> crash)
{
    // Once installed, later calls keep the first callback; a failed install leaves this false, so
    // the next call tries again.
    static bool installed = false;
    if (!installed)
        installed = RunOnSignals({SIGUSR1}, std::move(crash));
}

void OnIngestCrashRequest(std::function<void()> crash)
{
    static bool installed = false;
    if (!installed)
        installed = RunOnSignals({SIGUSR2}, std::move(crash));
}
