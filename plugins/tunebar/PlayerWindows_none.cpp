// Builds without a window system: scans find no player.
#include "PlayerWindows.h"

namespace {

// Reports every scan as succeeding with nothing found, so callers see no failure and no player.
class NoPlayerWindows final : public PlayerWindows {
public:
    bool FindProcesses(const QStringList&, QVector<PlayerProcess>* found) override
    {
        found->clear();
        return true;
    }
    bool IsRunning(const QString&, quint32) override { return false; }
    // The inherited WindowTexts calls this per window, giving one empty string each.
    QString WindowText(PlayerWindowId, int) override { return QString(); }
};

} // namespace

std::unique_ptr<PlayerWindows> PlayerWindows::Create()
{
    return std::make_unique<NoPlayerWindows>();
}
