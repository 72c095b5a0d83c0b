#pragma once

#include <QString>
#include <QtGlobal>

/// The tunnel's round trip and loss, read from the statistics line its agent reports every five
/// seconds of a session (KcpAgent::SetRunInfoCallBack):
///
///   ...;SD:<first sends>,<resends after time-out>,<fast resends>;...;RTO:<ms>;...
///
/// The round trip is the agent's retransmission time-out, the smoothed round trip plus four times
/// its variation: it follows the real round trip from above and is what decides how soon a lost
/// segment goes again. Loss is the share of segments sent again among all sent since the line
/// before. Lines without these fields (the agent's closing line) are ignored. Pure.
class TunnelFigures {
public:
    /// Reads one line; true with the figures set when it held them. The first line of a session
    /// gives the loss since the session began.
    bool Add(const QString& line, double* rttMs, double* lossPercent);
    void Reset() { sent_ = resent_ = 0; }

private:
    quint64 sent_ = 0;
    quint64 resent_ = 0;
};
