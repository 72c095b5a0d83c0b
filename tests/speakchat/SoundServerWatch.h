#pragma once

// The clients that connect to the test's private sound server, read from the server's own event
// stream (`pactl subscribe`), so that a client connecting and leaving at once is counted too.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace SpeakchatTest {

/// Watches the PulseAudio server PULSE_SERVER names. Marks cut the server's event stream into
/// stretches: each mark is a module the watch loads (an event nothing else makes), and once the
/// server reports it, everything that happened before it has been reported too.
class SoundServerWatch {
public:
    SoundServerWatch() = default;
    ~SoundServerWatch();
    SoundServerWatch(const SoundServerWatch&) = delete;
    SoundServerWatch& operator=(const SoundServerWatch&) = delete;

    /// Subscribes to the server's events and sets the first mark; false with the reason.
    bool Start(QString* error);
    /// Sets a mark and waits (bounded) until the server reports it; false when it did not.
    bool Mark();
    /// Clients that connected between the last two marks, the marking program's own not counted.
    int ClientsSinceLastMark() const { return clients_; }
    /// The server's events seen so far, for failure messages.
    QString Events() const { return events_.join(QLatin1Char('\n')); }

private:
    /// Reads what the subscription printed until a new module was reported (at most `timeoutMs`).
    bool ReadUntilModule(int timeoutMs);

    QProcess subscriber_;
    QStringList events_;
    int marks_ = 0;
    int modules_seen_ = 0;
    int clients_ = 0;
    int clients_at_mark_ = 0;
    int clients_seen_ = 0;
};

} // namespace SpeakchatTest
