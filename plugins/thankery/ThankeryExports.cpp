// The library's entry points: the "ThankeryPlugin" source class and its settings dialog.
#include "PluginDeclaration.h"
#include "ThankeryPlugin.h"
#include "UI_ThankeryPluginSetting.h"

namespace {

struct ThankeryExports : PluginFrame::PluginDeclaration {
    using Source = ThankeryPlugin;
    using Dialog = UI_ThankeryPluginSetting;
    static constexpr CTSTR kClassName = L"ThankeryPlugin";
    static constexpr CTSTR kDisplayName = L"礼物答谢";
    static constexpr CTSTR kDescription = L"自动答谢其他用户送的礼物";
};

} // namespace

VELMAR_PLUGIN_EXPORTS(ThankeryExports)
