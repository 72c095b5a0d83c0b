/*
 * Reads the demo's command line into these options and the host's shared options, checks their
 * ranges, and fills the host's folders and scene file from the output folder. The defaults the
 * parser shows are the struct's current field values, so Parse on a fresh DemoOptions advertises
 * the built-in ones. Duration and chat kills are set only when given, leaving -1 for
 * EffectiveDuration and EffectiveChatKills to resolve. Headless detection looks only at the
 * --headless flag and the X11 or Wayland display variables.
 */
#include "DemoOptions.h"

#include "LiveSettings.h"

#include "HostOptions.h"

#include <QCommandLineParser>
#include <QDir>

#include <cstring>

namespace {

// A display counts as present when either DISPLAY or WAYLAND_DISPLAY is set and non-empty.
bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Splits on ';', trims each piece and drops empty or blank ones: "a; ;b;" gives ["a", "b"].
QStringList SplitList(const QString& text)
{
    QStringList out;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!part.trimmed().isEmpty())
            out << part.trimmed();
    }
    return out;
}

} // namespace

bool DemoOptions::Parse(const QStringList& arguments, HostOptions& host, QString* error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Velmar demo: plays a live room on the broadcast host. Signs in to the platform, starts the chat, builds\n"
        "a scene of every overlay plug-in, starts a vote through the vote plug-in's dialog, bans senders of spam\n"
        "and announces the winner; with a display in a window beside the chat, without one (or with --headless)\n"
        "for a fixed time, writing snapshots. The password comes from the environment variable VELMAR_PASSWORD\n"
        "or from an owner-only platform file, never from the command line."));
    parser.addHelpOption();
    parser.addVersionOption();
    // The 1280x720 canvas is set before the shared options are read, so a canvas given on the
    // command line replaces it.
    host.canvasSize = QSize(1280, 720);
    host.AddSharedOptions(parser);
    parser.addOptions({
        {QStringLiteral("out"), QStringLiteral("Output folder."), QStringLiteral("dir"), outDir},
        {QStringLiteral("duration"),
         QStringLiteral("Seconds to run (0: until closed; default 75 headless, 0 with a window)."),
         QStringLiteral("s")},
        {QStringLiteral("snapshot-seconds"),
         QStringLiteral("A snapshot every s seconds (0: only the vote's end and the last frame)."), QStringLiteral("s"),
         QString::number(snapshotSeconds)},
        {QStringLiteral("vote-question"), QStringLiteral("The vote's question."), QStringLiteral("text"), voteQuestion},
        {QStringLiteral("vote-answers"), QStringLiteral("Two to four answers separated by ';'."),
         QStringLiteral("list"), voteAnswers.join(QLatin1Char(';'))},
        {QStringLiteral("ban-words"),
         QStringLiteral("Keywords separated by ';' whose senders are banned (default: the setting "
                        "demo/ban_keywords or a built-in list)."),
         QStringLiteral("list")},
        {QStringLiteral("chat-wait"),
         QStringLiteral("Seconds to wait for the chat login before the vote starts anyway."), QStringLiteral("s"),
         QString::number(chatWaitSeconds)},
        {QStringLiteral("sample-seconds"),
         QStringLiteral("Memory and CPU of the host and the simulator sampled every s seconds."), QStringLiteral("s"),
         QString::number(sampleSeconds)},
        {QStringLiteral("fault-log"),
         QStringLiteral("The simulator's fault log (velmar_sim --fault-log) whose faults the soak's table follows."),
         QStringLiteral("file")},
        {QStringLiteral("chat-kills"),
         QStringLiteral("Times the simulator's chat service is crashed during the run (default: 2 in runs of 300 s "
                        "or more, else 0)."),
         QStringLiteral("n")},
        {QStringLiteral("route"),
         QStringLiteral("How the show reaches the platform once the room is up: direct, accel or tunnel (default: "
                        "the live/route setting, tunnel unless set)."),
         QStringLiteral("route")},
    });
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // --help returns false with the help text in error instead of an error message.
    if (parser.isSet(QStringLiteral("help"))) {
        *error = parser.helpText();
        return false;
    }
    // --version returns at once, before the shared options or any other value is read or checked.
    if (parser.isSet(QStringLiteral("version"))) {
        showVersion = true;
        return true;
    }
    if (!host.ReadShared(parser, error))
        return false;

    outDir = parser.value(QStringLiteral("out"));
    if (parser.isSet(QStringLiteral("duration"))) {
        bool ok = true;
        durationSeconds = parser.value(QStringLiteral("duration")).toInt(&ok);
        // 86400 is one day in seconds; 0 is allowed and means run until closed.
        if (!ok || durationSeconds < 0 || durationSeconds > 86400) {
            *error = QStringLiteral("--duration must be 0 to 86400 seconds");
            return false;
        }
    }
    // The snapshot and chat-wait values are never rejected: a non-number reads as 0 and a negative
    // one is raised to 0.
    snapshotSeconds = qMax(0, parser.value(QStringLiteral("snapshot-seconds")).toInt());
    voteQuestion = parser.value(QStringLiteral("vote-question"));
    voteAnswers = SplitList(parser.value(QStringLiteral("vote-answers")));
    // Answers are counted after SplitList, so "A;;B" counts as two answers and passes.
    if (voteQuestion.isEmpty() || voteAnswers.size() < 2 || voteAnswers.size() > 4) {
        *error = QStringLiteral("the vote needs a question and two to four answers");
        return false;
    }
    banWords = SplitList(parser.value(QStringLiteral("ban-words")));
    chatWaitSeconds = qMax(0, parser.value(QStringLiteral("chat-wait")).toInt());
    bool ok = true;
    // Unlike the snapshot interval, a bad or out-of-range sample interval is an error; ok is
    // reused below for --chat-kills.
    sampleSeconds = parser.value(QStringLiteral("sample-seconds")).toInt(&ok);
    if (!ok || sampleSeconds < 1 || sampleSeconds > 3600) {
        *error = QStringLiteral("--sample-seconds must be 1 to 3600");
        return false;
    }
    faultLog = parser.value(QStringLiteral("fault-log"));
    if (parser.isSet(QStringLiteral("chat-kills"))) {
        chatKills = parser.value(QStringLiteral("chat-kills")).toInt(&ok);
        if (!ok || chatKills < 0 || chatKills > 100) {
            *error = QStringLiteral("--chat-kills must be 0 to 100");
            return false;
        }
    }
    if (parser.isSet(QStringLiteral("route"))) {
        // The route is stored trimmed and lower-cased, so " Tunnel " becomes "tunnel"; ParseRoute
        // only validates it, and its parsed value is dropped.
        host.route = parser.value(QStringLiteral("route")).trimmed().toLower();
        LiveRoute parsed;
        if (!LiveSettings::ParseRoute(host.route, &parsed)) {
            *error = QStringLiteral("--route must be direct, accel or tunnel");
            return false;
        }
    }

    const QDir out(outDir);
    // Folders left empty default into the output folder: --out run1 gives config folder
    // run1/config and work folder run1. The scene file is always set to <out>/scene.json, whatever
    // the shared options held.
    if (host.configDir.isEmpty())
        host.configDir = out.filePath(QStringLiteral("config"));
    // What the plug-ins write (speech files) stays in the run's folder too.
    if (host.workDir.isEmpty())
        host.workDir = outDir;
    // A fresh scene each run: the demo builds it.
    host.sceneFile = out.filePath(QStringLiteral("scene.json"));
    return true;
}

bool DemoOptions::RunsHeadless(const HostOptions& host)
{
    return host.headless || !HasDisplay();
}

// Scans the raw arguments from index 1 and counts only an exact "--headless"; without it, the
// result is the display check.
bool DemoOptions::WantsHeadless(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0)
            return true;
    }
    return !HasDisplay();
}
