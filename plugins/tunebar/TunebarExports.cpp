// The library's entry points: registration of the "Tunebar" source class and the two callbacks.
#include "PluginFrame.h"
#include "Tunebar.h"
#include "UI_TunebarSetting.h"

#include "QWarningWidget.h"

namespace {

constexpr const wchar_t* kClassName = L"Tunebar";
constexpr const wchar_t* kDisplayName = L"歌名显示";
constexpr const wchar_t* kDescription = L"播放器播放歌曲显示，目前支持的播放器有：QQ音乐,百度音乐,网易云音乐,酷狗音乐";

ImageSource* OBS_STDCALL CreateSourceProc(XElement* data)
{
    return PluginFrame::CreateSource<Tunebar>(data);
}

bool OBS_STDCALL ConfigSourceProc(XElement* element, bool creating)
{
    return PluginFrame::RunConfig(element, creating, kDisplayName, false, [](XElement* e) {
        UI_TunebarSetting dialog(e);
        return dialog.exec();
    });
}

} // namespace

VELMAR_PLUGIN_API bool VELMAR_PLUGIN_CDECL LoadPluginEx(int key)
{
    (void)key;
    OBSRegisterImageSourceClass(kClassName, kDisplayName, CreateSourceProc, ConfigSourceProc);
    return true;
}

VELMAR_PLUGIN_API void VELMAR_PLUGIN_CDECL UnloadPlugin()
{
}

VELMAR_PLUGIN_API void VELMAR_PLUGIN_CDECL ConfigPlugin()
{
    QWarningWidget::showText(QStringLiteral("ConfigPlugin - tunebar"), 2000, QWarningWidget::currentCenter, 300, 600);
}

VELMAR_PLUGIN_API const wchar_t* VELMAR_PLUGIN_CDECL GetPluginName()
{
    return kDisplayName;
}

VELMAR_PLUGIN_API const wchar_t* VELMAR_PLUGIN_CDECL GetPluginDescription()
{
    return kDescription;
}
