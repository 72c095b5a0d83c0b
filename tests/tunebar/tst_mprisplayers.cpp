// MPRIS players on a private D-Bus session bus: a stand-in player publishing PlaybackStatus and
// Metadata the way media players do, the watcher's view of it, and the scanner falling back to it
// when no supported player window is open.
#include "MprisPlayers.h"
#include "PlayerTitles.h"
#include "PlayerWindows.h"
#include "PrivateServer.h"
#include "SoundNameShow.h"
#include "TunebarTestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace TunebarTest;

namespace {

// Object path used both for exporting the adaptor in Join and as the sender path of Change's
// signal.
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
// Interface named as the first argument of PropertiesChanged; it matches the adaptor's
// Q_CLASSINFO.
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

/// The player interface of the stand-in: its two properties, readable with Get/GetAll.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
public:
    // The adaptor is a child of the exported object and is deleted along with it.
    explicit PlayerAdaptor(QObject* parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    // The Q_PROPERTY declarations expose these two getters over D-Bus, so Get and GetAll return
    // the current values of the fields below.
    QString PlaybackStatus() const { return status; }
    QVariantMap Metadata() const { return metadata; }

    // Starts as "Stopped", so a player that joins without Set never counts as playing.
    QString status = QStringLiteral("Stopped");
    QVariantMap metadata;
};

/// A media player on its own bus connection, owning "org.mpris.MediaPlayer2.<name>".
class StandinMprisPlayer {
public:
    StandinMprisPlayer(const QString& address, const QString& name)
        : connection_(QDBusConnection::connectToBus(address, QStringLiteral("player-") + name))
        , name_(QStringLiteral("org.mpris.MediaPlayer2.") + name)
    {
        // Raw pointer only; object_ owns the adaptor.
        adaptor_ = new PlayerAdaptor(&object_);
    }
    ~StandinMprisPlayer()
    {
        // The service name and object are released before the connection closes.
        Leave();
        QDBusConnection::disconnectFromBus(connection_.name());
    }

    // Only the stored values change and no signal is sent, so a watcher sees them only when it
    // reads the properties, for example after Join. An empty artist list is sent as an empty list.
    void Set(const QString& status, const QString& title, const QStringList& artists)
    {
        adaptor_->status = status;
        adaptor_->metadata = {{QStringLiteral("mpris:trackid"), QStringLiteral("/org/standin/track/1")},
                              {QStringLiteral("xesam:title"), title},
                              {QStringLiteral("xesam:artist"), artists}};
    }

    bool Join()
    {
        // The object is exported before the name is claimed, so a watcher reacting to the new name
        // can already read its properties. The && means a failed export never claims the name.
        return connection_.registerObject(kPath, &object_, QDBusConnection::ExportAdaptors)
               && connection_.registerService(name_);
    }

    void Leave()
    {
        // The reverse of Join: the name goes first, then the object.
        connection_.unregisterService(name_);
        connection_.unregisterObject(kPath);
    }

