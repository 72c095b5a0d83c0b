/*
 * Resolves an ingest host without letting the system resolver hold the caller. A literal address
 * returns at once; otherwise a detached thread runs IngestLookup::Addresses and publishes its
 * result into a shared Lookup record under its mutex. Meanwhile the caller waits on the record's
 * condition variable in kPollMs slices, checking the stop flag and the deadline between them. The
 * shared_ptr keeps the record alive for whichever side ends last.
 */
#include "IngestResolver.h"

#include "IngestLookup_p.h"
#include "LivePusher.h"

#include <QHostAddress>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Raised before each thread starts and lowered as its last step, so lookups a stopped caller gave
// up on still count.
std::atomic<int> g_running{0};

/// What a lookup thread and its waiter share; the last of them to let go frees it.
struct Lookup {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool ok = false;
    std::vector<std::string> addresses;
    std::string error;
};

} // namespace

IngestResolver::Outcome IngestResolver::Resolve(const QString& host, const std::atomic<bool>& stopping,
                                                qint64 deadlineNs, QStringList* addresses, QString* error)
{
    addresses->clear();
    const QHostAddress literal(host);
    if (!literal.isNull()) {
        *addresses << literal.toString();
        return Outcome::Resolved;
    }
    if (stopping.load())
        return Outcome::Stopped;

    auto lookup = std::make_shared<Lookup>();
    ++g_running;
    std::thread([lookup, name = host.toStdString()] {
        std::vector<std::string> found;
        std::string why;
        const bool ok = IngestLookup::Addresses(name, &found, &why);
        {
            std::lock_guard<std::mutex> guard(lookup->lock);
            lookup->done = true;
            lookup->ok = ok;
            lookup->addresses = std::move(found);
            lookup->error = std::move(why);
        }
        lookup->finished.notify_all();
        --g_running;
    }).detach();

    std::unique_lock<std::mutex> guard(lookup->lock);
    while (!lookup->done) {
        if (stopping.load())
            return Outcome::Stopped;
        if (deadlineNs != 0 && LivePusher::NowNs() > deadlineNs)
            return Outcome::TimedOut;
        // The timed wait bounds how late a stop or a passed deadline is noticed; a notify ends it
        // sooner.
        lookup->finished.wait_for(guard, std::chrono::milliseconds(kPollMs));
    }
    if (!lookup->ok) {
        *error = QString::fromStdString(lookup->error);
        return Outcome::Failed;
    }
    for (const std::string& address : lookup->addresses)
        *addresses << QString::fromStdString(address);
    return Outcome::Resolved;
}

int IngestResolver::LookupsRunning()
{
    return g_running.load();
}
