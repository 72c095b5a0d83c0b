/*
 * Sorts a music player's window titles into song titles and auxiliary windows, and decorates the
 * chosen title for display. Each supported executable has a reject check that combines an exact
 * list, sometimes a substring pattern, and the shared helper-window list. IsSongTitle picks the
 * check by exact, case-sensitive comparison of the process name. DisplayText applies that player's
 * suffix.
 */
#include "PlayerTitles.h"

namespace PlayerTitles {

namespace {

const QString kQQ = QStringLiteral("QQMusic.exe");
const QString kBaidu = QStringLiteral("BaiduMusic.exe");
const QString kCloud = QStringLiteral("cloudmusic.exe");
const QString kKuGou = QStringLiteral("KuGou.exe");

// Auxiliary windows every player shares: the input method's and GDI+'s helper windows.
bool IsImeOrHelperWindow(const QString& title)
{
    static const QStringList common = {QStringLiteral("GDI+ Window"), QStringLiteral("G"),
                                       QStringLiteral("HintWnd"),     QStringLiteral("Sogou_TSF_UI"),
                                       QStringLiteral("MSCTFIME UI"), QStringLiteral("Default IME")};
    return common.contains(title);
}

bool QQRejects(const QString& title)
{
    static const QStringList exact = {QStringLiteral("DesktopLyric"),
                                      QStringLiteral("AtlAlphaHints"),
                                      QStringLiteral("TXMenuWindow"),
                                      QStringLiteral("CMobileDeviceLogicWnd"),
                                      QStringLiteral("QQMusic_MolePluginWnd"),
                                      QStringLiteral("TipWindow"),
                                      QStringLiteral("Dialog")};
    // A title containing "_COM_WND_" anywhere is rejected, whatever text surrounds it.
    return exact.contains(title) || title.contains(QStringLiteral("_COM_WND_")) || IsImeOrHelperWindow(title);
}

bool BaiduRejects(const QString& title)
{
    static const QStringList exact = {QStringLiteral("DeskLyricCtrl"), QStringLiteral("音量"),
                                      QStringLiteral("百度音乐"), QStringLiteral("MCI command handling window"),
                                      QStringLiteral("AXWIN Frame Window")};
    // A title holding both a '{' and a '}' anywhere, in either order, is rejected, such as "x{y}";
    // either brace alone does not reject.
    return exact.contains(title) || (title.contains(QLatin1Char('{')) && title.contains(QLatin1Char('}')))
           || IsImeOrHelperWindow(title);
}

bool CloudRejects(const QString& title)
{
    static const QStringList exact = {QStringLiteral("桌面歌词"), QStringLiteral("Mode Indicator"),
                                      QStringLiteral("迷你播放器")};
    return exact.contains(title) || IsImeOrHelperWindow(title);
}

bool KuGouRejects(const QString& title)
{
    static const QStringList exact = {QStringLiteral("ActiveMovie Window"), QStringLiteral("皮肤与窗口调整"),
                                      QStringLiteral("主题皮肤与窗口调整"), QStringLiteral("酷狗音乐"),
                                      QStringLiteral("传歌到手机")};
    return exact.contains(title) || IsImeOrHelperWindow(title);
}

} // namespace

QStringList Players()
{
    // Callers scan in this order, and the names must equal process names exactly, since
    // IsSongTitle compares them with ==.
    return {kQQ, kBaidu, kCloud, kKuGou};
}

bool IsSongTitle(const QString& processName, const QString& title)
{
    if (title.isEmpty())
        return false;
    if (processName == kQQ)
        return !QQRejects(title);
    if (processName == kBaidu)
        return !BaiduRejects(title);
    if (processName == kCloud)
        return !CloudRejects(title);
    if (processName == kKuGou)
        return !KuGouRejects(title);
    // An unknown process name never yields a song title, even when the title is not empty.
    return false;
}

QString DisplayText(const QString& title, const QString& processName)
{
    if (title.isEmpty())
        return NoPlayerText();
    if (processName == kQQ) {
        QString song = title;
        // Titles of one or two characters are kept whole; for example "abcde" becomes "abc", then
        // "abc- QQ音乐", with no space before the dash.
        if (song.size() > 2)
            song.chop(2);
        return song + QStringLiteral("- QQ音乐");
    }
    if (processName == kCloud)
        return title + QStringLiteral("- 网易云音乐");
    // Baidu, KuGou and unknown processes get the title unchanged and no suffix.
    return title;
}

QString NoPlayerText()
{
    return QStringLiteral("请打开音乐播放器");
}

} // namespace PlayerTitles
