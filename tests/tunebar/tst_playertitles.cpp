// The title rules on their own: which window titles of each player are songs, and how the line
// shown is made from a song title.
#include "PlayerTitles.h"

#include <QtTest>

class TestPlayerTitles : public QObject {
    Q_OBJECT
private slots:
    // Compared in order, so any change to the order of PlayerTitles::Players fails this test.
    void playersInScanOrder()
    {
        QCOMPARE(PlayerTitles::Players(), (QStringList{QStringLiteral("QQMusic.exe"), QStringLiteral("BaiduMusic.exe"),
                                                       QStringLiteral("cloudmusic.exe"), QStringLiteral("KuGou.exe")}));
    }

    void songTitles_data()
    {
        QTest::addColumn<QString>("player");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("song");
        const QString qq = QStringLiteral("QQMusic.exe"), baidu = QStringLiteral("BaiduMusic.exe"),
                      cloud = QStringLiteral("cloudmusic.exe"), kugou = QStringLiteral("KuGou.exe");
        // Each rule applies to its own player only; the player name must match exactly, including
        // case.
        QTest::newRow("empty title is never a song") << cloud << QString() << false;
        QTest::newRow("unknown player accepts nothing")
            << QStringLiteral("foobar2000.exe") << QStringLiteral("晴天") << false;
        QTest::newRow("player names compare case-sensitively")
            << QStringLiteral("CloudMusic.exe") << QStringLiteral("晴天") << false;
        // QQ rejects any title that contains "_COM_WND_".
        QTest::newRow("QQ contains _COM_WND_") << qq << QStringLiteral("x_COM_WND_7") << false;
        // Baidu rejects a title only when it has both an opening and a closing brace; either one
        // alone passes.
        QTest::newRow("Baidu braces anywhere") << baidu << QStringLiteral("a{b}c") << false;
        QTest::newRow("Baidu only an opening brace") << baidu << QStringLiteral("a{b") << true;
        QTest::newRow("Baidu only a closing brace") << baidu << QStringLiteral("b}") << true;
        // The other rejected titles must match exactly: a longer title, or one that differs only
        // in case, is still a song.
        QTest::newRow("exact match only: longer") << kugou << QStringLiteral("酷狗音乐 - 晴天") << true;
        QTest::newRow("exact match only: case") << cloud << QStringLiteral("gdi+ window") << true;
        QTest::newRow("QQ song") << qq << QStringLiteral("告白气球 - 周杰伦") << true;
        QTest::newRow("cloud's rejects are not QQ's") << qq << QStringLiteral("桌面歌词") << true;
        QTest::newRow("QQ's rejects are not cloud's") << cloud << QStringLiteral("DesktopLyric") << true;
    }

    void songTitles()
    {
        QFETCH(QString, player);
        QFETCH(QString, title);
        QFETCH(bool, song);
        QCOMPARE(PlayerTitles::IsSongTitle(player, title), song);
    }

    void displayText_data()
    {
        QTest::addColumn<QString>("player");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        // With no title, every player gives the prompt line.
        QTest::newRow("no title") << QStringLiteral("QQMusic.exe") << QString() << QStringLiteral("请打开音乐播放器");
        // QQ drops the last two characters and appends "- QQ音乐": "晴天 - 周杰伦 -" loses " -" and
        // becomes "晴天 - 周杰伦- QQ音乐". "abc" loses "bc", but the two-character "晴天" keeps both.
        QTest::newRow("QQ drops two, appends") << QStringLiteral("QQMusic.exe") << QStringLiteral("晴天 - 周杰伦 -")
                                               << QStringLiteral("晴天 - 周杰伦- QQ音乐");
        QTest::newRow("QQ two characters kept")
            << QStringLiteral("QQMusic.exe") << QStringLiteral("晴天") << QStringLiteral("晴天- QQ音乐");
        QTest::newRow("QQ three characters")
            << QStringLiteral("QQMusic.exe") << QStringLiteral("abc") << QStringLiteral("a- QQ音乐");
        // Cloud drops nothing and appends "- 网易云音乐" directly after the title.
        QTest::newRow("cloud appends without a space")
            << QStringLiteral("cloudmusic.exe") << QStringLiteral("晴天 - 周杰伦")
            << QStringLiteral("晴天 - 周杰伦- 网易云音乐");
        QTest::newRow("Baidu unchanged") << QStringLiteral("BaiduMusic.exe") << QStringLiteral("稻香 - 周杰伦")
                                         << QStringLiteral("稻香 - 周杰伦");
        QTest::newRow("KuGou unchanged") << QStringLiteral("KuGou.exe") << QStringLiteral("周杰伦 - 七里香")
                                         << QStringLiteral("周杰伦 - 七里香");
        QTest::newRow("no player: as it is")
            << QString() << QStringLiteral("Artist - Song") << QStringLiteral("Artist - Song");
    }

    void displayText()
    {
        QFETCH(QString, player);
        QFETCH(QString, title);
        QFETCH(QString, shown);
        // Takes the title first, then the player.
        QCOMPARE(PlayerTitles::DisplayText(title, player), shown);
    }
};

QTEST_GUILESS_MAIN(TestPlayerTitles)
#include "tst_playertitles.moc"
