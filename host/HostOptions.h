#pragma once

#include "PlatformTarget.h"
#include "demo/DemoOptions.h"

#include <QSize>
#include <QString>
#include <QStringList>

/// The host's command line.
struct HostOptions {
    QString sceneFile = QStringLiteral("scene.json"); ///< relative to the working folder
    QString pluginDir;                                ///< default: "plugins" next to the program
    QString workDir;                                  ///< default: the program's folder
    int fps = 30;
    QSize canvasSize{1920, 1080};                     ///< 1280x720 in the demo unless given
    bool headless = false;
    int frames = 90;                 ///< headless: frames to render
    QString snapshotDir = QStringLiteral("snapshots");
    int snapshotEvery = 0;           ///< headless: also every N frames (0: only the last)
    QStringList addClasses;          ///< sources to add (without their dialog) at start
    bool listClasses = false;        ///< print the registered classes and exit
    QString userFile;                ///< a login user object (JSON) to start the chat with

    PlatformTarget platform;         ///< addresses and account; the password never comes from here
    QString platformFile;            ///< JSON file filling what the options left empty
    QString configDir;               ///< settings folder instead of the user's (demo: <out>/config)
    DemoOptions demo;

    /// Parses `arguments` (with the program name first); false with `error` set on bad input.
    /// Reads the platform file and the password from the environment.
    bool Parse(const QStringList& arguments, QString* error);
    /// No window: asked for, or no display to open one on (X11 or Wayland).
    bool RunsHeadless() const;
    /// True when the arguments ask for a run without a window; usable before the application
    /// object exists (to pick the offscreen platform).
    static bool WantsHeadless(int argc, char** argv);
};
