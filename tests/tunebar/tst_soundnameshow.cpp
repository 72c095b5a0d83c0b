// The scanner against a private X server with stand-in player processes named like the real
// players: which windows are taken, what is shown, the tracking state, and the once-a-second rule.
#include "LogManager.h"
#include "PlayerTitles.h"
#include "PlayerWindows.h"
#include "PrivateServer.h"
#include "SoundNameShow.h"
#include "TunebarTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include <xcb/xcb.h>

using namespace TunebarTest;

namespace {

const QString kQQ = QStringLiteral("QQMusic.exe");
const QString kBaidu = QStringLiteral("BaiduMusic.exe");
const QString kCloud = QStringLiteral("cloudmusic.exe");
const QString kKuGou = QStringLiteral("KuGou.exe");

/// Sets (or with no windows, removes) the root window's _NET_CLIENT_LIST, as a window manager would.
bool SetClientList(const QString& display, const QVector<quint32>& windows)
{
    // xcb_connect returns a connection object even when it fails, so that object is disconnected
    // on the error path as well.
    xcb_connection_t* conn = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        return false;
    }
    // The root window of the display's first screen.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    // The 16 is the length of "_NET_CLIENT_LIST"; only_if_exists is 0, so the atom is created if
    // it does not exist yet.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, 16, "_NET_CLIENT_LIST"), nullptr);
    // An empty list removes the property rather than storing an empty one.
    if (windows.isEmpty())
        xcb_delete_property(conn, root, atom->atom);
    else
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_WINDOW, 32,
                            uint32_t(windows.size()), windows.constData());
    // XCB replies are allocated with malloc, so they are released with free.
    free(atom);
    // Waiting for a GetInputFocus reply is a round trip: the server has handled the property
    // change before the connection closes, so the next scan sees it.
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    xcb_disconnect(conn);
    return true;
}

} // namespace

class TestSoundNameShow : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<VelmarTest::PrivateXServer> x_;
    // Each ScanLater adds 1000 to this clock; the scanner reads it through SetClock.
    qint64 now_ = 100000;
    std::unique_ptr<SoundNameShow> scanner_;
    std::unique_ptr<QSignalSpy> spy_;

    void NewScanner()
    {
        // The spy is dropped first, because it watches the scanner that is about to be replaced.
        spy_.reset();
        // No MPRIS source is given, so only player windows can produce a line.
        scanner_ = std::make_unique<SoundNameShow>(PlayerWindows::Create(), nullptr);
        scanner_->SetClock([this]() { return now_; });
        scanner_->SetPlayers(PlayerTitles::Players());
        scanner_->SetRunning(true);
        spy_ = std::make_unique<QSignalSpy>(scanner_.get(), &SoundNameShow::TextChange);
    }

    /// One scan a second later; the lines announced by it.
    QStringList ScanLater()
    {
        // One second later meets the once-a-second rule, so the scan runs.
        now_ += 1000;
        const int before = spy_->count();
        // "<no scan>" tells a skipped scan apart from one that ran and announced nothing.
        if (!scanner_->Scan())
            return {QStringLiteral("<no scan>")};
        QStringList lines;
        // Only the signals emitted by this scan are returned.
        for (int i = before; i < spy_->count(); ++i)
            lines << spy_->at(i).at(0).toString();
        return lines;
    }

