#pragma once

#include "FrameDriver.h"
#include "HostOptions.h"
#include "HostScene.h"
#include "LiveSession.h"
#include "PlatformSession.h"
#include "PluginLoader.h"

#include <memory>

class GraphicsSystem;

/// The host without its window: graphics system, plug-ins, scene file, frame loop and platform
/// session. The window, the headless runner (and a demo driver) sit on top of it.
class HostApp {
public:
    HostApp();
    ~HostApp();

    /// Points the plug-ins' relative paths at the kit's data and the user's folders (the working
    /// folder is left alone), creates the canvas, loads the plug-ins, opens the scene (the user's own
    /// when none is named, its folder made) and adds the sources asked for. False with `error` set
    /// when the host cannot run.
    bool Init(const HostOptions& options, QString* error);

    const HostOptions& Options() const { return options_; }
    PluginLoader& Plugins() { return plugins_; }
    HostScene& SceneFile() { return scene_; }
    FrameDriver& Driver() { return driver_; }
    PlatformSession& Session() { return session_; }
    /// The live show; its output comes from CreateHostLiveOutput.
    LiveSession& Live() { return *live_; }
    /// What the show pushes with (its figures: Stats()).
    LiveOutput& LiveOut() { return *live_output_; }
    /// Whether the platform session is signed in (a session token is held).
    static bool SignedIn();
    /// The route --route asked for, else the "live/route" setting.
    LiveRoute ChosenRoute() const;
    /// Goes live by the chosen route; false with `error` set when not signed in.
    bool GoLive(QString* error);
    /// One line per registered source class: "<class>\t<display name>".
    QStringList ClassList() const;

private:
    HostOptions options_;
    std::unique_ptr<GraphicsSystem> graphics_;
    PluginLoader plugins_;
    HostScene scene_;
    FrameDriver driver_;
    PlatformSession session_;
    std::unique_ptr<LiveOutput> live_output_;
    std::unique_ptr<LiveSession> live_; ///< before the output in destruction
};
