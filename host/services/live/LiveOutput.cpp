#include "LiveOutput.h"

LiveOutput::LiveOutput(QObject* parent)
    : QObject(parent)
{
    // Outputs report from their own threads through queued calls; listeners may queue too.
    qRegisterMetaType<LiveOutput::Fault>("LiveOutput::Fault");
    qRegisterMetaType<LiveOutputStats>("LiveOutputStats");
}

LiveOutput::~LiveOutput() = default;

QString LiveOutput::MaskedUrl(const QString& url)
{
    const QString mask = QStringLiteral("****");
    QString rest = url;
    const int query = rest.indexOf(QLatin1Char('?'));
    const bool hadQuery = query >= 0;
    if (hadQuery)
        rest.truncate(query);
    // The key is the last segment after the authority; an address without a path has none.
    const int scheme = rest.indexOf(QStringLiteral("://"));
    const int pathStart = rest.indexOf(QLatin1Char('/'), scheme >= 0 ? scheme + 3 : 0);
    if (pathStart >= 0) {
        int slash = rest.lastIndexOf(QLatin1Char('/'));
        while (slash > pathStart && slash == rest.size() - 1) // "…/live/key/" hides "key"
            slash = rest.lastIndexOf(QLatin1Char('/'), slash - 1);
        if (slash >= pathStart && slash + 1 < rest.size()) {
            const bool trailing = rest.endsWith(QLatin1Char('/'));
            rest = rest.left(slash + 1) + mask + (trailing ? QStringLiteral("/") : QString());
        }
    }
    if (hadQuery)
        rest += QLatin1Char('?') + mask;
    return rest;
}

QString LiveOutput::FaultName(Fault kind)
{
    switch (kind) {
    case Refused:
        return QStringLiteral("refused");
    case Unreachable:
        return QStringLiteral("unreachable");
    case Dropped:
        return QStringLiteral("dropped");
    case Other:
        break;
    }
    return QStringLiteral("other");
}
