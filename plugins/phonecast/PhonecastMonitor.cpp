/*
 * Keeps the library-wide counts that sources report, in one instance that Instance makes on first
 * use and Release deletes. SoundBytesPlayed adds each tracked source's live reading to what
 * departed readings left behind.
 */
#include "PhonecastMonitor.h"

namespace {
PhonecastMonitor* g_monitor = nullptr;
}

PhonecastMonitor* PhonecastMonitor::Instance()
{
    if (!g_monitor)
        g_monitor = new PhonecastMonitor;
    return g_monitor;
}

void PhonecastMonitor::Release()
{
    delete g_monitor;
    g_monitor = nullptr;
}

qint64 PhonecastMonitor::SoundBytesPlayed() const
{
    qint64 total = played_done_;
    for (const auto& entry : played_)
        total += entry.second();
    return total;
}

void PhonecastMonitor::ReportPicture(const QImage& picture, quint32 timestamp)
{
    ++pictures_;
    emit PictureShown(picture, timestamp);
}

void PhonecastMonitor::ReportSoundWritten(qint64 bytes)
{
    written_ += bytes;
}

void PhonecastMonitor::TrackPlayed(const void* id, std::function<qint64()> played)
{
    // An id already tracked is settled first: its current reading is folded into played_done_, so
    // replacing or removing a callback never loses the bytes it had played.
    for (int i = 0; i < played_.size(); ++i) {
        if (played_[i].first == id) {
            played_done_ += played_[i].second();
            played_.removeAt(i);
            break;
        }
    }
    if (played)
        played_.append({id, std::move(played)});
}
