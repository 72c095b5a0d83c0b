#pragma once

#include "PatchFiles.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

/// Runs the current-file check (PatchFiles::IsCurrent at folder + name) over a file list on helper
/// threads that work ahead of the caller, and hands the answers back in list order. Hashing is what
/// the check spends its time on, and it spreads over the machine's cores this way, while the caller
/// still walks the list one entry at a time (and reports its progress as it goes).
class PatchCheck {
public:
    /// Starts checking at once. `threads` 0 picks the number of cores (at most 4).
    PatchCheck(const QList<PatchEntry>& entries, const QString& folder, int threads = 0);
    /// Lets the helpers finish the file they are on, then joins them.
    ~PatchCheck();
    PatchCheck(const PatchCheck&) = delete;
    PatchCheck& operator=(const PatchCheck&) = delete;

    /// Whether entry `index` is current; waits until it has been checked.
    bool IsCurrent(int index);

private:
    void Work();

    const QList<PatchEntry> entries_;
    const QString folder_;
    std::atomic<int> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable ready_;
    std::vector<signed char> results_; ///< -1 while unchecked, else 0 or 1 (guarded by lock_)
    std::vector<std::thread> threads_;
};