    /// Changes what plays and tells the bus, as PropertiesChanged with the changed values (or
    /// with their names in the invalidated list only).
    void Change(const QString& status, const QString& title, const QStringList& artists, bool invalidateOnly = false)
    {
        // The values are stored first, so a watcher that fetches them after an invalidated-only
        // signal gets the new ones.
        Set(status, title, artists);
        QDBusMessage signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        QVariantMap changed;
        QStringList invalidated;
        if (invalidateOnly) {
            invalidated = QStringList{QStringLiteral("PlaybackStatus"), QStringLiteral("Metadata")};
        } else {
            changed.insert(QStringLiteral("PlaybackStatus"), adaptor_->status);
            changed.insert(QStringLiteral("Metadata"), adaptor_->metadata);
        }
        // The arguments follow the D-Bus Properties signal: interface name, map of changed values,
        // list of invalidated names.
        signal << kPlayerInterface << changed << invalidated;
        // Sent without waiting for any reply.
        connection_.send(signal);
    }

private:
    QDBusConnection connection_;
    QString name_;
    QObject object_;
    PlayerAdaptor* adaptor_ = nullptr;
};

/// A window source with a fixed answer: no display needed.
class FixedWindows final : public PlayerWindows {
public:
    // Filled in directly by the test; FindProcesses and IsRunning read it on every call.
    QVector<PlayerProcess> processes;
    QHash<PlayerWindowId, QString> titles;
    // Keeps only the processes whose name is in names, compared case-sensitively, and always
    // reports success.
    bool FindProcesses(const QStringList& names, QVector<PlayerProcess>* found) override
    {
        found->clear();
        for (const PlayerProcess& p : processes) {
            if (names.contains(p.name))
                found->append(p);
        }
        return true;
    }
    // Matches by name alone; the process id is ignored.
    bool IsRunning(const QString& name, quint32) override
    {
        for (const PlayerProcess& p : processes) {
            if (p.name == name)
                return true;
        }
        return false;
    }
    // An unknown window gives an empty string; a known title is cut to maxChars characters.
    QString WindowText(PlayerWindowId window, int maxChars) override { return titles.value(window).left(maxChars); }
};

} // namespace

class TestMprisPlayers : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<VelmarTest::PrivateSessionBus> bus_;
    // Not connected until initTestCase replaces it with the real connection.
    QDBusConnection watcher_bus_{QString()};
    // Counter behind NextName: standin1, standin2 and so on, so no two players ever share a bus
    // name or a connection name.
    int players_ = 0;

    QString NextName() { return QStringLiteral("standin%1").arg(++players_); }

