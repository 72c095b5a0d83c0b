#include "SoundNameShow.h"

#include "MprisPlayers.h"
#include "PlayerTitles.h"
#include "TunebarKeys.h"

#include <QElapsedTimer>

namespace {

qint64 MonotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

SoundNameShow::SoundNameShow(QObject* parent)
    : SoundNameShow(PlayerWindows::Create(), nullptr, parent)
{
    own_mpris_ = std::make_unique<MprisPlayers>();
    mpris_ = own_mpris_.get();
}

SoundNameShow::SoundNameShow(std::unique_ptr<PlayerWindows> windows, MprisPlayers* mpris, QObject* parent)
    : QObject(parent)
    , windows_(std::move(windows))
    , mpris_(mpris)
    , clock_(MonotonicMs)
{
}

SoundNameShow::~SoundNameShow() = default;

bool SoundNameShow::Scan()
{
    if (!running_)
        return false;
    const qint64 now = clock_();
    if (scanned_ && now - last_scan_ <= TunebarKeys::kScanIntervalMs)
        return false;
    scanned_ = true;
    last_scan_ = now;
    ++scans_;

    if (tracked_window_ != 0)
        ScanTracked();
    else
        ScanForPlayers();

    if (current_title_ != shown_title_) {
        shown_title_ = current_title_;
        emit TextChange(PlayerTitles::DisplayText(current_title_, tracked_name_));
    }
    return true;
}

void SoundNameShow::ScanTracked()
{
    if (!windows_->IsRunning(tracked_name_, tracked_pid_)) {
        current_title_.clear();
        Forget();
        return;
    }
    const QString title = windows_->WindowText(tracked_window_, TunebarKeys::kMaxTitleChars);
    if (PlayerTitles::IsSongTitle(tracked_name_, title)) {
        tracked_title_ = title;
        current_title_ = title;
    }
}

void SoundNameShow::ScanForPlayers()
{
    QVector<PlayerProcess> processes;
    if (!windows_->FindProcesses(players_, &processes))
        return; // the platform reported it; nothing is scanned and the line stays
    current_title_.clear();
    Forget();
    // Every matching process is looked at: a later one with a song window replaces an earlier one.
    // Titles are read in one go (one round trip to an X server); the rules then go through them in
    // enumeration order exactly as if each were read in turn.
    QVector<PlayerWindowId> all;
    for (const PlayerProcess& process : qAsConst(processes))
        all += process.windows;
    const QStringList titles = windows_->WindowTexts(all, TunebarKeys::kMaxTitleChars);
    int next = 0;
    for (const PlayerProcess& process : qAsConst(processes)) {
        const int first = next;
        next += process.windows.size();
        for (int i = 0; i < process.windows.size(); ++i) {
            const PlayerWindowId window = process.windows[i];
            const QString title = titles.value(first + i);
            if (!PlayerTitles::IsSongTitle(process.name, title))
                continue;
            current_title_ = title;
            tracked_pid_ = process.pid;
            tracked_window_ = window;
            tracked_title_ = title;
            tracked_name_ = process.name;
            break;
        }
    }
    if (tracked_window_ == 0 && mpris_)
        current_title_ = mpris_->PlayingTitle(); // shown as it is: no player name, no decoration
}

void SoundNameShow::Forget()
{
    tracked_pid_ = 0;
    tracked_window_ = 0;
    tracked_title_.clear();
    tracked_name_.clear();
}
