#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTunnel)

/// The tunnel agent (KcpAgent, plain C++ without Qt) writes its diagnostic lines, a connection
/// accepted and a session's close handshake, through a trace function of its own. A host hands
/// them to the logging category "velmar.tunnel" at debug level: silent unless switched on
/// (QT_LOGGING_RULES="velmar.tunnel.debug=true").
namespace TunnelTrace {

/// Installs the agent's trace function; any number of calls, any time before or while agents run.
void Install();

} // namespace TunnelTrace
