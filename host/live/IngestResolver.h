#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

/// Finds the addresses of an ingest's host name for a push, so that FFmpeg is handed a numeric
/// address and never asks the system resolver itself: getaddrinfo cannot be interrupted, so a
/// resolver that does not answer would hold the push thread, and with it a Stop that waits for
/// that thread on the GUI thread.
///
/// The lookup runs on a detached thread of its own, which shares nothing with the caller but a
/// small reference-counted record. The caller waits for it, and stops waiting as soon as the push
/// is being stopped or its connect deadline has passed; a lookup left behind finishes alone and
/// frees what it holds. Safe from any thread.
class IngestResolver {
public:
    enum class Outcome {
        Resolved, ///< `addresses` holds one or more numeric addresses, in the resolver's order
        Failed,   ///< the name has no address (or the resolver failed); `error` says why
        Stopped,  ///< `stopping` was set first
        TimedOut, ///< the deadline passed first
    };

    /// How often a waiting caller looks at `stopping` and the deadline.
    static constexpr int kPollMs = 10;

    /// Numeric addresses (IPv6 without brackets) of `host`, a name or a literal address (given back
    /// at once, without a lookup). `deadlineNs` is on LivePusher::NowNs's clock, 0 for none.
    static Outcome Resolve(const QString& host, const std::atomic<bool>& stopping, qint64 deadlineNs,
                           QStringList* addresses, QString* error);

    /// Lookups whose thread has not ended yet, those left behind by a stopped push included.
    static int LookupsRunning();
};
