// The library's entry points: the "Speakchat" source class and its settings dialog, and the reader's
// events for a host that shows or counts what is spoken.
#include "PluginDeclaration.h"
#include "Speakchat.h"
#include "SpeakchatKeys.h"
#include "SpeechMonitor.h"
#include "UI_TTSSetting.h"
#include "VoiceHandle.h"

namespace {

struct SpeakchatExports : PluginFrame::PluginDeclaration {
    using Source = Speakchat;
    using Dialog = UI_TTSSetting;
    static constexpr CTSTR kClassName = L"Speakchat";
    static constexpr CTSTR kDisplayName = L"语音弹幕";
    static constexpr CTSTR kDescription = L"把弹幕转成真人语音";
    static constexpr bool kEnsureData = true;
    /// Speech only: the source draws nothing.
    static constexpr unsigned kOutputs = kSourceOutputSound;

    /// The source draws nothing: its item gets a fixed base size, written whether or not the
    /// dialog is then confirmed.
    static void BeforeDialog(XElement* element, bool creating)
    {
        using namespace SpeakchatKeys;
        XElement* data = PluginFrame::EnsureDataElement(element);
        data->SetFloat(kBaseSizeCX, kBaseSize);
        data->SetFloat(kBaseSizeCY, kBaseSize);
        element->SetFloat(kCX, kBaseSize);
        element->SetFloat(kCY, kBaseSize);
    }

    /// The speech worker (and its thread) goes with the library.
    static void OnUnloadPlugin() { Singleton<VoiceHandle>::Release(); }
};

} // namespace

VELMAR_PLUGIN_EXPORTS(SpeakchatExports)

/// Beyond the five entry points: the reader's events (SpeechMonitor's signals, connected by name)
/// for a host that shows or counts what is spoken.
VELMAR_PLUGIN_API QObject* VELMAR_PLUGIN_CDECL SpeakchatMonitor()
{
    return SpeechMonitor::Instance();
}
