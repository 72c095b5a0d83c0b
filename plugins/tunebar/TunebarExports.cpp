// The library's entry points: the "Tunebar" source class and its settings dialog. Tunebar registers
// through the host's exported function, and its ConfigPlugin shows a warning.
#include "PluginDeclaration.h"
#include "Tunebar.h"
#include "UI_TunebarSetting.h"

#include "QWarningWidget.h"

namespace {

struct TunebarExports : PluginFrame::PluginDeclaration {
    using Source = Tunebar;
    using Dialog = UI_TunebarSetting;
    static constexpr CTSTR kClassName = L"Tunebar";
    static constexpr CTSTR kDisplayName = L"歌名显示";
    static constexpr CTSTR kDescription =
        L"播放器播放歌曲显示，目前支持的播放器有：QQ音乐,百度音乐,网易云音乐,酷狗音乐";
    static constexpr PluginFrame::Registration kRegistration = PluginFrame::Registration::kFreeFunction;

    static void OnConfigPlugin()
    {
        QWarningWidget::showText(QStringLiteral("ConfigPlugin - tunebar"), 2000, QWarningWidget::currentCenter, 300,
                                 600);
    }
};

} // namespace

VELMAR_PLUGIN_EXPORTS(TunebarExports)
