#include "TunnelTrace.h"

#include "kcpagent.h"

Q_LOGGING_CATEGORY(lcTunnel, "velmar.tunnel", QtWarningMsg)

namespace {

// On the agent's own threads; Qt's message output is thread-safe.
void ToCategory(void*, const char* line)
{
    qCDebug(lcTunnel, "%s", line);
}

} // namespace

namespace TunnelTrace {

void Install()
{
    KcpAgent::SetTraceCallBack(&ToCategory, nullptr);
}

} // namespace TunnelTrace
