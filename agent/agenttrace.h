#pragma once
// The agent's diagnostic lines: a connection accepted on the local port, a session's close
// handshake. They are traces, not messages for the person at the program, so they go nowhere
// unless the program using the library installs a trace function (KcpAgent::SetTraceCallBack); a
// Qt host hands them to a logging category that can be switched on.

namespace AgentTrace
{

/// Receives one line, without a line end, on whichever thread wrote it (the agent's worker or
/// cleaner). It must return quickly and must not install another trace function.
using Function = void (*)(void *user, const char *line);

/// Installs `function` with its `user` pointer; null turns the lines off (the default). Any thread;
/// a line written meanwhile goes to the old function or the new one, never to a mix.
void Set(Function function, void *user);

/// Formats a line printf-style and hands it to the trace function, dropping one trailing line end
/// ("\n" or "\r\n"). Does nothing (not even the formatting) while none is installed. Lines longer
/// than 511 bytes are cut.
void Write(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace AgentTrace
