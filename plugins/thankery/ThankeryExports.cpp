// The library's entry points: registration of the "ThankeryPlugin" source class and the two callbacks.
#include "PluginFrame.h"
#include "ThankeryPlugin.h"
#include "UI_ThankeryPluginSetting.h"

namespace {

constexpr const wchar_t* kClassName = L"ThankeryPlugin";
constexpr const wchar_t* kDisplayName = L"礼物答谢";
constexpr const wchar_t* kDescription = L"自动答谢其他用户送的礼物";

ImageSource* OBS_STDCALL CreateSourceProc(XElement* data)
{
    return PluginFrame::CreateSource<ThankeryPlugin>(data);
}

bool OBS_STDCALL ConfigSourceProc(XElement* element, bool creating)
{
    return PluginFrame::RunConfig(element, creating, kDisplayName, false, [](XElement* e) {
        UI_ThankeryPluginSetting dialog(e);
        return dialog.exec();
    });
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
