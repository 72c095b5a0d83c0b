#pragma once

#include "PlayerWindows.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class MprisPlayers;

/// Finds the song a desktop music player is playing, at most once a second, and announces the
/// line to show when it changes. A supported player's window is looked for first (the players'
/// list order and title rules of PlayerTitles); once one is found only that window is re-read
/// until its process ends. Without a player window, a playing MPRIS player gives "artist - title".
/// Owned by its source; GUI thread only.
class SoundNameShow : public QObject {
    Q_OBJECT
    /// Scans run so far (readable through the source's child object, where the class is hidden).
    Q_PROPERTY(int scans READ Scans)
public:
    /// Uses this platform's window source and the session bus's MPRIS players.
    explicit SoundNameShow(QObject* parent = nullptr);
    /// `windows` is owned; `mpris` (may be null) is not, and must outlive the scanner.
    SoundNameShow(std::unique_ptr<PlayerWindows> windows, MprisPlayers* mpris, QObject* parent = nullptr);
    ~SoundNameShow() override;

    void SetPlayers(const QStringList& players) { players_ = players; }
    const QStringList& Players() const { return players_; }
    void SetRunning(bool running) { running_ = running; }
    bool IsRunning() const { return running_; }

    /// Replaces the millisecond tick count (a monotonic clock by default); for tests.
    void SetClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

    /// Runs a scan when the tick count advanced by more than 999 ms since the last one and the
    /// scanner is running; true when it did.
    bool Scan();
    int Scans() const { return scans_; }

    /// The song title found by the last scan (empty when none) and the tracked player.
    QString CurrentTitle() const { return current_title_; }
    QString TrackedProcessName() const { return tracked_name_; }
    bool IsTracking() const { return tracked_window_ != 0; }

signals:
    /// The line to show changed (only when the song title changed).
    void TextChange(QString text);

private:
    void ScanTracked();
    void ScanForPlayers();
    void Forget();

    std::unique_ptr<PlayerWindows> windows_;
    std::unique_ptr<MprisPlayers> own_mpris_;
    MprisPlayers* mpris_ = nullptr;
    std::function<qint64()> clock_;
    QStringList players_;
    bool running_ = false;
    bool scanned_ = false; ///< a scan ran before: last_scan_ holds its tick count
    qint64 last_scan_ = 0;
    int scans_ = 0;

    // The tracked player: its window once one passed the title rules.
    quint32 tracked_pid_ = 0;
    PlayerWindowId tracked_window_ = 0;
    QString tracked_title_;
    QString tracked_name_;

    // Per scanner rather than process-wide: a source made after another one went away still shows
    // the song that plays (the old source's last line is not this one's).
    QString current_title_;
    QString shown_title_;
};
