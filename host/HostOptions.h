#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

/// The host's command line.
struct HostOptions {
    QString sceneFile = QStringLiteral("scene.json"); ///< relative to the working folder
    QString pluginDir;                                ///< default: "plugins" next to the program
    QString workDir;                                  ///< default: the program's folder
    int fps = 30;
    QSize canvasSize{1920, 1080};
    bool headless = false;
    int frames = 90;                 ///< headless: frames to render
    QString snapshotDir = QStringLiteral("snapshots");
    int snapshotEvery = 0;           ///< headless: also every N frames (0: only the last)
    QStringList addClasses;          ///< sources to add (without their dialog) at start
    bool listClasses = false;        ///< print the registered classes and exit
    QString userFile;                ///< a login user object (JSON) to start the chat with

    /// Parses `arguments` (with the program name first); false with `error` set on bad input.
    bool Parse(const QStringList& arguments, QString* error);
};
