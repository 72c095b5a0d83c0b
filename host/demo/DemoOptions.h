#pragma once

#include <QString>
#include <QStringList>

struct HostOptions;

/// What the demo program (velmar_demo) does: a live room played on a 1280x720 canvas with every
/// overlay plug-in, a vote started through the vote plug-in's own dialog, a moderator that bans by
/// keyword and announces the winner, and a closing summary. Its command line is the host's shared
/// options (HostOptions::AddSharedOptions) plus these.
struct DemoOptions {
    /// Output folder: snapshots/, the private settings folder config/, the scene file, log.txt,
    /// summary.txt and summary.json.
    QString outDir = QStringLiteral("demo-out");
    /// Seconds to run; 0 runs until the window is closed or the program is stopped. A negative
    /// value picks the default: 75 without a window (the vote runs a minute), 0 with one.
    int durationSeconds = -1;
    /// A PNG snapshot every this many seconds, besides the last frame and the vote's end (0: none).
    int snapshotSeconds = 10;
    QString voteQuestion = QStringLiteral("下一局玩什么英雄？");
    QStringList voteAnswers{QStringLiteral("无极剑圣"), QStringLiteral("疾风剑豪"), QStringLiteral("寒冰射手"),
        QStringLiteral("暗夜猎手")};
    /// Chat lines containing one of these get their sender banned; empty: the setting
    /// "demo/ban_keywords" (";"-separated) or the built-in list.
    QStringList banWords;
    /// How long to wait for the chat to log in before the vote starts anyway.
    int chatWaitSeconds = 20;
    /// Soak figures (memory and CPU of the host and the simulator) every this many seconds.
    int sampleSeconds = 10;
    /// Times the simulator's chat service is crashed during the run; negative: the default
    /// (EffectiveChatKills).
    int chatKills = -1;
    /// The simulator's fault log (velmar_sim --fault-log) the soak follows for its fault table;
    /// empty: no faults.
    QString faultLog;
    /// --version: print the program's name and the kit's version and exit (nothing else is read).
    bool showVersion = false;

    /// Parses velmar_demo's command line (program name first) into these options and the host's
    /// shared ones in `host`, which gets the demo's defaults where the command line leaves them
    /// open: a 1280x720 canvas, the settings folder <out>/config and the scene file
    /// <out>/scene.json. False with `error` set on bad input, or with the help text for --help;
    /// true with showVersion set for --version.
    bool Parse(const QStringList& arguments, HostOptions& host, QString* error);

    /// The duration to use for the given mode.
    int EffectiveDuration(bool headless) const
    {
        return durationSeconds >= 0 ? durationSeconds : (headless ? 75 : 0);
    }
    /// Crashes of the simulated chat service for a run of `durationSeconds`: as asked, or by
    /// default two in a soak-length run (five minutes or more), none in a shorter one.
    int EffectiveChatKills(int durationSeconds) const
    {
        return chatKills >= 0 ? chatKills : (durationSeconds >= 300 ? 2 : 0);
    }
    /// No window: asked for (--headless), or no display to open one on (X11 or Wayland).
    static bool RunsHeadless(const HostOptions& host);
    /// The same from the raw arguments, before the application object exists (to pick the
    /// offscreen platform).
    static bool WantsHeadless(int argc, char** argv);
};
