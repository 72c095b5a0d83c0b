/*
 * Turns cumulative agent counters into per-line loss and reads the round trip.
 */
#include "TunnelFigures.h"

#include <QRegularExpression>

bool TunnelFigures::Add(const QString& line, double* rttMs, double* lossPercent)
{
    // Each field must start the line or follow ';', and must end with ';'.
    static const QRegularExpression sends(QStringLiteral("(?:^|;)SD:(\\d+),(\\d+),(\\d+);"));
    static const QRegularExpression rto(QStringLiteral("(?:^|;)RTO:(\\d+);"));
    const QRegularExpressionMatch sd = sends.match(line);
    const QRegularExpressionMatch rt = rto.match(line);
    if (!sd.hasMatch() || !rt.hasMatch())
        return false;
    const quint64 sent = sd.captured(1).toULongLong();
    const quint64 resent = sd.captured(2).toULongLong() + sd.captured(3).toULongLong();
    // Counters of a new session start from zero again.
    const bool restarted = sent < sent_ || resent < resent_;
    const quint64 dSent = restarted ? sent : sent - sent_;
    const quint64 dResent = restarted ? resent : resent - resent_;
    sent_ = sent;
    resent_ = resent;
    *rttMs = rt.captured(1).toDouble();
    *lossPercent = dSent + dResent > 0 ? double(dResent) * 100.0 / double(dSent + dResent) : 0.0;
    return true;
}
