#include "VelmarObsDock.h"

#include "KitVersion.h"
#include "ObsCloseGuard.h"
#include "VelmarDockPanel.h"
#include "VelmarRegedits.h"

#include <obs-frontend-api.h>
#include <util/config-file.h>

#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>

namespace {

/// "obs/dock_placed": the dock was shown once; from then on OBS keeps where the streamer put it.
const char kDockPlacedKey[] = "obs/dock_placed";

QPointer<QDockWidget> g_dock;
QPointer<VelmarDockPanel> g_panel;
bool g_hooked = false;

void HandleFrontendEvent(enum obs_frontend_event event, void*)
{
    if (!g_panel)
        return;
    switch (event) {
    case OBS_FRONTEND_EVENT_FINISHED_LOADING: {
        // OBS has restored its docks by now. The first time, the Velmar dock is shown on the right
        // (OBS adds a module's dock hidden); afterwards OBS's own saved layout decides.
        VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
        if (g_dock && !settings.value(QLatin1String(kDockPlacedKey), false).toBool()) {
            g_dock->show();
            if (auto* main = static_cast<QMainWindow*>(obs_frontend_get_main_window())) {
                main->addDockWidget(Qt::RightDockWidgetArea, g_dock);
                g_dock->setFloating(false);
                main->resizeDocks({g_dock.data()}, {320}, Qt::Horizontal);
            }
            settings.setValue(QLatin1String(kDockPlacedKey), true);
        }
        g_panel->HandleObsLoaded();
        break;
    }
    case OBS_FRONTEND_EVENT_EXIT:
        g_panel->HandleObsExit();
        break;
    default:
        break;
    }
}

/// Closing OBS during a show: the dock's session ends it, after the question OBS itself would ask
/// ("ConfirmOnExit" in OBS's settings, on unless the streamer turned it off).
ObsCloseGuard::Show ShowOfPanel(VelmarDockPanel* panel)
{
    QPointer<VelmarDockPanel> p(panel);
    ObsCloseGuard::Show show;
    show.on = [p]() { return p && p->Session().GetState() != LiveSession::State::Idle; };
    show.end = [p]() {
        if (p)
            p->Session().Stop();
    };
    show.settled = [p]() {
        return (!p || p->Session().GetState() == LiveSession::State::Idle) && !obs_frontend_streaming_active();
    };
    show.askFirst = []() {
        config_t* global = obs_frontend_get_global_config();
        return !global || config_get_bool(global, "General", "ConfirmOnExit");
    };
    return show;
}

} // namespace

void VelmarObsDock::Install(const PluginLoader* plugins)
{
    if (g_dock)
        return;
    auto* main = static_cast<QMainWindow*>(obs_frontend_get_main_window());
    if (!main)
        return;
    auto* dock = new QDockWidget(main);
    dock->setObjectName(QStringLiteral("velmar_dock"));
    dock->setWindowTitle(QStringLiteral("Velmar 直播"));
    // The kit's version, the same the packages and the updater report, for a streamer asking for help.
    dock->setToolTip(QStringLiteral("Velmar 直播插件 %1").arg(KitVersion()));
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable
                      | QDockWidget::DockWidgetClosable);
    auto* panel = new VelmarDockPanel(dock);
    panel->AttachPlugins(plugins);
    dock->setWidget(panel);
    dock->setMinimumWidth(280);
    // OBS adds it to its "Docks" menu and restores where the streamer put it last time.
    obs_frontend_add_dock(dock);
    new ObsCloseGuard(main, ShowOfPanel(panel));
    g_dock = dock;
    g_panel = panel;
    if (!g_hooked) {
        obs_frontend_add_event_callback(&HandleFrontendEvent, nullptr);
        g_hooked = true;
    }
}

void VelmarObsDock::Remove()
{
    if (g_hooked) {
        obs_frontend_remove_event_callback(&HandleFrontendEvent, nullptr);
        g_hooked = false;
    }
    // Normally the main window has deleted the dock by now; when the module goes first, so does it.
    delete g_dock.data();
}
