#pragma once

#include "DemoProcessProbe.h"
#include "DemoSoakFaults.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

/// The soak side of a demo run: how the host and the simulator hold up over a long run at a high
/// chat rate. It samples both processes' memory (RSS) and CPU time every sampleSeconds, keeps the
/// frame times (the longest render, how many took over 50 ms, the longest gap between frames, and
/// for each slow one how long the GUI thread waited for a processor meanwhile, which tells a slow
/// frame from a busy machine), crashes the simulator's chat service chatKills times spread evenly
/// over the run, and counts the chat's logins after each crash. Its summary section is "soak".
///
/// Main thread only; the frame and status calls come from the director.
class DemoSoak : public QObject {
    Q_OBJECT
public:
    struct Options {
        int durationSeconds = 0; ///< the run's length; 0 (until closed): no crashes are scheduled
        int sampleSeconds = 10;
        int chatKills = 0;
        qint64 simulatorPid = 0; ///< 0: no simulator (a real platform), no crashes, its figures unknown
        QString faultLog; ///< the simulator's fault log to follow (velmar_sim --fault-log); empty: none
    };
    /// A frame slower than this (render time, or gap since the previous frame) counts as slow.
    static constexpr double kSlowFrameMs = 50;
    /// The chat system's state once the server took the login.
    static constexpr int kLoggedIn = 3;

    /// A frame slower than kSlowFrameMs, as the summary lists it.
    struct SlowFrame {
        double seconds;
        double renderMs;
        double gapMs;
        double waitedMs; ///< the GUI thread's run-queue wait since the frame before
        double ranMs;    ///< the GUI thread's CPU time since the frame before
    };

    explicit DemoSoak(const Options& options, QObject* parent = nullptr);

    /// The simulator's process id from the platform file it wrote (key "pid"), when that process
    /// is still the simulator; 0 otherwise (a real platform's file, a stale pid).
    static qint64 SimulatorPid(const QString& platformFile);
    /// Memory is measured from after this many seconds on (start-up, first dialogs and the first
    /// minute of chat fill caches that then stay): a sixth of the run, at most a minute.
    static int WarmUpSeconds(int durationSeconds);

    /// Takes the first sample and starts the sampling and the crash schedule.
    void Start();
    /// One rendered frame that took `renderNs` to draw.
    void AddFrame(qint64 renderNs);
    /// The chat system's state changed (VelmarDanmuSystem::StatusChange).
    void HandleChatStatus(int status);
    /// One chat line the host received (VelmarDanmuSystem::ReceiveChatMessage), for the lines lost.
    void HandleChatLine(const QString& content) { faults_.HandleChatLine(content); }
    /// Takes the last sample; no more crashes.
    void Stop();
    /// Who stops and restarts the stand-in phone's push for the phone-drop faults.
    void SetPhoneOwner(DemoSoakFaults::PhoneOwner owner) { faults_.SetPhoneOwner(std::move(owner)); }
    /// How the gift-thanks overlay's thanks and the vote's counts are read, for the fault table.
    void SetCounters(DemoSoakFaults::Counter thanksShown, DemoSoakFaults::Counter votesCounted)
    {
        faults_.SetCounters(std::move(thanksShown), std::move(votesCounted));
    }
    /// One gift message the host received (VelmarDanmuSystem::ReceiveGiftMessage).
    void HandleGift() { faults_.HandleGift(); }

    int Kills() const { return int(killMs_.size()); }
    int Relogins() const { return int(reloginMs_.size()); }

    QJsonObject Json() const;
    QStringList Lines() const;

public slots:
    /// The chat reader began playing a sentence (its monitor's PlaybackStarted).
    void HandleSpeechPlayed();
    /// The phone plug-in showed a new picture (its monitor's PictureShown).
    void HandlePhonePicture();
    /// The vote plug-in started or ended a vote (its monitor's StateChange).
    void HandleVoteState(bool running) { faults_.HandleVoteState(running); }

private:
    struct Point {
        double seconds;
        qint64 hostKb;
        qint64 simKb;
        double hostCpu;
        double simCpu;
        double load;
        int hostFiles;     ///< open file descriptors of the host (-1 unknown)
        int hostThreads;
        double frameP99Ms; ///< 99th percentile of the render times since the sample before (-1: no frame)
    };
    struct Memory {
        qint64 firstAfterWarmUp = -1;
        qint64 last = -1;
        qint64 max = -1;
        double growthPercent = 0;
    };

    void Sample();
    void Crash();
    Memory MemoryOf(qint64 Point::*field) const;
    /// The same for a count (files, threads), as growth over the run after the warm-up.
    Memory CountOf(int Point::*field) const;
    double Seconds() const { return double(clock_.nsecsElapsed()) / 1e9; }

    Options options_;
    qint64 ownPid_;
    QElapsedTimer clock_;
    QTimer sampler_;
    QVector<QTimer*> crashTimers_;
    bool stopped_ = false;
    QVector<Point> points_;
    QVector<qint64> windowRenderNs_; ///< render times since the last sample
    DemoSoakFaults faults_;

    qint64 frames_ = 0;
    qint64 maxRenderNs_ = 0;
    int slowRenders_ = 0;
    qint64 lastFrameNs_ = -1;
    qint64 maxGapNs_ = 0;
    int slowGaps_ = 0;
    qint64 lastWaitNs_ = -1;
    qint64 lastCpuNs_ = -1;
    DemoProcessProbe::ThreadTimes guiAtStart_; ///< the GUI thread's CPU and run-queue wait
    DemoProcessProbe::ThreadTimes guiAtStop_;
    double slowWaitedMs_ = 0; ///< run-queue wait of the GUI thread within the slow frames
    QVector<SlowFrame> slowestRenders_; ///< the slowest few by render time, slowest first
    QVector<SlowFrame> slowestFrames_;  ///< the slowest few by the longer of render and gap

    QVector<qint64> killMs_;
    int failedKills_ = 0;
    QVector<qint64> reloginMs_; ///< from each crash to the next login
    bool awaitingRelogin_ = false;
    int lastStatus_ = 0;
    int logins_ = 0;
    int drops_ = 0;
};
