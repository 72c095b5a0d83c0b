#include "agenttrace.h"

#include "osthread.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

struct Sink
{
    OSMutex lock;
    AgentTrace::Function function = nullptr;
    void *user = nullptr;
};

// Made on first use and never destroyed: the cleaner thread may still write a line while the
// process's static objects are being torn down.
Sink &TheSink()
{
    static Sink *sink = new Sink;
    return *sink;
}

}  // namespace

namespace AgentTrace
{

void Set(Function function, void *user)
{
    Sink &sink = TheSink();
    OSMutexLocker locker(sink.lock);
    sink.function = function;
    sink.user = user;
}

void Write(const char *format, ...)
{
    Sink &sink = TheSink();
    // Held while the function runs, so that Set never returns while the old function is still
    // being called (its user pointer may be about to go).
    OSMutexLocker locker(sink.lock);
    if (!sink.function)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0)
        return;
    size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n')
        line[--length] = '\0';
    if (length > 0 && line[length - 1] == '\r')
        line[--length] = '\0';
    sink.function(sink.user, line);
}

}  // namespace AgentTrace
