// The library's entry points: registration of the "Phonecast" source class and its two callbacks.
// Phonecast has no ConfigPlugin.
#include "MirrorFeed.h"
#include "Phonecast.h"
#include "PhonecastKeys.h"
#include "PhonecastMonitor.h"
#include "PluginFrame.h"
#include "UI_MirrorSetting.h"

#include <QCoreApplication>

namespace {

ImageSource* OBS_STDCALL CreateSourceProc(XElement* data)
{
    return PluginFrame::CreateSource<Phonecast>(data);
}

/// One mirroring source per scene: a second one is never created; the wizard opens on the existing
/// source instead (as an edit), and the callback reports false. Creating a source succeeds only
/// when the wizard finished with a phone connected (or casting).
bool OBS_STDCALL ConfigSourceProc(XElement* element, bool creating)
{
    using namespace PhonecastKeys;
    if (!element) {
        PluginFrame::LogNullElement(kDisplayName);
        return false;
    }
    if (XElement* existing = PluginFrame::FindDuplicateSource(element)) {
        element = existing;
        creating = false;
    }
    XElement* data = PluginFrame::EnsureDataElement(element);
    if (creating) {
        data->SetInt(kBaseSizeCX, 0);
        data->SetInt(kBaseSizeCY, 0);
        element->SetInt(kCX, 0);
        element->SetInt(kCY, 0);
    }
    int result = 1;
    {
        UI_MirrorSetting dialog(element, creating);
        result = dialog.exec();
    }
    return result == 0 && creating;
}

/// Before the export of the same name, which hides the class from here on.
QObject* MonitorObject()
{
    return PhonecastMonitor::Instance();
}

void ReleaseMonitor()
{
    PhonecastMonitor::Release();
}

} // namespace

VELMAR_PLUGIN_API bool VELMAR_PLUGIN_CDECL LoadPluginEx(int key)
{
    using namespace PhonecastKeys;
    if (key == kVelmarHostLoadKey)
        API->RegisterImageSourceClass(kClassName, kDisplayName, CreateSourceProc, ConfigSourceProc, kExtendedRegistration);
    else
        OBSRegisterImageSourceClass(kClassName, kDisplayName, CreateSourceProc, ConfigSourceProc);
    return true;
}

/// The receiver's threads end here, and the library's own objects go, while the process still has
/// everything they use: the host may unload the library's code afterwards.
VELMAR_PLUGIN_API void VELMAR_PLUGIN_CDECL UnloadPlugin()
{
    ReleaseMonitor();
    ReleaseHandlerFeed();
    QCoreApplication::sendPostedEvents(); // nothing queued by the receiver's threads is left behind
}

VELMAR_PLUGIN_API const wchar_t* VELMAR_PLUGIN_CDECL GetPluginName()
{
    return PhonecastKeys::kDisplayName;
}

VELMAR_PLUGIN_API const wchar_t* VELMAR_PLUGIN_CDECL GetPluginDescription()
{
    return PhonecastKeys::kDescription;
}

/// Beyond the entry points: what the sources show and play (PhonecastMonitor's signals, connected
/// by signature, and properties, read by name) for a host that counts or checks it.
VELMAR_PLUGIN_API QObject* VELMAR_PLUGIN_CDECL PhonecastMonitor()
{
    return MonitorObject();
}
