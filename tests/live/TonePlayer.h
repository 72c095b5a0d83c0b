#pragma once

// Plays a sine into the sound server's default sink (libpulse-simple) on a thread of its own until
// destroyed: what the streamer's computer would be playing.

#include <QString>

#include <atomic>
#include <thread>

class TonePlayer {
public:
    TonePlayer(double hz, double amplitude);
    ~TonePlayer();
    /// Empty while it plays; why it could not otherwise.
    QString Error() const;

private:
    const double hz_;
    const double amplitude_;
    std::atomic<bool> stopping_{false};
    QString error_;
    std::thread thread_;
};
