/*
 * Turns velmar_host's command line into the struct's fields. Parse declares the host-only options,
 * adds the shared ones to the same parser through AddSharedOptions, parses once, then reads the
 * shared values with ReadShared before the host-only ones. Each declared default is the field's
 * current value, so an option not given leaves its field as it was. Failures return false with the
 * reason in `error`; --help hands back its text the same way, and --version returns early.
 */
#include "HostOptions.h"

#include "LiveSettings.h"

#include <QCommandLineParser>


bool HostOptions::Parse(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Velmar broadcast host: composes scenes of overlay sources. With the platform options it signs in and\n"
        "starts the room's chat for the plug-ins. The password comes from the environment variable\n"
        "VELMAR_PASSWORD or from an owner-only platform file, never from the command line."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("scene"),
         QStringLiteral("Scene file (JSON; default: scene.json in the user's settings folder, "
                        "$XDG_CONFIG_HOME/velmar_host)."),
         QStringLiteral("file"), sceneFile},
        {QStringLiteral("frames"), QStringLiteral("Headless: frames to render."), QStringLiteral("n"),
         QString::number(frames)},
        {QStringLiteral("snapshot-dir"),
         QStringLiteral("Headless: PNG folder (default: snapshots in the user's data folder, "
                        "$XDG_DATA_HOME/velmar_host)."),
         QStringLiteral("dir"), snapshotDir},
        {QStringLiteral("snapshot-every"),
         QStringLiteral("Headless: a PNG every n frames as well as the last (0: last only)."), QStringLiteral("n"),
         QString::number(snapshotEvery)},
        {QStringLiteral("add"), QStringLiteral("Add a source of this class (no dialog)."), QStringLiteral("class")},
        {QStringLiteral("list"), QStringLiteral("List the registered source classes.")},
        {QStringLiteral("go-live"),
         QStringLiteral("Go live once signed in (headless: while the frames render; needs --user).")},
        {QStringLiteral("route"),
         QStringLiteral("How the push reaches the platform: direct, accel or tunnel (default: the live/route "
                        "setting, tunnel unless set)."),
         QStringLiteral("route")},
        {QStringLiteral("speed-test"),
         QStringLiteral("Run the network check (both CDN upload speed tests) without a window, print the results "
                        "and exit (0: both gave a speed).")},
    });
    // Both groups sit in one parser so a single parse checks every argument; an option neither
    // group declares makes parse fail.
    AddSharedOptions(parser);
    // parse rather than process, so errors, help and version come back to the caller instead of
    // the parser printing and exiting.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        *error = parser.helpText();
        return false;
    }
    // Returns before ReadShared, so --version reads neither the platform file nor the password
    // from the environment.
    if (parser.isSet(QStringLiteral("version"))) {
        showVersion = true;
        return true;
    }
    // Shared options are read first; a bad --fps, --size or platform file stops here before any
    // host-only field changes.
    if (!ReadShared(parser, error))
        return false;
    bool ok = true;
    sceneFile = parser.value(QStringLiteral("scene"));
    // The default text is the current frames value, so an absent --frames reparses it; "abc"
    // clears ok, and "0" passes toInt but fails the bound.
    frames = parser.value(QStringLiteral("frames")).toInt(&ok);
    if (!ok || frames < 1) {
        *error = QStringLiteral("--frames must be at least 1");
        return false;
    }
    snapshotDir = parser.value(QStringLiteral("snapshot-dir"));
    // Not checked: a non-number reads as 0 and a negative is clamped, so "-5" and "x" both mean
    // the last frame only.
    snapshotEvery = qMax(0, parser.value(QStringLiteral("snapshot-every")).toInt());
    // Every --add in command-line order; HostApp::Init adds them in this order and fails on the
    // first class it cannot add.
    addClasses = parser.values(QStringLiteral("add"));
    listClasses = parser.isSet(QStringLiteral("list"));
    speedTest = parser.isSet(QStringLiteral("speed-test"));
    goLive = parser.isSet(QStringLiteral("go-live"));
    // Trimmed and lowercased before the check, so " Tunnel " is stored as "tunnel"; the parsed
    // value only validates here, as HostApp::ChosenRoute parses the stored text again.
    if (parser.isSet(QStringLiteral("route"))) {
        route = parser.value(QStringLiteral("route")).trimmed().toLower();
        LiveRoute parsed;
        if (!LiveSettings::ParseRoute(route, &parsed)) {
            *error = QStringLiteral("--route must be direct, accel or tunnel");
            return false;
        }
    }
    return true;
}

