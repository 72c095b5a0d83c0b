/*
 * Checks list entries on helper threads started by the constructor: each helper claims the next
 * index from the shared atomic counter, stores its answer under the mutex and wakes every waiter
 * on the condition variable. IsCurrent blocks until its own entry's answer is stored.
 */
#include "PatchCheck.h"

#include <QThread>

#include <algorithm>

PatchCheck::PatchCheck(const QList<PatchEntry>& entries, const QString& folder, int threads)
    : entries_(entries)
    , folder_(folder)
    , results_(size_t(entries.size()), -1)
{
    if (threads <= 0)
        threads = std::min(4, std::max(1, QThread::idealThreadCount()));
    // There are never more threads than entries, so an empty list starts none.
    threads = std::min(threads, entries_.size());
    threads_.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { Work(); });
}

PatchCheck::~PatchCheck()
{
    // Helpers read stop_ only before claiming an entry, so a check already under way finishes
    // before join returns.
    stop_ = true;
    for (std::thread& t : threads_)
        t.join();
}

void PatchCheck::Work()
{
    for (;;) {
        const int i = next_++;
        if (i >= entries_.size() || stop_)
            return;
        const PatchEntry& entry = entries_.at(i);
        const bool current = PatchFiles::IsCurrent(entry, folder_ + entry.name);
        std::lock_guard<std::mutex> guard(lock_);
        results_[size_t(i)] = current ? 1 : 0;
        ready_.notify_all();
    }
}

bool PatchCheck::IsCurrent(int index)
{
    std::unique_lock<std::mutex> guard(lock_);
    ready_.wait(guard, [this, index] { return results_[size_t(index)] >= 0; });
    return results_[size_t(index)] == 1;
}
