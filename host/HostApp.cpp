#include "HostApp.h"

#include "HostLiveOutput.h"
#include "HostLog.h"
#include "KitFolders.h"
#include "OBSApi.h"
#include "SourceClasses.h"
#include "TunnelTrace.h"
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
    TunnelTrace::Install();
    // The plug-ins name their files by relative paths ("./plugins/Pollmark/vote_back.png", the speech
    // files): they resolve through the host's paths, the kit's read-only data found from the program's
    // location and a folder of the user's to write to. The working folder stays the caller's, so
    // relative paths on the command line mean what they say, and nothing lands beside the program.
    const QString dataDir = KitFolders::DataFolder();
    if (dataDir.isEmpty())
        HostLogFailure("HostApp::Init no plug-in data beside the program or in its installed tree (%s)",
                       qUtf8Printable(QCoreApplication::applicationDirPath()));
    HostPaths::SetDataFolder(dataDir);
    HostPaths::SetWorkFolder(options.workDir.isEmpty() ? KitFolders::Path(KitFolders::UserFolder::Cache)
                                                       : QDir(options.workDir).absolutePath());
    if (options_.sceneFile.isEmpty()) {
        const QString folder = KitFolders::Make(KitFolders::UserFolder::Config, error);
        if (folder.isEmpty())
            return false;
        options_.sceneFile = QDir(folder).filePath(QStringLiteral("scene.json"));
    }
    graphics_ = std::make_unique<GraphicsSystem>(UINT(options.canvasSize.width()), UINT(options.canvasSize.height()));
    GS = graphics_.get();

    const QString pluginDir = options.pluginDir.isEmpty() ? KitFolders::PluginFolder() : options.pluginDir;
    if (pluginDir.isEmpty())
        HostLogFailure("HostApp::Init no plug-in folder beside the program or in its installed tree (%s)",
                       qUtf8Printable(QCoreApplication::applicationDirPath()));
    else
        plugins_.LoadAll(pluginDir);

    if (!scene_.Open(options_.sceneFile))
        HostLogFailure("HostApp::Init the scene file %s is unreadable; starting empty", qUtf8Printable(options_.sceneFile));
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