private slots:
    void initTestCase()
    {
        InitEnvironment();
        x_ = std::make_unique<VelmarTest::PrivateXServer>();
        QVERIFY2(x_->IsRunning(), qPrintable(x_->Error()));
        // Makes the private X server the default display, which PlayerWindows::Create connects to.
        x_->ExportToEnvironment();
    }

    // A fresh scanner for each test, so tracking and the last line shown do not carry over between
    // tests.
    void init() { NewScanner(); }

    void cleanup()
    {
        // The spy is dropped before the scanner it watches.
        spy_.reset();
        scanner_.reset();
    }

    // Each auxiliary window of a player is passed over; a song window after it ("晴天 - 周杰伦 -")
    // is taken and shown as that player's line.
    void rejectedTitlesArePassedOver_data()
    {
        QTest::addColumn<QString>("player");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        const QStringList shared = {QStringLiteral("GDI+ Window"), QStringLiteral("G"),
                                    QStringLiteral("HintWnd"),     QStringLiteral("Sogou_TSF_UI"),
                                    QStringLiteral("MSCTFIME UI"), QStringLiteral("Default IME")};
        struct PlayerRows {
            QString name;
            // QQ drops the trailing " -" before appending; cloud keeps it, which gives the "--" in
            // "晴天 - 周杰伦 -- 网易云音乐".
            QString shown; ///< the line for "晴天 - 周杰伦 -"
            QStringList rejected;
        };
        const QList<PlayerRows> table = {
            {kQQ, QStringLiteral("晴天 - 周杰伦- QQ音乐"),
             QStringList{QStringLiteral("DesktopLyric"), QStringLiteral("AtlAlphaHints"),
                         QStringLiteral("TXMenuWindow"), QStringLiteral("CMobileDeviceLogicWnd"),
                         QStringLiteral("QQMusic_MolePluginWnd"), QStringLiteral("TipWindow"), QStringLiteral("Dialog"),
                         QStringLiteral("QQ_COM_WND_0x1A")}
                 + shared},
            {kBaidu, QStringLiteral("晴天 - 周杰伦 -"),
             QStringList{QStringLiteral("DeskLyricCtrl"), QStringLiteral("音量"), QStringLiteral("百度音乐"),
                         QStringLiteral("MCI command handling window"), QStringLiteral("{8A2B-11}"),
                         QStringLiteral("AXWIN Frame Window")}
                 + shared},
            {kCloud, QStringLiteral("晴天 - 周杰伦 -- 网易云音乐"),
             QStringList{QStringLiteral("桌面歌词"), QStringLiteral("Mode Indicator"), QStringLiteral("迷你播放器")}
                 + shared},
            {kKuGou, QStringLiteral("晴天 - 周杰伦 -"),
             QStringList{QStringLiteral("ActiveMovie Window"), QStringLiteral("皮肤与窗口调整"),
                         QStringLiteral("主题皮肤与窗口调整"), QStringLiteral("酷狗音乐"), QStringLiteral("传歌到手机")}
                 + shared},
        };
        // One row for each rejected title of each player, named by player and title; the shared
        // list is rejected by every player.
        for (const PlayerRows& player : table) {
            for (const QString& title : player.rejected)
                QTest::addRow("%s %s", qPrintable(player.name), qPrintable(title))
                    << player.name << title << player.shown;
        }
    }

    void rejectedTitlesArePassedOver()
    {
        QFETCH(QString, player);
        QFETCH(QString, title);
        QFETCH(QString, shown);
        Player p(player, x_->Address());
        QVERIFY(p.Start({title}));
        // The player has only its rejected window at first, so nothing may be taken.
        QCOMPARE(ScanLater(), QStringList()); // only the auxiliary window: nothing found, nothing shown
        QVERIFY(!scanner_->IsTracking());
        // "add" opens a second window with a song title; this is the one that must be taken.
        QVERIFY(p.Command(QStringLiteral("add 晴天 - 周杰伦 -")));
        QCOMPARE(ScanLater(), QStringList{shown});
        QVERIFY(scanner_->IsTracking());
        // Tracking follows the process that owns the taken window.
        QCOMPARE(scanner_->TrackedProcessName(), player);
    }

    void lineShownPerPlayer_data()
    {
        QTest::addColumn<QString>("player");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("QQ drops two and appends")
            << kQQ << QStringLiteral("告白气球 - 周杰伦 -") << QStringLiteral("告白气球 - 周杰伦- QQ音乐");
        QTest::newRow("cloud appends with no space")
            << kCloud << QStringLiteral("晴天 - 周杰伦") << QStringLiteral("晴天 - 周杰伦- 网易云音乐");
        QTest::newRow("Baidu unchanged") << kBaidu << QStringLiteral("稻香 - 周杰伦")
                                         << QStringLiteral("稻香 - 周杰伦");
        QTest::newRow("KuGou unchanged") << kKuGou << QStringLiteral("周杰伦 - 七里香")
                                         << QStringLiteral("周杰伦 - 七里香");
    }

    void lineShownPerPlayer()
    {
        QFETCH(QString, player);
        QFETCH(QString, title);
        QFETCH(QString, shown);
        Player p(player, x_->Address());
        QVERIFY(p.Start({title}));
        QCOMPARE(ScanLater(), QStringList{shown});
        // A second scan with the same title announces nothing.
        QCOMPARE(ScanLater(), QStringList()); // unchanged: announced once
    }

    void rejectedTitleKeepsThePreviousSong()
    {
        Player p(kCloud, x_->Address());
        QVERIFY(p.Start({QStringLiteral("晴天")}));
        QCOMPARE(ScanLater(), QStringList{QStringLiteral("晴天- 网易云音乐")});
        // "set 0" retitles the first window; a rejected title leaves the last song in place and
        // tracking unchanged.
        QVERIFY(p.Command(QStringLiteral("set 0 GDI+ Window")));
        QCOMPARE(ScanLater(), QStringList());
        QCOMPARE(scanner_->CurrentTitle(), QStringLiteral("晴天"));
        QVERIFY(scanner_->IsTracking());
        QVERIFY(p.Command(QStringLiteral("set 0 稻香")));
        QCOMPARE(ScanLater(), QStringList{QStringLiteral("稻香- 网易云音乐")});
    }

    void playerQuittingAsksToOpenOne()
    {
        Player p(kKuGou, x_->Address());
        QVERIFY(p.Start({QStringLiteral("七里香")}));
        QCOMPARE(ScanLater(), QStringList{QStringLiteral("七里香")});
        p.Quit();
        // The prompt is announced once when the tracked player ends; the next scan finds nothing
        // new.
        QCOMPARE(ScanLater(), QStringList{QStringLiteral("请打开音乐播放器")});
        QVERIFY(!scanner_->IsTracking());
        QCOMPARE(ScanLater(), QStringList());
    }

    void laterProcessReplacesAnEarlierOne_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("shown"); // the second's line for "第二首 - 歌手 -"
        QTest::newRow("QQ then cloud") << kQQ << kCloud << QStringLiteral("第二首 - 歌手 -- 网易云音乐");
        QTest::newRow("cloud then QQ") << kCloud << kQQ << QStringLiteral("第二首 - 歌手- QQ音乐");
    }

    void laterProcessReplacesAnEarlierOne()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, shown);
        Player a(first, x_->Address()), b(second, x_->Address());
        QVERIFY(a.Start({QStringLiteral("第一首 - 歌手 -")}));
        QVERIFY(b.Start({QStringLiteral("第二首 - 歌手 -")}));
        // Both processes are running; the case depends on the second having the higher process id.
        QVERIFY(b.Pid() > a.Pid());
        QCOMPARE(ScanLater(), QStringList{shown});
        // The process with the higher id wins whichever player it is.
        QCOMPARE(scanner_->TrackedProcessName(), second);
    }

    void twoScansWithinASecondDoNothing()
    {
        Player p(kBaidu, x_->Address());
        QVERIFY(p.Start({QStringLiteral("稻香")}));
        // Scanning without advancing the clock shows the first scan is never held back.
        QVERIFY(scanner_->Scan()); // the first scan runs whatever the clock says
        QCOMPARE(spy_->count(), 1);
        QVERIFY(p.Command(QStringLiteral("set 0 晴天")));
        now_ += 999;
        // 999 ms after the last scan is too soon: nothing is read and the old title stays.
        QVERIFY(!scanner_->Scan());
        QCOMPARE(spy_->count(), 1);
        QCOMPARE(scanner_->CurrentTitle(), QStringLiteral("稻香"));
        now_ += 1;
        // At exactly 1000 ms the scan runs and picks up the new title.
        QVERIFY(scanner_->Scan());
        QCOMPARE(spy_->count(), 2);
        QCOMPARE(spy_->last().at(0).toString(), QStringLiteral("晴天"));
    }

    void stoppedScannerDoesNothing()
    {
        Player p(kBaidu, x_->Address());
        QVERIFY(p.Start({QStringLiteral("稻香")}));
        scanner_->SetRunning(false);
        // A stopped scanner refuses to scan even a second later.
        QCOMPARE(ScanLater(), QStringList{QStringLiteral("<no scan>")});
        QCOMPARE(spy_->count(), 0);
    }

    void otherProgramsAreIgnored()
    {
        // Neither process name matches: one lacks ".exe" and the other differs in case.
        Player other(QStringLiteral("cloudmusic"), x_->Address()); // not the executable name
        Player lower(QStringLiteral("CLOUDMUSIC.EXE"), x_->Address());
        QVERIFY(other.Start({QStringLiteral("晴天")}));
        QVERIFY(lower.Start({QStringLiteral("晴天")}));
        QCOMPARE(ScanLater(), QStringList());
        QVERIFY(!scanner_->IsTracking());
    }

    void legacyWindowNameIsRead()
    {
        Player p(kCloud, x_->Address());
        QVERIFY(p.Start({QStringLiteral("桌面歌词")}));
        // Window 0's title is one that cloud rejects, so the shown line can only come from the
        // name set by "legacy".
        QVERIFY(p.Command(QStringLiteral("legacy 0 Yesterday - The Beatles")));
        QCOMPARE(ScanLater(), QStringList{QStringLiteral("Yesterday - The Beatles- 网易云音乐")});
    }

    void windowManagersClientListIsUsed()
    {
        Player p(kCloud, x_->Address());
        QVERIFY(p.Start({QStringLiteral("未管理的窗口")}));
        QStringList out;
        QVERIFY(p.Command(QStringLiteral("add 晴天"), &out));
        QCOMPARE(out.size(), 1);
        const quint32 managed = out.first().section(QLatin1Char(' '), 2).toUInt();
        QVERIFY(managed != 0);
        // Only the second window is listed as managed; the first, titled "未管理的窗口", is left out of
        // the list.
        QVERIFY(SetClientList(x_->Address(), {managed}));
        const QStringList lines = ScanLater();
        // The list is removed before the comparison, so a failing comparison cannot leave it
        // behind for later tests.
        QVERIFY(SetClientList(x_->Address(), {}));
        QCOMPARE(lines, QStringList{QStringLiteral("晴天- 网易云音乐")});
    }

    void programUnderWineIsKnownByItsWindowsName()
    {
        Player p(kCloud, x_->Address());
        // argv[0] is the Windows path; the kernel's command name is still cloudmusic.exe.
        QVERIFY(p.StartLikeWine(QStringLiteral("C:\\Program Files (x86)\\Netease\\CloudMusic\\cloudmusic.exe"),
                                {QStringLiteral("晴天")}));
        QCOMPARE(ScanLater(), QStringList{QStringLiteral("晴天- 网易云音乐")});
    }

    void trackedPlayerIsFollowedWhileOthersCome()
    {
        Player a(kKuGou, x_->Address());
        QVERIFY(a.Start({QStringLiteral("七里香")}));
        QCOMPARE(ScanLater(), QStringList{QStringLiteral("七里香")});
        Player b(kBaidu, x_->Address());
        QVERIFY(b.Start({QStringLiteral("稻香")}));
        // While a player is tracked, the new Baidu window is not looked at.
        QCOMPARE(ScanLater(), QStringList()); // tracking: only the tracked window is read
        QVERIFY(a.Command(QStringLiteral("set 0 夜曲")));
        QCOMPARE(ScanLater(), QStringList{QStringLiteral("夜曲")});
        a.Quit();
        QCOMPARE(ScanLater(), QStringList{QStringLiteral("请打开音乐播放器")});
        // Once tracking ends, the next scan looks again and finds the Baidu player.
        QCOMPARE(ScanLater(), QStringList{QStringLiteral("稻香")});
    }

    // The X server hands a quitting program's window ids to the next program: a window's owner is
    // learned again, not taken from the window that had the id before.
    void reusedWindowIdBelongsToItsNewOwner()
    {
        QStringList out;
        quint32 first = 0;
        {
            // Scoped so this player quits before the next program starts and its window id can be
            // handed on.
            Player player(kKuGou, x_->Address());
            QVERIFY(player.Start({}));
            QVERIFY(player.Command(QStringLiteral("add 七里香"), &out));
            // The new window's id is kept to compare with the next program's.
            first = out.value(0).section(QLatin1Char(' '), 2).toUInt();
            QCOMPARE(ScanLater(), QStringList{QStringLiteral("七里香")});
        }
        Player other(QStringLiteral("notepad.exe"), x_->Address());
        QVERIFY(other.Start({}));
        QVERIFY(other.Command(QStringLiteral("add 稻香"), &out));
        const quint32 second = out.value(0).section(QLatin1Char(' '), 2).toUInt();
        // The test continues either way; the warning only records that no id was reused.
        if (second != first)
            qWarning("the server did not reuse the window id (%u, then %u): the case is weaker", first, second);
        // The KuGou player is gone, and notepad.exe's window, even if it has the old id, is not
        // taken as KuGou's.
        QCOMPARE(ScanLater(), QStringList{QStringLiteral("请打开音乐播放器")});
        QCOMPARE(ScanLater(), QStringList());
        Player kugou(kKuGou, x_->Address());
        QVERIFY(kugou.Start({QStringLiteral("夜曲")}));
        QCOMPARE(ScanLater(), QStringList{QStringLiteral("夜曲")});
    }

    void withoutADisplayNothingIsFoundAndItIsLogged()
    {
        const QByteArray display = qgetenv("DISPLAY");
        // No server answers at this display number, so every lookup must fail.
        qputenv("DISPLAY", ":9999");
        std::unique_ptr<PlayerWindows> windows = PlayerWindows::Create();
        QVector<PlayerProcess> found;
        QVERIFY(!windows->FindProcesses(PlayerTitles::Players(), &found));
        // A second failing call is made so that the check below can show the failure is logged
        // only once.
        QVERIFY(!windows->FindProcesses(PlayerTitles::Players(), &found));
        QVERIFY(found.isEmpty());
        // Without a display, reading a window's text gives an empty string.
        QCOMPARE(windows->WindowText(1, 128), QString());
        qputenv("DISPLAY", display);
        // DISPLAY is put back first, so the player started below appears on the private server.
        QCOMPARE(LogText().count(QStringLiteral("no X display reachable (DISPLAY=\":9999\")")), 1);
        // The display comes back: the same source finds players again.
        Player p(kKuGou, x_->Address());
        QVERIFY(p.Start({QStringLiteral("七里香")}));
        // The same source object reconnects once the display is reachable again.
        QVERIFY(windows->FindProcesses(PlayerTitles::Players(), &found));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().name, kKuGou);
        QCOMPARE(found.first().pid, p.Pid());
    }
};

QTEST_GUILESS_MAIN(TestSoundNameShow)
#include "tst_soundnameshow.moc"
