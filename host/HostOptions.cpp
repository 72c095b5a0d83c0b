#include "HostOptions.h"

#include <QCommandLineParser>
#include <QDir>

#include <cstring>

namespace {

bool HasDisplay()
{
    // DISPLAY / WAYLAND_DISPLAY: without either there is no screen, and the host runs headless.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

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

bool HostOptions::Parse(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Velmar broadcast host: composes scenes of overlay sources.\n"
        "With --demo it plays a live room: signs in to the platform, starts the chat, builds a scene of every\n"
        "overlay plug-in, starts a vote through the vote plug-in's dialog, bans senders of spam and announces the\n"
        "winner. The password comes from the environment variable VELMAR_PASSWORD or from an owner-only\n"
        "platform file, never from the command line."));
    parser.addHelpOption();
    const QCommandLineOption scene(QStringLiteral("scene"), QStringLiteral("Scene file (JSON)."), QStringLiteral("file"),
        sceneFile);
    const QCommandLineOption plugins(QStringLiteral("plugins"), QStringLiteral("Plug-in folder."), QStringLiteral("dir"));
    const QCommandLineOption workdir(QStringLiteral("workdir"), QStringLiteral("Working folder (default: the program's)."),
        QStringLiteral("dir"));
    const QCommandLineOption fpsOption(QStringLiteral("fps"), QStringLiteral("Frames per second (1-240)."),
        QStringLiteral("n"), QString::number(fps));
    const QCommandLineOption size(QStringLiteral("size"),
        QStringLiteral("Canvas size WxH (default 1920x1080, 1280x720 in the demo)."), QStringLiteral("WxH"));
    const QCommandLineOption headlessOption(QStringLiteral("headless"), QStringLiteral("Render without a window."));
    const QCommandLineOption framesOption(QStringLiteral("frames"), QStringLiteral("Headless: frames to render."),
        QStringLiteral("n"), QString::number(frames));
    const QCommandLineOption snapshots(QStringLiteral("snapshot-dir"), QStringLiteral("Headless: PNG folder."),
        QStringLiteral("dir"), snapshotDir);
    const QCommandLineOption every(QStringLiteral("snapshot-every"),
        QStringLiteral("Headless: a PNG every n frames as well as the last (0: last only)."), QStringLiteral("n"),
        QStringLiteral("0"));
    const QCommandLineOption add(QStringLiteral("add"), QStringLiteral("Add a source of this class (no dialog)."),
        QStringLiteral("class"));
    const QCommandLineOption list(QStringLiteral("list"), QStringLiteral("List the registered source classes."));
    const QCommandLineOption user(QStringLiteral("user"),
        QStringLiteral("Login user object (JSON file): fill the store and start the chat."), QStringLiteral("file"));
    parser.addOptions({scene, plugins, workdir, fpsOption, size, headlessOption, framesOption, snapshots, every, add,
        list, user});

