#pragma once

#include "DemoLayoutWatch.h"
#include "DemoModerator.h"
#include "DemoOptions.h"
#include "DemoOverlays.h"
#include "DemoPart.h"
#include "DemoSentTally.h"
#include "DemoSnapshots.h"
#include "DemoSoak.h"
#include "DemoSummary.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <memory>

class DemoWindow;
class HostApp;
class LoginFlow;
class SceneItem;
class ShowWatch;

/// Plays a live room on the host (velmar_demo), as a streamer would: builds the scene of every
/// overlay plug-in, signs in and starts the chat, and once the chat is up lets each overlay's part
/// do its work (the vote's part starts a vote through the plug-in's dialog and announces the
/// winner), while the moderator bans senders of spam. With a window the canvas is shown beside the
/// chat; without one it runs for a fixed time and writes snapshots. At the end (duration, window
/// closed, Finish from a signal) it prints the summary and writes summary.txt and summary.json, and
/// the show's report (report.html, the stream's health charted beside the canvas while it runs).
class DemoDirector : public QObject, public DemoStage {
    Q_OBJECT
public:
    /// `started` runs since the program started (for the first-frame time). `options.outDir`
    /// exists.
    DemoDirector(HostApp& app, const DemoOptions& options, const QElapsedTimer& started, QObject* parent = nullptr);
    ~DemoDirector() override;

    /// Plays until the end; returns the exit code (0, or 1 when the sign-in failed).
    int Run();
    const DemoSummary& Summary() const { return summary_; }

    // DemoStage
    HostScene& Scene() override;
    const PluginLoader& Plugins() const override;
    const DemoOptions& Options() const override { return options_; }
    QSize Canvas() const override;
    bool Headless() const override { return headless_; }
    bool Finishing() const override { return finishing_; }
    DemoModerator& Moderator() override { return moderator_; }
    void Print(const QString& text) override;
    void Snapshot(const QString& name) override { snapshots_.Request(name); }

public slots:
    /// Ends the run the normal way (parts stop, summary written); safe to call more than once.
    void Finish();

private slots:
    void SignIn();
    /// The rest of the sign-in once the platform took it: summary, room title, chat wait.
    void HandleSignedIn();
    void HandleChatStatus(int status);
    void StartParts();
    void HandleFrame(qint64 frame);
    /// Ends the run's loop once no part is stopping any more.
    void QuitWhenPartsStopped();

private:
    void ShowWindow();
    /// With a window: the login window, filled and pressed as a person does, the captcha passed on
    /// the simulated vendor's page when the platform asks for one.
    void SignInThroughWindow();
    void Notice(const QString& text);
    void WriteSummary();
    /// Every part: the host's own (the network check), then the overlays' (table order).
    QList<DemoPart*> Parts() const;

    HostApp& app_;
    DemoOptions options_;
    bool headless_;
    QElapsedTimer clock_;
    QEventLoop loop_;
    DemoSummary summary_;
    DemoModerator moderator_;
    DemoSentTally sent_; ///< what went into the room, whoever sent it (moderator or plug-in)
    DemoSnapshots snapshots_;
    DemoLayoutWatch layout_; ///< every frame checked; the rectangles of every snapshot
    DemoSoak soak_;
    std::unique_ptr<ShowWatch> show_watch_; ///< the show's health (in the window) and its report
    std::unique_ptr<DemoWindow> window_;
    QList<DemoOverlays::Placed> overlays_;
    QList<DemoPart*> host_parts_; ///< parts of the host's own actions, children of this
    SceneItem* backdrop_ = nullptr;
    QObject* vote_monitor_ = nullptr; ///< the vote plug-in's monitor (its library's), nullptr without it
    QTimer snapshot_timer_;
    QTimer chat_wait_;
    LoginFlow* login_flow_ = nullptr; ///< child; with a window only
    QString login_path_;              ///< how the sign-in went, for the summary
    bool finishing_ = false;
    bool parts_started_ = false;
    int exit_code_ = 0;
};
