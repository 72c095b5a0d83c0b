#include "CrashRequest.h"

// No signal another process could send: the chat service never crashes on request.
void OnCrashRequest(std::function<void()>)
{
}

void OnIngestCrashRequest(std::function<void()>)
{
}
