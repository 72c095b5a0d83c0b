#include "HostApp.h"

#include "HostLiveOutput.h"
#include "HostLog.h"
#include "OBSApi.h"
#include "SourceClasses.h"
#include "VelmarBaseDataCenter.h"

#include <QCoreApplication>
#include <QDir>

HostApp::HostApp()
    : live_output_(CreateHostLiveOutput(*this))
    , live_(std::make_unique<LiveSession>(live_output_.get()))
{
}

HostApp::~HostApp()
{
    // The show ends while the chat still runs, so the push state 0 reaches the room.
    live_.reset();
    live_output_.reset();
    driver_.Stop();
    session_.StopChat();
    // Sources first (their destructors may still call into the plug-ins), then the plug-ins'
    // unload hooks, then the canvas.
    scene_.Open(QString());
    API->SetScene(nullptr);
    plugins_.UnloadAll();
    if (GS == graphics_.get())
        GS = nullptr;
}

bool HostApp::Init(const HostOptions& options, QString* error)
{
    options_ = options;
    const QString programDir = QCoreApplication::applicationDirPath();
    // Plug-ins find their files through paths relative to the working folder ("./plugins/...").
    const QString workDir = options.workDir.isEmpty() ? programDir : options.workDir;
    if (!QDir::setCurrent(workDir)) {
        *error = QStringLiteral("cannot enter the working folder ") + workDir;
        return false;
    }
    graphics_ = std::make_unique<GraphicsSystem>(UINT(options.canvasSize.width()), UINT(options.canvasSize.height()));
    GS = graphics_.get();

    const QString pluginDir = options.pluginDir.isEmpty() ? programDir + QStringLiteral("/plugins") : options.pluginDir;
    plugins_.LoadAll(pluginDir);

    if (!scene_.Open(options.sceneFile))
        HostLogFailure("HostApp::Init the scene file %s is unreadable; starting empty", qUtf8Printable(options.sceneFile));
    for (const QString& className : options.addClasses) {
        if (!scene_.Add(className, false)) {
            *error = QStringLiteral("cannot add a source of class ") + className;
            return false;
        }
    }
    driver_.SetFrameRate(options.fps);
    // The room's data comes in from the event loop; the chat starts once it is there.
    if (!options.userFile.isEmpty() && !session_.StartWithUserFile(options.userFile, nullptr, nullptr)) {
        *error = QStringLiteral("cannot start with the user in ") + options.userFile;
        return false;
    }
    return true;
}

QStringList HostApp::ClassList() const
{
    QStringList out;
    for (const SourceClass& cls : RegisteredSourceClasses())
        out << cls.className + QLatin1Char('\t') + cls.displayName;
    return out;
}

bool HostApp::SignedIn()
{
    return !VelmarBaseDataCenter::token_.isEmpty();
}

LiveRoute HostApp::ChosenRoute() const
{
    LiveRoute route = LiveSettings::Route();
    if (!options_.route.isEmpty())
        LiveSettings::ParseRoute(options_.route, &route);
    return route;
}

bool HostApp::GoLive(QString* error)
{
    if (!SignedIn()) {
        *error = QStringLiteral("请先登录再开播");
        return false;
    }
    live_->Start(ChosenRoute());
    return true;
}
