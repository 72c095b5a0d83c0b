#pragma once

#include <QList>
#include <QString>
#include <QVector>

/// One fault of a schedule: what goes wrong, when (from the schedule's start) and for how long.
struct SimFault {
    enum class Kind {
        ChatDrop,      ///< every chat server dies and comes back after `forMs`
        ChatRefuse,    ///< the chat servers answer logins with an error for `forMs`
        ApiError,      ///< the web API answers every call with HTTP `amount` (default 503)
        ApiSlow,       ///< the web API answers every call `amount` ms late (default 3000)
        ApiSignedOut,  ///< the session token expires; over once the streamer signs in again
        IngestCrash,   ///< the live ingest dies and listens again after `forMs`
        IngestRefuse,  ///< the live ingest refuses every publish for `forMs`
        TunnelLoss,    ///< the tunnel's UDP path loses a share `amount` of datagrams (default 0.3)
        TunnelOutage,  ///< the tunnel's UDP path carries nothing
        PhoneDrop,     ///< the stand-in phone stops pushing and starts again after `forMs`
        SoundRestart,  ///< the private sound server is killed and started again after `forMs`
    };
    Kind kind = Kind::ChatDrop;
    qint64 atMs = 0;
    qint64 forMs = 0;
    double amount = 0; ///< the kind's figure (see Kind); 0 before Parse filled in the default
};

/// The fault schedule velmar_sim and SimPlatform's tests play: text, one fault a line,
///
///     # when      kind           how long  [figure]
///     1m30s       chat-drop      10s
///     5m          api-slow       60s       3000
///     8m          tunnel-loss    45s       0.25
///     12m         api-signed-out
///
/// Times and lengths are seconds ("90", "1.5"), or numbers with units run together ("1h2m3s",
/// "500ms"). '#' starts a comment. The same line form is what velmar_sim's --fault takes.
namespace SimFaultPlan {

/// The kind's name in schedules and reports ("chat-drop", ...).
QString Name(SimFault::Kind kind);
bool KindOf(const QString& name, SimFault::Kind* kind);
QList<SimFault::Kind> AllKinds();
/// "90", "1.5", "1m30s", "500ms" -> milliseconds; false for anything else or a negative time.
bool ParseDuration(const QString& text, qint64* ms);
/// One line; false with `error` (in words, naming the line's text) when it is not a fault.
/// An empty or comment-only line is true with `*empty` set.
bool ParseLine(const QString& line, SimFault* fault, bool* empty, QString* error);
/// A whole schedule, sorted by start; false with `error` naming the first bad line's number.
bool Parse(const QString& text, QVector<SimFault>* faults, QString* error);
/// Reads and parses a schedule file.
bool Load(const QString& path, QVector<SimFault>* faults, QString* error);

} // namespace SimFaultPlan
