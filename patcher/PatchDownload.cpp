/*
 * Fetches one URL on the calling thread by running a local event loop until the reply finishes.
 * Each readyRead drains the reply into the sink or the body, counting bytes against the limit. Two
 * timers run beside it: one ends a transfer that stays silent too long, and one polls the caller's
 * stop request. Whichever cause ends the transfer first sets the result, and the abort that
 * follows ends the loop.
 */
#include "PatchDownload.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

PatchDownload::Result PatchDownload::Get(QNetworkAccessManager* net, const Request& request, QByteArray* body,
                                         QString* error)
{
    if (body)
        body->clear();
    QNetworkRequest req{QUrl(request.url)};
    // Qt follows redirects with this policy, except those that go from https to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = net->get(req);
    // The network layer holds at most this much unread; the rest waits in the socket.
    reply->setReadBufferSize(256 * 1024);

    Result result = Result::Ok;
    qint64 received = 0;
    QEventLoop loop;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(request.silence_ms);
    QTimer poll;
    poll.setInterval(50);

    // Only the first reason is kept, and the abort makes the reply emit finished, which quits the
    // loop.
    const auto stop = [&](Result why) {
        if (result == Result::Ok)
            result = why;
        reply->abort();
    };
    const auto drain = [&] {
        // The timer restarts on every arrival, so it measures the gap between bytes, not the whole
        // download.
        silence.start();
        while (result == Result::Ok && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(64 * 1024);
            received += chunk.size();
            // The chunk that crosses the limit is dropped unseen. With a limit of 100000, the
            // first 65536 bytes are kept; the next chunk brings the count to 131072 and is never
            // passed on.
            if (received > request.max_bytes) {
                *error = QStringLiteral("more than %1 bytes").arg(request.max_bytes);
                stop(Result::TooLarge);
                return;
            }
            if (request.sink) {
                if (!request.sink(chunk)) {
                    *error = QStringLiteral("cannot store what arrived");
                    stop(Result::Failed);
                    return;
                }
            } else if (body) {
                body->append(chunk);
            }
        }
        if (request.progress)
            request.progress(received, reply->header(QNetworkRequest::ContentLengthHeader).isValid()
                                           ? reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
                                           : -1);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(&silence, &QTimer::timeout, &loop, [&] {
        *error = QStringLiteral("no answer for %1 ms").arg(request.silence_ms);
        stop(Result::Failed);
    });
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (request.stopping && request.stopping())
            stop(Result::Stopped);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    silence.start();
    poll.start();
    // A reply that has already finished has already sent finished, so waiting for it then would
    // never end.
    if (!reply->isFinished())
        loop.exec();
    if (result == Result::Ok && reply->bytesAvailable() > 0)
        drain(); // what was still buffered when the reply ended
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // After our own abort the reply reports an error too, but result is no longer Ok, so the first
    // reason stays.
    if (result == Result::Ok && reply->error() != QNetworkReply::NoError) {
        *error = reply->errorString();
        result = (status == 404 || status == 410) ? Result::NotFound : Result::Failed;
    }
    delete reply;
    // The sink may already have taken chunks; only the collected body is emptied.
    if (result != Result::Ok && body)
        body->clear();
    return result;
}
