#pragma once
// KcpAgent: makes one remote TCP service reachable on this computer through a KCP tunnel.
//
//   KcpAgent agent("rtmp://203.0.113.5:1940/live/x", 0, 0, 10, nullptr, 0);
//   if (agent.GetLastError() == 0)
//       publishTo(agent.GetListenUrl());   // "rtmp://127.0.0.1:10000/live/x"
//
// The local port listens on 127.0.0.1 only. Each connection accepted there is carried over one
// KCP session on UDP to the remote host and port; one connection at a time.

#include "Udplane_export.h"

#include <memory>

class RDPagent;

class UDPLANE_EXPORT KcpAgent
{
public:
    /// serverUrl: remote service; flagA, flagB: 0 or 1 (no other effect); timeoutSeconds: > 2,
    /// idle time after which a session ends; greeting: bytes sent first on every session
    /// (may be null with length 0). Starts at once; read the outcome with GetLastError().
    KcpAgent(const char *serverUrl, int flagA, int flagB, int timeoutSeconds, const char *greeting,
             int greetingLength);
    KcpAgent(const KcpAgent &other);
    KcpAgent &operator=(const KcpAgent &other);
    /// Stops the engine (when no other copy shares it): at most about 600 ms.
    ~KcpAgent();

    /// 0 after a good start; 4 bad URL; 5 no listening port; 6 the local URL would be longer than
    /// 511 characters; -2001/-2002 bad flag; -2003 no URL or time-out of 2 s or less.
    int GetLastError();
    /// Null when there is no engine; empty before a good start; else "scheme://127.0.0.1:port/rest".
    const char *GetListenUrl();
    const char *GetRDPVersion();
    /// Called every second while a session runs, on the agent's worker thread, with the mean
    /// bytes per second acknowledged by the server and received from it over the last 5 s.
    void SetSpeedCallBack(void (*callback)(void *, double, double), void *user);
    /// Receives the statistics line every 5 s of a session (worker thread) and the Destroy line
    /// when the agent stops (destroying thread).
    void SetRunInfoCallBack(void (*callback)(void *, const char *), void *user);
    /// The diagnostic lines of every agent of the process (a connection accepted, a session's close
    /// handshake), one line without its line end per call, on the agent's own threads; none are
    /// written until a callback is set, and a null callback turns them off again. The callback
    /// must return quickly and must not call this function.
    static void SetTraceCallBack(void (*callback)(void *, const char *), void *user);

private:
    void Release();

    std::shared_ptr<RDPagent> engine_;
    int error_ = 1;
};