void HostOptions::AddSharedOptions(QCommandLineParser& parser) const
{
    // --fps defaults to the current fps; --size has no value default and only shows the current
    // size in its description, so canvasSize changes only when --size is given.
    parser.addOptions({
        {QStringLiteral("plugins"),
         QStringLiteral("Plug-in folder (default: the kit's, found from the program's location)."),
         QStringLiteral("dir")},
        {QStringLiteral("workdir"),
         QStringLiteral("Folder for the files the plug-ins write, such as speech (default: the user's cache "
                        "folder, $XDG_CACHE_HOME/velmar_host)."),
         QStringLiteral("dir")},
        {QStringLiteral("fps"), QStringLiteral("Frames per second (1-240)."), QStringLiteral("n"),
         QString::number(fps)},
        {QStringLiteral("size"),
         QStringLiteral("Canvas size WxH (default %1x%2).").arg(canvasSize.width()).arg(canvasSize.height()),
         QStringLiteral("WxH")},
        {QStringLiteral("headless"), QStringLiteral("Render without a window.")},
        {QStringLiteral("user"), QStringLiteral("Login user object (JSON file): fill the store and start the chat."),
         QStringLiteral("file")},
    });
    // The platform.
    parser.addOptions({
        {QStringLiteral("platform-file"),
         QStringLiteral("Platform file (JSON: base_url, http_base_url, download_base_url, beta_api_base_url, "
                        "statis_url, chat_servers, ca_file, account, speed_test); the options below win over it."),
         QStringLiteral("file")},
        {QStringLiteral("account"), QStringLiteral("Streamer account to sign in with."), QStringLiteral("name")},
        {QStringLiteral("base-url"), QStringLiteral("Platform web site address."), QStringLiteral("url")},
        {QStringLiteral("http-base-url"), QStringLiteral("Platform API address."), QStringLiteral("url")},
        {QStringLiteral("download-base-url"), QStringLiteral("Tool update address."), QStringLiteral("url")},
        {QStringLiteral("beta-api-base-url"), QStringLiteral("Beta API address."), QStringLiteral("url")},
        {QStringLiteral("statis-url"), QStringLiteral("Usage statistics address."), QStringLiteral("url")},
        {QStringLiteral("chat-servers"),
         QStringLiteral("Chat server list text (used when the room answer names none)."), QStringLiteral("text")},
        {QStringLiteral("ca-file"), QStringLiteral("Also trust the certificate authorities of this PEM file."),
         QStringLiteral("file")},
        {QStringLiteral("config-dir"), QStringLiteral("Keep the settings in this folder instead of the user's."),
         QStringLiteral("dir")},
    });
}

// Each option is copied only when isSet, so fields a caller filled before parsing survive when
// their option is absent.
bool HostOptions::ReadShared(const QCommandLineParser& parser, QString* error)
{
    const auto value = [&parser](const char* name) { return parser.value(QLatin1String(name)); };
    bool ok = true;
    if (parser.isSet(QStringLiteral("plugins")))
        pluginDir = value("plugins");
    if (parser.isSet(QStringLiteral("workdir")))
        workDir = value("workdir");
    if (parser.isSet(QStringLiteral("fps"))) {
        fps = value("fps").toInt(&ok);
        // A failed toInt or any value outside 1 to 240 rejects, e.g. "0", "241" or "30fps".
        if (!ok || fps < 1 || fps > 240) {
            *error = QStringLiteral("--fps must be 1 to 240");
            return false;
        }
    }
    if (parser.isSet(QStringLiteral("size"))) {
        // Splits on lowercase x only: "1280x720" gives 1280 by 720; "1280X720" or "1280" leave h
        // at 0, and "1280x720x1" has three parts so h is 0, all rejected by the bounds below.
        const QStringList wh = value("size").split(QLatin1Char('x'));
        const int w = wh.value(0).toInt(), h = wh.size() == 2 ? wh.value(1).toInt() : 0;
        if (w < 16 || h < 16 || w > 7680 || h > 4320) {
            *error = QStringLiteral("--size must be WxH between 16x16 and 7680x4320");
            return false;
        }
        canvasSize = QSize(w, h);
    }
    // OR-ed, so the flag can only turn headless on, never clear a value set before.
    headless = headless || parser.isSet(QStringLiteral("headless"));
    if (parser.isSet(QStringLiteral("user")))
        userFile = value("user");

    const auto take = [&](const char* name, QString& field) {
        if (parser.isSet(QLatin1String(name)))
            field = value(name);
    };
    take("account", platform.account);
    take("base-url", platform.baseUrl);
    take("http-base-url", platform.httpBaseUrl);
    take("download-base-url", platform.downloadBaseUrl);
    take("beta-api-base-url", platform.betaApiBaseUrl);
    take("statis-url", platform.statisUrl);
    take("chat-servers", platform.chatServers);
    take("ca-file", platform.caFile);
    take("platform-file", platformFile);
    // The command-line platform fields are set before the file is read; a file ReadFile rejects
    // fails the whole read with its error.
    if (!platformFile.isEmpty() && !platform.ReadFile(platformFile, error))
        return false;
    // Read after the file on every call; the password has no command-line option.
    platform.ReadPasswordFromEnvironment();
    // Read after the platform file, so a file failure leaves configDir untouched.
    take("config-dir", configDir);
    return true;
}