    // The platform.
    const QCommandLineOption platformFileOption(QStringLiteral("platform-file"),
        QStringLiteral("Platform file (JSON: base_url, http_base_url, download_base_url, beta_api_base_url, statis_url, "
                       "chat_servers, ca_file, account); the options below win over it."),
        QStringLiteral("file"));
    const QCommandLineOption account(QStringLiteral("account"), QStringLiteral("Streamer account to sign in with."),
        QStringLiteral("name"));
    const QCommandLineOption baseUrl(QStringLiteral("base-url"), QStringLiteral("Platform web site address."),
        QStringLiteral("url"));
    const QCommandLineOption httpBaseUrl(QStringLiteral("http-base-url"), QStringLiteral("Platform API address."),
        QStringLiteral("url"));
    const QCommandLineOption downloadBaseUrl(QStringLiteral("download-base-url"),
        QStringLiteral("Tool update address."), QStringLiteral("url"));
    const QCommandLineOption betaApiBaseUrl(QStringLiteral("beta-api-base-url"),
        QStringLiteral("Beta API address."), QStringLiteral("url"));
    const QCommandLineOption statisUrl(QStringLiteral("statis-url"), QStringLiteral("Usage statistics address."),
        QStringLiteral("url"));
    const QCommandLineOption chatServers(QStringLiteral("chat-servers"),
        QStringLiteral("Chat server list text (used when the room answer names none)."), QStringLiteral("text"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"),
        QStringLiteral("Also trust the certificate authorities of this PEM file."), QStringLiteral("file"));
    const QCommandLineOption configDirOption(QStringLiteral("config-dir"),
        QStringLiteral("Keep the settings in this folder instead of the user's (demo: <out>/config)."),
        QStringLiteral("dir"));
    parser.addOptions({platformFileOption, account, baseUrl, httpBaseUrl, downloadBaseUrl, betaApiBaseUrl, statisUrl,
        chatServers, caFile, configDirOption});

    // The demo.
    const QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("Play a live room (see above)."));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Demo: output folder."), QStringLiteral("dir"),
        demo.outDir);
    const QCommandLineOption duration(QStringLiteral("duration"),
        QStringLiteral("Demo: seconds to run (0: until closed; default 75 headless, 0 with a window)."),
        QStringLiteral("s"));
    const QCommandLineOption snapshotSeconds(QStringLiteral("snapshot-seconds"),
        QStringLiteral("Demo: a snapshot every s seconds (0: only the vote's end and the last frame)."),
        QStringLiteral("s"), QString::number(demo.snapshotSeconds));
    const QCommandLineOption question(QStringLiteral("vote-question"), QStringLiteral("Demo: the vote's question."),
        QStringLiteral("text"), demo.voteQuestion);
    const QCommandLineOption answers(QStringLiteral("vote-answers"),
        QStringLiteral("Demo: two to four answers separated by ';'."), QStringLiteral("list"),
        demo.voteAnswers.join(QLatin1Char(';')));
    const QCommandLineOption banWords(QStringLiteral("ban-words"),
        QStringLiteral("Demo: keywords separated by ';' whose senders are banned (default: the setting "
                       "demo/ban_keywords or a built-in list)."),
        QStringLiteral("list"));
    const QCommandLineOption chatWait(QStringLiteral("chat-wait"),
        QStringLiteral("Demo: seconds to wait for the chat login before the vote starts anyway."), QStringLiteral("s"),
        QString::number(demo.chatWaitSeconds));
    parser.addOptions({demoOption, out, duration, snapshotSeconds, question, answers, banWords, chatWait});

    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        *error = parser.helpText();
        return false;
    }
    bool ok = true;
    demo.enabled = parser.isSet(demoOption);
    sceneFile = parser.value(scene);
    pluginDir = parser.value(plugins);
    workDir = parser.value(workdir);
    fps = parser.value(fpsOption).toInt(&ok);
    if (!ok || fps < 1 || fps > 240) {
        *error = QStringLiteral("--fps must be 1 to 240");
        return false;
    }
    if (parser.isSet(size)) {
        const QStringList wh = parser.value(size).split(QLatin1Char('x'));
        const int w = wh.value(0).toInt(), h = wh.size() == 2 ? wh.value(1).toInt() : 0;
        if (w < 16 || h < 16 || w > 7680 || h > 4320) {
            *error = QStringLiteral("--size must be WxH between 16x16 and 7680x4320");
            return false;
        }
        canvasSize = QSize(w, h);
    } else if (demo.enabled) {
        canvasSize = QSize(1280, 720);
    }
    headless = parser.isSet(headlessOption);
    frames = parser.value(framesOption).toInt(&ok);
    if (!ok || frames < 1) {
        *error = QStringLiteral("--frames must be at least 1");
        return false;
    }
    snapshotDir = parser.value(snapshots);
    snapshotEvery = qMax(0, parser.value(every).toInt());
    addClasses = parser.values(add);
    listClasses = parser.isSet(list);
    userFile = parser.value(user);

    platform.account = parser.value(account);
    platform.baseUrl = parser.value(baseUrl);
    platform.httpBaseUrl = parser.value(httpBaseUrl);
    platform.downloadBaseUrl = parser.value(downloadBaseUrl);
    platform.betaApiBaseUrl = parser.value(betaApiBaseUrl);
    platform.statisUrl = parser.value(statisUrl);
    platform.chatServers = parser.value(chatServers);
    platform.caFile = parser.value(caFile);
    platformFile = parser.value(platformFileOption);
    if (!platformFile.isEmpty() && !platform.ReadFile(platformFile, error))
        return false;
    platform.ReadPasswordFromEnvironment();
    configDir = parser.value(configDirOption);

    demo.outDir = parser.value(out);
    if (parser.isSet(duration)) {
        demo.durationSeconds = parser.value(duration).toInt(&ok);
        if (!ok || demo.durationSeconds < 0 || demo.durationSeconds > 86400) {
            *error = QStringLiteral("--duration must be 0 to 86400 seconds");
            return false;
        }
    }
    demo.snapshotSeconds = qMax(0, parser.value(snapshotSeconds).toInt());
    demo.voteQuestion = parser.value(question);
    demo.voteAnswers = SplitList(parser.value(answers));
    if (demo.voteQuestion.isEmpty() || demo.voteAnswers.size() < 2 || demo.voteAnswers.size() > 4) {
        *error = QStringLiteral("the vote needs a question and two to four answers");
        return false;
    }
    demo.banWords = SplitList(parser.value(banWords));
    demo.chatWaitSeconds = qMax(0, parser.value(chatWait).toInt());
    if (demo.enabled && configDir.isEmpty())
        configDir = QDir(demo.outDir).filePath(QStringLiteral("config"));
    return true;
}

bool HostOptions::RunsHeadless() const
{
    return headless || (demo.enabled && !HasDisplay());
}

bool HostOptions::WantsHeadless(int argc, char** argv)
{
    bool demoRun = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0)
            return true;
        if (std::strcmp(argv[i], "--demo") == 0)
            demoRun = true;
    }
    return demoRun && !HasDisplay();
}
