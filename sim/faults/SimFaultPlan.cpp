/*
 * Turns fault schedule text into a sorted list of SimFault values, driven by one table of kinds
 * that gives each kind's name, whether it needs a length, and its default and accepted figure.
 * Load reads a file and hands its text to Parse, which runs ParseLine on each line. ParseLine uses
 * ParseDuration for the time and the length, and the table for the kind and the figure. Name,
 * KindOf and AllKinds read the same table, so a kind added there is known to all of them at once.
 */
#include "SimFaultPlan.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace {

// One row per kind. A maxAmount of zero or less marks a kind that takes no figure at all, and
// ParseLine rejects any figure given for it.
struct KindEntry {
    SimFault::Kind kind;
    const char* name;
    bool timed;        ///< needs a length
    double amount;     ///< default figure
    double minAmount;  ///< accepted figures
    double maxAmount;
};

// The order here is the order AllKinds returns and the order of names listed in the unknown-kind
// error.
const KindEntry kKinds[] = {
    {SimFault::Kind::ChatDrop, "chat-drop", true, 0, 0, 0},
    {SimFault::Kind::ChatRefuse, "chat-refuse", true, 0, 0, 0},
    {SimFault::Kind::ApiError, "api-error", true, 503, 400, 599},
    {SimFault::Kind::ApiSlow, "api-slow", true, 3000, 1, 120000},
    {SimFault::Kind::ApiSignedOut, "api-signed-out", false, 0, 0, 0},
    {SimFault::Kind::IngestCrash, "ingest-crash", true, 0, 0, 0},
    {SimFault::Kind::IngestRefuse, "ingest-refuse", true, 0, 0, 0},
    {SimFault::Kind::TunnelLoss, "tunnel-loss", true, 0.3, 0.001, 1},
    {SimFault::Kind::TunnelOutage, "tunnel-outage", true, 0, 0, 0},
    {SimFault::Kind::PhoneDrop, "phone-drop", true, 0, 0, 0},
    {SimFault::Kind::SoundRestart, "sound-restart", true, 0, 0, 0},
};

// Linear search; nullptr for a kind missing from the table, which Name turns into an empty string.
const KindEntry* EntryOf(SimFault::Kind kind)
{
    for (const KindEntry& entry : kKinds) {
        if (entry.kind == kind)
            return &entry;
    }
    return nullptr;
}

} // namespace

