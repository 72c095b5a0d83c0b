#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QNetworkAccessManager;

// Downloads for the update worker that never take more bytes than they may: a server (or whoever
// sits between it and the streamer) that sends without end is cut off at the limit, and nothing
// beyond it is kept. Runs on the calling thread, which must own `net` (the worker's own engine) and
// may wait: the worker's thread, never a window's.
namespace PatchDownload {

enum class Result {
    Ok,
    NotFound, ///< the server answered 404 or 410
    Failed,   ///< no answer, a network error or another HTTP error
    TooLarge, ///< more than the limit arrived; the transfer was aborted
    Stopped,  ///< `stopping` said so
};

struct Request {
    QString url;
    qint64 max_bytes = 0;  ///< the most the body may hold
    int silence_ms = 10000; ///< time-out: this long without any byte ends the download
    std::function<bool()> stopping;                        ///< polled; true aborts
    std::function<bool(const QByteArray& chunk)> sink;      ///< takes each piece; false aborts (Failed)
    std::function<void(qint64 received, qint64 total)> progress; ///< total -1 when unknown
};

/// Fetches `request.url`. Without a sink the body is collected into `body`.
Result Get(QNetworkAccessManager* net, const Request& request, QByteArray* body, QString* error);

} // namespace PatchDownload
