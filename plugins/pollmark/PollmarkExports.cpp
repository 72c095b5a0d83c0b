// The library's entry points: the "Pollmark" source class and its settings dialog.
#include "PluginDeclaration.h"
#include "Pollmark.h"
#include "UI_VoteSetting.h"
#include "VoteHandle.h"

namespace {

struct PollmarkExports : PluginFrame::PluginDeclaration {
    using Source = Pollmark;
    using Dialog = UI_VoteSetting;
    static constexpr CTSTR kClassName = L"Pollmark";
    static constexpr CTSTR kDisplayName = L"弹幕投票";
    static constexpr CTSTR kDescription = L"发起投票，在一定时间内根据观众发送的弹幕内容来统计结果";
    static constexpr bool kEnsureData = true;
};

} // namespace

VELMAR_PLUGIN_EXPORTS(PollmarkExports)

/// Beyond the five entry points: the process's vote (VoteHandle: StateChange and the properties
/// question, answers, counts, read by name) for a host that reports the show.
VELMAR_PLUGIN_API QObject* VELMAR_PLUGIN_CDECL PollmarkMonitor()
{
    return Singleton<VoteHandle>::Instance(true);
}