namespace SimFaultPlan {

QString Name(SimFault::Kind kind)
{
    const KindEntry* entry = EntryOf(kind);
    return entry ? QLatin1String(entry->name) : QString();
}

bool KindOf(const QString& name, SimFault::Kind* kind)
{
    for (const KindEntry& entry : kKinds) {
        if (name == QLatin1String(entry.name)) {
            *kind = entry.kind;
            return true;
        }
    }
    return false;
}

QList<SimFault::Kind> AllKinds()
{
    QList<SimFault::Kind> kinds;
    for (const KindEntry& entry : kKinds)
        kinds << entry.kind;
    return kinds;
}

// A bare number is seconds: "1.5" gives 1500. Otherwise the text must be a run of number-and-unit
// parts with nothing between them: "1m30s" gives 60000 + 30000 = 90000.
bool ParseDuration(const QString& text, qint64* ms)
{
    static const QRegularExpression plain(QStringLiteral("^\\d+(\\.\\d+)?$"));
    // ms is tried before m in the alternation, so "500ms" reads as 500 milliseconds rather than
    // 500 minutes followed by a stray s.
    static const QRegularExpression part(QStringLiteral("(\\d+(?:\\.\\d+)?)(ms|h|m|s)"));
    if (plain.match(text).hasMatch()) {
        *ms = qint64(text.toDouble() * 1000 + 0.5);
        return true;
    }
    double total = 0;
    int at = 0;
    auto parts = part.globalMatch(text);
    while (parts.hasNext()) {
        const QRegularExpressionMatch m = parts.next();
        // A gap or foreign character before this part, as in "1m x30s", makes the whole text
        // invalid.
        if (m.capturedStart() != at)
            return false;
        at = m.capturedEnd();
        const double value = m.captured(1).toDouble();
        const QString unit = m.captured(2);
        total += value * (unit == QLatin1String("h") ? 3600000.0
                          : unit == QLatin1String("m") ? 60000.0
                          : unit == QLatin1String("s") ? 1000.0
                                                       : 1.0);
    }
    // at stays 0 when nothing matched (an empty or unit-less word) and falls short of the end when
    // text trails the last part. Both are rejected, and *ms is left untouched on every failure.
    if (at == 0 || at != text.size())
        return false;
    *ms = qint64(total + 0.5);
    return true;
}

bool ParseLine(const QString& line, SimFault* fault, bool* empty, QString* error)
{
    // Everything from the first '#' on is comment; trimming also drops a '\r' left by Windows line
    // ends.
    const QString text = line.section(QLatin1Char('#'), 0, 0).trimmed();
    *empty = text.isEmpty();
    if (*empty)
        return true;
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")));
    SimFault parsed;
    if (words.size() < 2 || !ParseDuration(words[0], &parsed.atMs)) {
        *error = QStringLiteral("\"%1\" is not \"<when> <kind> [<how long>] [<figure>]\"").arg(text);
        return false;
    }
    if (!KindOf(words[1], &parsed.kind)) {
        QStringList names;
        for (const KindEntry& entry : kKinds)
            names << QLatin1String(entry.name);
        *error = QStringLiteral("\"%1\" is no fault kind (one of %2)").arg(words[1], names.join(QStringLiteral(", ")));
        return false;
    }
    const KindEntry* entry = EntryOf(parsed.kind);
    int next = 2;
    // Untimed kinds (api-signed-out) skip the length, so a third word, if any, is read as a
    // figure. A zero length is refused for timed kinds.
    if (entry->timed) {
        if (words.size() <= next || !ParseDuration(words[next], &parsed.forMs) || parsed.forMs <= 0) {
            *error = QStringLiteral("%1 needs how long it lasts, e.g. \"%2 %1 10s\"").arg(words[1], words[0]);
            return false;
        }
        ++next;
    }
    // "8m tunnel-loss 45s" keeps the default 0.3; "8m tunnel-loss 45s 0.25" gives 0.25, while 1.5
    // is outside the 0.001 to 1 range and fails.
    parsed.amount = entry->amount;
    if (words.size() > next) {
        bool ok = false;
        const double amount = words[next].toDouble(&ok);
        if (!ok || entry->maxAmount <= 0 || amount < entry->minAmount || amount > entry->maxAmount) {
            *error = entry->maxAmount <= 0
                         ? QStringLiteral("%1 takes no figure (\"%2\")").arg(words[1], words[next])
                         : QStringLiteral("the figure of %1 must be from %2 to %3, not \"%4\"")
                               .arg(words[1])
                               .arg(entry->minAmount)
                               .arg(entry->maxAmount)
                               .arg(words[next]);
            return false;
        }
        parsed.amount = amount;
        ++next;
    }
    if (words.size() > next) {
        *error = QStringLiteral("\"%1\": more than a fault on one line").arg(text);
        return false;
    }
    *fault = parsed;
    return true;
}

bool Parse(const QString& text, QVector<SimFault>* faults, QString* error)
{
    QVector<SimFault> parsed;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        SimFault fault;
        bool empty = false;
        QString why;
        if (!ParseLine(lines[i], &fault, &empty, &why)) {
            *error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            return false;
        }
        if (!empty)
            parsed << fault;
    }
    // stable_sort keeps faults with the same start in the order their lines appear. *faults is
    // written only when every line parsed.
    std::stable_sort(parsed.begin(), parsed.end(), [](const SimFault& a, const SimFault& b) { return a.atMs < b.atMs; });
    *faults = parsed;
    return true;
}

bool Load(const QString& path, QVector<SimFault>* faults, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the fault schedule %1: %2").arg(path, file.errorString());
        return false;
    }
    QString why;
    if (!Parse(QString::fromUtf8(file.readAll()), faults, &why)) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}

} // namespace SimFaultPlan
