#pragma once

#include "PlatformTarget.h"

#include <QSize>
#include <QString>
#include <QStringList>

class QCommandLineParser;

/// The host's command line. The options that any program built on the host core shares (plug-ins,
/// working folder, frame rate, canvas, headless, platform and settings folder) can be added to
/// another program's parser with AddSharedOptions and read back with ReadShared, so that program
/// parses its own options beside them.
struct HostOptions {
    QString sceneFile;               ///< empty: "scene.json" in the user's settings folder (KitFolders)
    QString pluginDir;               ///< empty: the kit's plug-in folder, found from the program's location
    QString workDir;                 ///< where plug-ins write (speech files); empty: the user's cache folder
    int fps = 30;
    QSize canvasSize{1920, 1080};
    bool headless = false;
    int frames = 90;                 ///< headless: frames to render
    QString snapshotDir;             ///< headless: PNG folder; empty: "snapshots" in the user's data folder
    int snapshotEvery = 0;           ///< headless: also every N frames (0: only the last)
    QStringList addClasses;          ///< sources to add (without their dialog) at start
    bool listClasses = false;        ///< print the registered classes and exit
    bool speedTest = false;          ///< run the "网络检测" (both CDN speed tests), print, exit
    bool showVersion = false;        ///< print the program's name and the kit's version and exit
    QString userFile;                ///< a login user object (JSON) to start the chat with
    bool goLive = false;             ///< go live once signed in (headless: for the frames rendered)
    QString route;                   ///< "direct", "accel" or "tunnel"; empty: the "live/route" setting

    PlatformTarget platform;         ///< addresses and account; the password never comes from here
    QString platformFile;            ///< JSON file filling what the options left empty
    QString configDir;               ///< settings folder instead of the user's

    /// Parses velmar_host's command line `arguments` (with the program name first); false with
    /// `error` set on bad input, or with the help text in `error` for --help; true with showVersion
    /// set (and nothing else read) for --version. Reads the platform file and the password from the
    /// environment.
    bool Parse(const QStringList& arguments, QString* error);

    /// Adds the shared options to `parser`, with the current values as their defaults.
    void AddSharedOptions(QCommandLineParser& parser) const;
    /// Reads the shared options from a parser that has parsed the arguments; options not given
    /// keep their current values. Reads the platform file and the password from the environment.
    bool ReadShared(const QCommandLineParser& parser, QString* error);
};
