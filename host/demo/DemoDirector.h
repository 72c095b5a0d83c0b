#pragma once

#include "DemoModerator.h"
#include "DemoOverlays.h"
#include "DemoSnapshots.h"
#include "DemoSongs.h"
#include "DemoSummary.h"
#include "VoteDialogDriver.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <memory>

class DemoWindow;
class HostApp;
class SceneItem;

/// Plays a live room on the host (velmar_host --demo), as a streamer would: builds the scene of
/// every overlay plug-in, signs in and starts the chat, starts the vote through the vote
/// plug-in's dialog once the chat is up and announces it, follows the vote in the same dialog and
/// announces the winner when it ends, while the moderator bans senders of spam. With a window the
/// canvas is shown beside the chat; without one it runs for a fixed time and writes snapshots. At
/// the end (duration, window closed, Ctrl-C or SIGTERM) it prints the summary.
class DemoDirector : public QObject {
    Q_OBJECT
public:
    /// `started` runs since the program started (for the first-frame time).
    DemoDirector(HostApp& app, const QElapsedTimer& started, QObject* parent = nullptr);
    ~DemoDirector() override;

    /// Plays until the end; returns the exit code (0, or 1 when the sign-in failed).
    int Run();
    const DemoSummary& Summary() const { return summary_; }

private slots:
    void SignIn();
    void HandleChatStatus(int status);
    void StartVote();
    void WatchVote();
    void HandleVoteEnded(const VoteReading& final);
    void HandleFrame(qint64 frame);
    void Finish();

private:
    void ShowWindow();
    void Notice(const QString& text);
    QString WinnerLine(const VoteReading& final) const;

    HostApp& app_;
    bool headless_;
    QElapsedTimer clock_;
    QEventLoop loop_;
    DemoSummary summary_;
    DemoModerator moderator_;
    DemoSnapshots snapshots_;
    VoteDialogDriver vote_;
    DemoSongs songs_;
    std::unique_ptr<DemoWindow> window_;
    QList<DemoOverlays::Placed> overlays_;
    SceneItem* voteItem_ = nullptr;
    SceneItem* backdrop_ = nullptr;
    QTimer snapshotTimer_;
    QTimer chatWait_;
    QTimer watchTimer_;
    bool finishing_ = false;
    bool voteStarted_ = false;
    bool peeked_ = false;
    int exitCode_ = 0;
};
