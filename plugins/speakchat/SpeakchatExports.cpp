// The library's entry points: registration of the "Speakchat" source class and the two callbacks.
#include "PluginFrame.h"
#include "Speakchat.h"
#include "SpeakchatKeys.h"
#include "SpeechMonitor.h"
#include "UI_TTSSetting.h"
#include "VoiceHandle.h"

namespace {

constexpr const wchar_t* kClassName = L"Speakchat";
constexpr const wchar_t* kDisplayName = L"语音弹幕";
constexpr const wchar_t* kDescription = L"把弹幕转成真人语音";

ImageSource* OBS_STDCALL CreateSourceProc(XElement* data)
{
    return PluginFrame::CreateSource<Speakchat>(data);
}

bool OBS_STDCALL ConfigSourceProc(XElement* element, bool creating)
{
    return PluginFrame::RunConfig(element, creating, kDisplayName, true, [](XElement* e) {
        using namespace SpeakchatKeys;
        XElement* data = PluginFrame::EnsureDataElement(e);
        data->SetFloat(kBaseSizeCX, kBaseSize);
        data->SetFloat(kBaseSizeCY, kBaseSize);
        e->SetFloat(kCX, kBaseSize);
        e->SetFloat(kCY, kBaseSize);
        UI_TTSSetting dialog(e);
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
    Singleton<VoiceHandle>::Release();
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

/// Beyond the five entry points: the reader's events (SpeechMonitor's signals, connected by name)
/// for a host that shows or counts what is spoken.
VELMAR_PLUGIN_API QObject* VELMAR_PLUGIN_CDECL SpeakchatMonitor()
{
    return SpeechMonitor::Instance();
}
