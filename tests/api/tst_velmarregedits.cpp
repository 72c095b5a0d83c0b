// The library's settings class and the platform addresses kept in it.
#include "ApiTestHelpers.h"
#include "ChatSettings.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Tests the registry-style settings class and how the platform addresses stored through it reach
// the data center.
class VelmarRegeditsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test, so the addresses checked by addressDefaults start from ResetClient's
    // state and not from what an earlier Load wrote.
    void init() { at::ResetClient(); }

    void keyAndLocation()
    {
        VelmarRegedits settings(QStringLiteral("Tool"));
        // The name given becomes the last part of the key, under Software\Velmar.
        QCOMPARE(settings.RegPath(), QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmar\\Tool"));
        QCOMPARE(settings.format(), QSettings::NativeFormat);
        QCOMPARE(settings.scope(), QSettings::UserScope);
        // On this platform the native format is a file in the user's config folder: XDG_CONFIG_HOME,
        // which the test's private settings folder sets.
        const QString expected = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmar/Tool.conf"));
        // Outside Windows, QSettings in NativeFormat and UserScope writes to the config folder,
        // then the organization ("Velmar"), then the application name with .conf. For "Tool" that
        // gives Velmar/Tool.conf.
        QCOMPARE(QFileInfo(settings.fileName()).absoluteFilePath(), QFileInfo(expected).absoluteFilePath());
    }

    void valuesPersistAcrossObjects()
    {
        {
            VelmarRegedits settings(QStringLiteral("Tool"));
            // A non-ASCII value checks the round trip through the file. QSettings writes pending
            // changes out when the object is destroyed at the end of the block.
            settings.setValue(QStringLiteral("ui/last_room"), QStringLiteral("维玛 520"));
        }
        VelmarRegedits again(QStringLiteral("Tool"));
        QCOMPARE(again.value(QStringLiteral("ui/last_room")).toString(), QStringLiteral("维玛 520"));
        // Another name is another key.
        VelmarRegedits other(QStringLiteral("Other"));
        // A different name is a different file, so the key written under "Tool" is absent here.
        QVERIFY(!other.contains(QStringLiteral("ui/last_room")));
    }

    void addressDefaults_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("expected");
        // Rows 0 to 4 are the settings class's defaults, and rows 5 to 7 are the data center's
        // fields as ResetClient leaves them.
        QTest::newRow("site") << 0 << "https://www.velmar.invalid/";
        QTest::newRow("api") << 1 << "https://api.velmar.invalid/";
        QTest::newRow("download") << 2 << "http://update.velmar.invalid";
        QTest::newRow("beta api") << 3 << "https://beta.velmar.invalid/api/";
        QTest::newRow("statistics") << 4 << "https://stat.velmar.invalid/?c=api&a=appLog&content=pc";
        QTest::newRow("store: site") << 5 << "https://www.velmar.invalid/";
        QTest::newRow("store: api") << 6 << "https://api.velmar.invalid/";
        QTest::newRow("store: download") << 7 << "http://update.velmar.invalid";
    }

    void addressDefaults()
    {
        QFETCH(int, which);
        QFETCH(QString, expected);
        // The order of this array must match the row indices, because "which" picks the entry.
        const QString values[] = {
            VelmarApiSettings::BaseUrl(), VelmarApiSettings::HttpBaseUrl(), VelmarApiSettings::DownloadBaseUrl(),
            VelmarApiSettings::BetaApiBaseUrl(), VelmarApiSettings::StatisUrl(), VelmarBaseDataCenter::base_url_,
            VelmarBaseDataCenter::http_base_url_, VelmarBaseDataCenter::download_base_url_,
        };
        QCOMPARE(values[which], expected);
    }

    void addressesFromSettings()
    {
        {
            VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
            settings.setValue(QLatin1String(VelmarApiSettings::kHttpBaseUrlKey), QStringLiteral("https://127.0.0.1:9/"));
            settings.setValue(QLatin1String(VelmarApiSettings::kDownloadBaseUrlKey), QStringLiteral("http://127.0.0.1:8"));
            settings.setValue(QLatin1String(VelmarApiSettings::kBaseUrlKey), QStringLiteral("https://127.0.0.1:7/"));
            settings.setValue(QLatin1String(VelmarApiSettings::kStatisUrlKey), QStringLiteral("https://127.0.0.1:6/?s"));
            // The beta address is stored as an empty value. After Load, BetaApiBaseUrl still
            // returns its default, so an empty value counts as unset.
            settings.setValue(QLatin1String(VelmarApiSettings::kBetaApiBaseUrlKey), QString()); // empty: default
        }
        // The store keeps its values until it is told to load them.
        QCOMPARE(VelmarBaseDataCenter::http_base_url_, QStringLiteral("https://api.velmar.invalid/"));
        // Load copies the stored addresses into the data center's fields. StatisUrl and
        // BetaApiBaseUrl are read back through the settings class itself.
        VelmarApiSettings::Load();
        QCOMPARE(VelmarBaseDataCenter::http_base_url_, QStringLiteral("https://127.0.0.1:9/"));
        QCOMPARE(VelmarBaseDataCenter::download_base_url_, QStringLiteral("http://127.0.0.1:8"));
        QCOMPARE(VelmarBaseDataCenter::base_url_, QStringLiteral("https://127.0.0.1:7/"));
        QCOMPARE(VelmarApiSettings::StatisUrl(), QStringLiteral("https://127.0.0.1:6/?s"));
        QCOMPARE(VelmarApiSettings::BetaApiBaseUrl(), QStringLiteral("https://beta.velmar.invalid/api/"));
    }

    void chatSettingsShareTheKey()
    {
        // Before anything is written, the salt equals its default.
        QCOMPARE(ChatSettings::LoginSalt(), ChatSettings::DefaultLoginSalt());
        {
            VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
            settings.setValue(QLatin1String(ChatSettings::kLoginSaltKey), QStringLiteral("another salt"));
        }
        // The salt is read from the same tool settings without any Load call, so a value written
        // through VelmarRegedits shows up at once.
        QCOMPARE(ChatSettings::LoginSalt(), QStringLiteral("another salt"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(VelmarRegeditsTest)
#include "tst_velmarregedits.moc"