private slots:
    void initTestCase()
    {
        InitEnvironment();
        bus_ = std::make_unique<VelmarTest::PrivateSessionBus>();
        // Without the private bus the rest cannot run, so the bus's error message is shown.
        QVERIFY2(bus_->IsRunning(), qPrintable(bus_->Error()));
        // Named "watcher" so cleanupTestCase can close it by that name.
        watcher_bus_ = QDBusConnection::connectToBus(bus_->Address(), QStringLiteral("watcher"));
        QVERIFY(watcher_bus_.isConnected());
    }

    void cleanupTestCase() { QDBusConnection::disconnectFromBus(QStringLiteral("watcher")); }

    // The expected line joins the artists with ", ", then adds " - " and the title; with no artist
    // it is the title alone.
    void playingPlayerIsShown_data()
    {
        QTest::addColumn<QStringList>("artists");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one artist") << QStringList{QStringLiteral("周杰伦")} << QStringLiteral("周杰伦 - 晴天");
        QTest::newRow("two artists") << QStringList{QStringLiteral("周杰伦"), QStringLiteral("费玉清")}
                                     << QStringLiteral("周杰伦, 费玉清 - 晴天");
        QTest::newRow("no artist") << QStringList{} << QStringLiteral("晴天");
    }

    // The player is there before the watcher: found through the bus's list of names.
    void playingPlayerIsShown()
    {
        QFETCH(QStringList, artists);
        QFETCH(QString, shown);
        // The player joins before the watcher exists, so only an initial lookup can find it.
        StandinMprisPlayer player(bus_->Address(), NextName());
        player.Set(QStringLiteral("Playing"), QStringLiteral("晴天"), artists);
        QVERIFY(player.Join());
        MprisPlayers mpris(watcher_bus_);
        // QTRY_COMPARE keeps the event loop running until the value matches or the wait times out,
        // so bus replies can arrive in the meantime.
        QTRY_COMPARE(mpris.PlayingTitle(), shown);
    }

    // Only a "Playing" status with a non-empty title may be shown; "Paused", "Stopped" and an
    // empty title all give an empty result.
    void onlyAPlayingPlayerCounts_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("shown");
        QTest::newRow("Paused") << QStringLiteral("Paused") << QStringLiteral("稻香") << false;
        QTest::newRow("Stopped") << QStringLiteral("Stopped") << QStringLiteral("稻香") << false;
        QTest::newRow("Playing without a title") << QStringLiteral("Playing") << QString() << false;
        QTest::newRow("Playing") << QStringLiteral("Playing") << QStringLiteral("稻香") << true;
    }

    // The player comes after the watcher and then changes what it does.
    void onlyAPlayingPlayerCounts()
    {
        QFETCH(QString, status);
        QFETCH(QString, title);
        QFETCH(bool, shown);
        MprisPlayers mpris(watcher_bus_);
        StandinMprisPlayer player(bus_->Address(), NextName());
        player.Set(QStringLiteral("Playing"), QStringLiteral("晴天"), {QStringLiteral("周杰伦")});
        QVERIFY(player.Join());
        // A shown title is confirmed first, so the expected empty result after the change is a
        // real change and not the starting state.
        QTRY_COMPARE(mpris.PlayingTitle(), QStringLiteral("周杰伦 - 晴天"));
        player.Change(status, title, {QStringLiteral("周杰伦")});
        QTRY_COMPARE(mpris.PlayingTitle(), shown ? QStringLiteral("周杰伦 - 稻香") : QString());
    }

    // The values themselves are not sent; only their names are invalidated, so the watcher has to
    // read them from the player.
    void changesAnnouncedByNameOnlyAreFetched()
    {
        MprisPlayers mpris(watcher_bus_);
        StandinMprisPlayer player(bus_->Address(), NextName());
        player.Set(QStringLiteral("Paused"), QStringLiteral("晴天"), {QStringLiteral("周杰伦")});
        QVERIFY(player.Join());
        // The count shows the watcher has seen the paused player before the change; a paused
        // player gives no title.
        QTRY_COMPARE(mpris.PlayerCount(), 1);
        QCOMPARE(mpris.PlayingTitle(), QString());
        // The last argument, true, sends names only and no values.
        player.Change(QStringLiteral("Playing"), QStringLiteral("夜曲"), {QStringLiteral("周杰伦")}, true);
        QTRY_COMPARE(mpris.PlayingTitle(), QStringLiteral("周杰伦 - 夜曲"));
    }

    void playerLeavingIsForgotten()
    {
        MprisPlayers mpris(watcher_bus_);
        StandinMprisPlayer player(bus_->Address(), NextName());
        player.Set(QStringLiteral("Playing"), QStringLiteral("晴天"), {QStringLiteral("周杰伦")});
        QVERIFY(player.Join());
        QTRY_COMPARE(mpris.PlayingTitle(), QStringLiteral("周杰伦 - 晴天"));
        player.Leave();
        // After the player's name leaves the bus, both its title and its entry must be gone.
        QTRY_COMPARE(mpris.PlayingTitle(), QString());
        QCOMPARE(mpris.PlayerCount(), 0);
    }

    void withoutABusNothingPlays()
    {
        // No socket exists at that path, so this connection is never connected; the watcher must
        // cope with that and log it.
        QDBusConnection none =
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
        MprisPlayers mpris(none);
        QCOMPARE(mpris.PlayingTitle(), QString());
        QVERIFY(LogText().contains(QStringLiteral("MprisPlayers::Watch no D-Bus session bus")));
        // Releases the named connection so the name can be used again.
        QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    }

    void sessionBusIsNeverAutolaunched()
    {
        QTemporaryDir runtime;
        // The test's own bus settings are saved here and put back at the end.
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS"), dir = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        // Counted rather than searched for, because earlier tests have already logged the same
        // line.
        const int before = LogText().count(QStringLiteral("MprisPlayers::Watch no D-Bus session bus"));
        {
            // Uses the default constructor; the scope ends it before the bus socket is linked.
            MprisPlayers mpris;
            QCOMPARE(mpris.PlayingTitle(), QString());
        }
        QCOMPARE(LogText().count(QStringLiteral("MprisPlayers::Watch no D-Bus session bus")), before + 1);

        // The runtime folder's "bus" socket is the session bus when the environment names none.
        QVERIFY(QFile::link(bus_->Address().section(QLatin1Char('='), 1).section(QLatin1Char(','), 0, 0),
                            runtime.filePath(QStringLiteral("bus"))));
        // The player joins the private bus through its own address; only the watcher depends on
        // the runtime folder's "bus" link.
        StandinMprisPlayer player(bus_->Address(), NextName());
        player.Set(QStringLiteral("Playing"), QStringLiteral("晴天"), {QStringLiteral("周杰伦")});
        QVERIFY(player.Join());
        {
            MprisPlayers mpris;
            QTRY_COMPARE(mpris.PlayingTitle(), QStringLiteral("周杰伦 - 晴天"));
        }
        // Puts back the saved bus address and runtime folder.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("XDG_RUNTIME_DIR", dir);
    }

    // Through the scanner: the same once-a-second scan and only-on-change announcement.
    void scannerShowsTheMprisTitleOnChangeOnly()
    {
        MprisPlayers mpris(watcher_bus_);
        // Raw pointer kept for changing the answer later; the scanner owns it and lives to the end
        // of the test.
        auto* windows = new FixedWindows;
        qint64 now = 0;
        SoundNameShow scanner(std::unique_ptr<PlayerWindows>(windows), &mpris);
        // Each scan adds 1000 ms to this clock, so the once-a-second rule never skips a scan here.
        scanner.SetClock([&now]() { return now; });
        scanner.SetPlayers(PlayerTitles::Players());
        scanner.SetRunning(true);
        QSignalSpy spy(&scanner, &SoundNameShow::TextChange);
        auto scan = [&]() {
            now += 1000;
            QVERIFY(scanner.Scan());
        };

        StandinMprisPlayer player(bus_->Address(), NextName());
        player.Set(QStringLiteral("Playing"), QStringLiteral("晴天"), {QStringLiteral("周杰伦")});
        QVERIFY(player.Join());
        // Waits for the watcher first, since Scan only reads what the watcher already holds.
        QTRY_COMPARE(mpris.PlayingTitle(), QStringLiteral("周杰伦 - 晴天"));
        scan();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.last().at(0).toString(), QStringLiteral("周杰伦 - 晴天"));
        scan();
        // Same text again: no new signal.
        QCOMPARE(spy.count(), 1);

        player.Change(QStringLiteral("Playing"), QStringLiteral("稻香"), {QStringLiteral("周杰伦")});
        QTRY_COMPARE(mpris.PlayingTitle(), QStringLiteral("周杰伦 - 稻香"));
        scan();
        scan();
        // Two scans after the change give only one new signal.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.last().at(0).toString(), QStringLiteral("周杰伦 - 稻香"));

        // A supported player's window comes first.
        windows->processes = {PlayerProcess{4242, QStringLiteral("cloudmusic.exe"), {77}}};
        // Window 77 belongs to the cloudmusic.exe process added just above; its title is shown
        // with that player's suffix.
        windows->titles.insert(77, QStringLiteral("夜曲"));
        scan();
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.last().at(0).toString(), QStringLiteral("夜曲- 网易云音乐"));
        windows->processes.clear();
        scan(); // the tracked player quit: forgotten first, then looked for again
        QCOMPARE(spy.count(), 4);
        QCOMPARE(spy.last().at(0).toString(), QStringLiteral("请打开音乐播放器"));
        scan(); // and the MPRIS player still plays
        QCOMPARE(spy.count(), 5);
        QCOMPARE(spy.last().at(0).toString(), QStringLiteral("周杰伦 - 稻香"));

        player.Change(QStringLiteral("Paused"), QStringLiteral("稻香"), {QStringLiteral("周杰伦")});
        // Once paused, the MPRIS player gives no title, so the scan falls back to the prompt.
        QTRY_COMPARE(mpris.PlayingTitle(), QString());
        scan();
        QCOMPARE(spy.count(), 6);
        QCOMPARE(spy.last().at(0).toString(), QStringLiteral("请打开音乐播放器"));
    }
};

// No GUI application object is made; an event loop is all that D-Bus and QTRY_COMPARE need.
QTEST_GUILESS_MAIN(TestMprisPlayers)
#include "tst_mprisplayers.moc"
