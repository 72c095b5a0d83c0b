// The library's entry points: the "Phonecast" source class and its wizard, and what the sources show
// and play for a host that checks it. Phonecast has no ConfigPlugin, registers through the extended
// form when the host asks for it, and its wizard is told whether the item is being created.
#include "MirrorFeed.h"
#include "Phonecast.h"
#include "PhonecastKeys.h"
#include "PhonecastMonitor.h"
#include "PluginDeclaration.h"
#include "UI_MirrorSetting.h"

#include <QCoreApplication>

namespace {

struct PhonecastExports : PluginFrame::PluginDeclaration {
    using Source = Phonecast;
    using Dialog = UI_MirrorSetting;
    static constexpr CTSTR kClassName = PhonecastKeys::kClassName;
    static constexpr CTSTR kDisplayName = PhonecastKeys::kDisplayName;
    static constexpr CTSTR kDescription = PhonecastKeys::kDescription;
    /// One mirroring source per scene: a second one is never created; the wizard opens on the
    /// existing source instead, as an edit.
    static constexpr PluginFrame::Instances kInstances = PluginFrame::Instances::kOneRedirected;
    static constexpr bool kEnsureData = true;
    static constexpr bool kDialogTakesCreating = true;
    /// Creating a source succeeds only when the wizard finished with a phone connected (or casting);
    /// an edit reports false.
    static constexpr bool kOnlyCreationReportsConfirm = true;
    static constexpr PluginFrame::Registration kRegistration = PluginFrame::Registration::kExtendedOnHostKey;
    static constexpr int kRegistrationFlag = PhonecastKeys::kExtendedRegistration;
    /// The phone's screen and its sound.
    static constexpr unsigned kOutputs = kSourceOutputPicture | kSourceOutputSound;

    /// A new item starts at size 0, 0 until the first picture (or the default image) sizes it.
    static void BeforeDialog(XElement* element, bool creating)
    {
        using namespace PhonecastKeys;
        if (!creating)
            return;
        XElement* data = PluginFrame::EnsureDataElement(element);
        data->SetInt(kBaseSizeCX, 0);
        data->SetInt(kBaseSizeCY, 0);
        element->SetInt(kCX, 0);
        element->SetInt(kCY, 0);
    }

    /// The receiver's threads end here, and the library's own objects go, while the process still
    /// has everything they use: the host may unload the library's code afterwards.
    static void OnUnloadPlugin()
    {
        PhonecastMonitor::Release();
        ReleaseHandlerFeed();
        QCoreApplication::sendPostedEvents(); // nothing queued by the receiver's threads is left behind
    }

    /// Before the export of the same name, which hides the class from here on.
    static QObject* Monitor() { return PhonecastMonitor::Instance(); }
};

} // namespace

VELMAR_PLUGIN_EXPORTS_WITHOUT_CONFIG(PhonecastExports)

/// Beyond the entry points: what the sources show and play (PhonecastMonitor's signals, connected
/// by signature, and properties, read by name) for a host that counts or checks it.
VELMAR_PLUGIN_API QObject* VELMAR_PLUGIN_CDECL PhonecastMonitor()
{
    return PhonecastExports::Monitor();
}
