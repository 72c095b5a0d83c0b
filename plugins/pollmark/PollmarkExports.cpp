// The library's entry points: registration of the "Pollmark" source class and the two callbacks.
#include "Pollmark.h"
#include "PluginFrame.h"
#include "UI_VoteSetting.h"

namespace {

constexpr const wchar_t* kClassName = L"Pollmark";
constexpr const wchar_t* kDisplayName = L"弹幕投票";
constexpr const wchar_t* kDescription = L"发起投票，在一定时间内根据观众发送的弹幕内容来统计结果";

ImageSource* OBS_STDCALL CreateSourceProc(XElement* data)
{
    return PluginFrame::CreateSource<Pollmark>(data);
}

bool OBS_STDCALL ConfigSourceProc(XElement* element, bool creating)
{
    return PluginFrame::RunConfig(element, creating, kDisplayName, true, [](XElement* e) {
        UI_VoteSetting dialog(e);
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
