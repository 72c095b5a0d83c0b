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
    ownMpris_ = std::make_unique<MprisPlayers>();
    mpris_ = ownMpris_.get();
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
    if (scanned_ && now - lastScan_ <= TunebarKeys::kScanIntervalMs)
        return false;
    scanned_ = true;
    lastScan_ = now;

    if (trackedWindow_ != 0)
        ScanTracked();
    else
        ScanForPlayers();

    if (currentTitle_ != shownTitle_) {
        shownTitle_ = currentTitle_;
        emit TextChange(PlayerTitles::DisplayText(currentTitle_, trackedName_));
    }
    return true;
}

void SoundNameShow::ScanTracked()
{
    if (!windows_->IsRunning(trackedName_, trackedPid_)) {
        currentTitle_.clear();
        Forget();
        return;
    }
    const QString title = windows_->WindowText(trackedWindow_, TunebarKeys::kMaxTitleChars);
    if (PlayerTitles::IsSongTitle(trackedName_, title)) {
        trackedTitle_ = title;
        currentTitle_ = title;
    }
}

void SoundNameShow::ScanForPlayers()
{
    QVector<PlayerProcess> processes;
    if (!windows_->FindProcesses(players_, &processes))
        return; // the platform reported it; nothing is scanned and the line stays
    currentTitle_.clear();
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
            currentTitle_ = title;
            trackedPid_ = process.pid;
            trackedWindow_ = window;
            trackedTitle_ = title;
            trackedName_ = process.name;
            break;
        }
    }
    if (trackedWindow_ == 0 && mpris_)
        currentTitle_ = mpris_->PlayingTitle(); // shown as it is: no player name, no decoration
}

void SoundNameShow::Forget()
{
    trackedPid_ = 0;
    trackedWindow_ = 0;
    trackedTitle_.clear();
    trackedName_.clear();
}
