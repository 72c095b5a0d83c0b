// The library's entry points: the "RoomwardenPlugin" source class and its settings dialog, and the
// clock hook for a host that keeps time itself.
#include "PluginDeclaration.h"
#include "RoomwardenClock.h"
#include "RoomwardenPlugin.h"
#include "UI_RoomwardenSetting.h"

namespace {

struct RoomwardenExports : PluginFrame::PluginDeclaration {
    using Source = RoomwardenPlugin;
    using Dialog = UI_RoomwardenSetting;
    static constexpr CTSTR kClassName = L"RoomwardenPlugin";
    static constexpr CTSTR kDisplayName = L"房管助手";
    static constexpr CTSTR kDescription = L"自动禁言，禁言记录，解除禁言，礼物记录，自动发言，自动欢迎高级账号";
    /// One room manager per scene: a second item edits the first one's settings and is not made.
    static constexpr PluginFrame::Instances kInstances = PluginFrame::Instances::kOneRedirected;
};

} // namespace

VELMAR_PLUGIN_EXPORTS(RoomwardenExports)

/// Beyond the entry points: the clock the dialog's tables and the unblock time limit read, for a
/// host that keeps time itself (tests). Not owned; null goes back to the system's clock.
VELMAR_PLUGIN_API void VELMAR_PLUGIN_CDECL RoomwardenUseClock(RoomwardenClock* clock)
{
    RoomwardenClock::Install(clock);
}
