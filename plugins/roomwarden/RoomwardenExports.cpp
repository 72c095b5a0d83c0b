// The library's entry points: registration of the "RoomwardenPlugin" source class and the two callbacks.
#include "PluginFrame.h"
#include "RoomwardenClock.h"
#include "RoomwardenPlugin.h"
#include "UI_RoomwardenSetting.h"

namespace {

constexpr const wchar_t* kClassName = L"RoomwardenPlugin";
constexpr const wchar_t* kDisplayName = L"房管助手";
constexpr const wchar_t* kDescription = L"自动禁言，禁言记录，解除禁言，礼物记录，自动发言，自动欢迎高级账号";

ImageSource* OBS_STDCALL CreateSourceProc(XElement* data)
{
    return PluginFrame::CreateSource<RoomwardenPlugin>(data);
}

/// One room manager per scene: whatever the creating flag says, an existing source of the class gets
/// the dialog instead, and the call reports false so that no second item is made.
bool OBS_STDCALL ConfigSourceProc(XElement* element, bool creating)
{
    (void)creating;
    if (!element) {
        PluginFrame::LogNullElement(kDisplayName);
        return false;
    }
    if (XElement* existing = PluginFrame::FindDuplicateSource(element)) {
        UI_RoomwardenSetting dialog(existing);
        dialog.exec();
        return false;
    }
    UI_RoomwardenSetting dialog(element);
    return dialog.exec() == 0;
}

} // namespace

VELMAR_PLUGIN_API bool VELMAR_PLUGIN_CDECL LoadPluginEx(int key)
{
    (void)key;
    API->RegisterImageSourceClass(kClassName, kDisplayName, CreateSourceProc, ConfigSourceProc);
    return true;
}

VELMAR_PLUGIN_API void VELMAR_PLUGIN_CDECL UnloadPlugin()
{
}

VELMAR_PLUGIN_API void VELMAR_PLUGIN_CDECL ConfigPlugin()
{
}

VELMAR_PLUGIN_API const wchar_t* VELMAR_PLUGIN_CDECL GetPluginName()
{
    return kDisplayName;
}

VELMAR_PLUGIN_API const wchar_t* VELMAR_PLUGIN_CDECL GetPluginDescription()
{
    return kDescription;
}

/// Beyond the entry points: the clock the dialog's tables and the unblock time limit read, for a
/// host that keeps time itself (tests). Not owned; null goes back to the system's clock.
VELMAR_PLUGIN_API void VELMAR_PLUGIN_CDECL RoomwardenUseClock(RoomwardenClock* clock)
{
    RoomwardenClock::Install(clock);
}
