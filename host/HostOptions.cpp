#include "HostOptions.h"

#include <QCommandLineParser>

bool HostOptions::Parse(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Velmar broadcast host: composes scenes of overlay sources."));
    parser.addHelpOption();
    const QCommandLineOption scene(QStringLiteral("scene"), QStringLiteral("Scene file (JSON)."), QStringLiteral("file"),
        sceneFile);
    const QCommandLineOption plugins(QStringLiteral("plugins"), QStringLiteral("Plug-in folder."), QStringLiteral("dir"));
    const QCommandLineOption workdir(QStringLiteral("workdir"), QStringLiteral("Working folder (default: the program's)."),
        QStringLiteral("dir"));
    const QCommandLineOption fpsOption(QStringLiteral("fps"), QStringLiteral("Frames per second (1-240)."),
        QStringLiteral("n"), QString::number(fps));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Canvas size WxH."), QStringLiteral("WxH"),
        QStringLiteral("1920x1080"));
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
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        *error = parser.helpText();
        return false;
    }
    bool ok = true;
    sceneFile = parser.value(scene);
    pluginDir = parser.value(plugins);
    workDir = parser.value(workdir);
    fps = parser.value(fpsOption).toInt(&ok);
    if (!ok || fps < 1 || fps > 240) {
        *error = QStringLiteral("--fps must be 1 to 240");
        return false;
    }
    const QStringList wh = parser.value(size).split(QLatin1Char('x'));
    const int w = wh.value(0).toInt(), h = wh.size() == 2 ? wh.value(1).toInt() : 0;
    if (w < 16 || h < 16 || w > 7680 || h > 4320) {
        *error = QStringLiteral("--size must be WxH between 16x16 and 7680x4320");
        return false;
    }
    canvasSize = QSize(w, h);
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
    return true;
}
