// Where the kit's programs keep what they write (below the user's XDG folders, in a folder named
// after the program) and find what they come with (relative to the program: here the build tree;
// the installed tree is tests/package's).
#include "KitFolders.h"
#include "LogManager.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"};

/// Puts the variables back as they were when it goes.
class EnvironmentGuard {
public:
    // Records each variable's value when the guard is made, so a test can change the environment
    // freely and have every variable restored when it ends.
    EnvironmentGuard()
    {
        for (const char* name : kVariables)
            saved_.insert(name, qgetenv(name));
    }
    ~EnvironmentGuard()
    {
        for (const char* name : kVariables) {
            // An unset variable was saved as a null array, so it is removed again; a variable that
            // was set, even to an empty value, is put back as it was.
            if (saved_.value(name).isNull())
                qunsetenv(name);
            else
                qputenv(name, saved_.value(name));
        }
    }

private:
    // The saved values, keyed by the name from kVariables; the destructor reads each entry back
    // under the same name.
    QMap<QByteArray, QByteArray> saved_;
};

} // namespace

class TestKitFolders : public QObject {
    Q_OBJECT
private slots:
    // Every expected folder below ends in this name, for example `<home>/.config/velmar_kittest`.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("velmar_kittest")); }

    // Each row sets or unsets one variable and gives the folder that KitFolders::Path must then
    // return; `which` is the UserFolder enum held as an int.
    void userFoldersFollowTheXdgVariables_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("value");    ///< "<tmp>" stands for the test's folder; empty: unset
        QTest::addColumn<QString>("expected"); ///< "<home>" and "<tmp>" as above
        using F = KitFolders::UserFolder;
        QTest::newRow("log: XDG_STATE_HOME") << int(F::State) << QByteArray("XDG_STATE_HOME") << "<tmp>/state"
                                             << "<tmp>/state/velmar_kittest";
        // With the variable unset, the folder falls back below HOME.
        QTest::newRow("log: unset") << int(F::State) << QByteArray("XDG_STATE_HOME") << ""
                                    << "<home>/.local/state/velmar_kittest";
        // XDG's base directory rules ignore a relative value.
        QTest::newRow("log: relative, ignored") << int(F::State) << QByteArray("XDG_STATE_HOME") << "state"
                                                << "<home>/.local/state/velmar_kittest";
        QTest::newRow("settings: XDG_CONFIG_HOME") << int(F::Config) << QByteArray("XDG_CONFIG_HOME") << "<tmp>/config"
                                                   << "<tmp>/config/velmar_kittest";
        QTest::newRow("settings: unset") << int(F::Config) << QByteArray("XDG_CONFIG_HOME") << ""
                                         << "<home>/.config/velmar_kittest";
        QTest::newRow("cache: unset") << int(F::Cache) << QByteArray("XDG_CACHE_HOME") << ""
                                      << "<home>/.cache/velmar_kittest";
        QTest::newRow("data: XDG_DATA_HOME") << int(F::Data) << QByteArray("XDG_DATA_HOME") << "<tmp>/data"
                                             << "<tmp>/data/velmar_kittest";
    }
    void userFoldersFollowTheXdgVariables()
    {
        QFETCH(int, which);
        QFETCH(QByteArray, variable);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // Made first, so that both HOME and the row's variable are restored when the row ends,
        // even if a check fails.
        EnvironmentGuard guard;
        QTemporaryDir tmp;
        // HOME points into the temporary folder, so the fallback paths can be predicted; nothing
        // is created there.
        const QString home = tmp.filePath(QStringLiteral("home"));
        qputenv("HOME", QFile::encodeName(home));
        // Turns a table value into a real path: with tmp at /tmp/x, "<tmp>/state" becomes
        // /tmp/x/state and "<home>/.cache/velmar_kittest" becomes
        // /tmp/x/home/.cache/velmar_kittest.
        const auto fill = [&](QString text) {
            return text.replace(QLatin1String("<tmp>"), tmp.path()).replace(QLatin1String("<home>"), home);
        };
        // An empty value in the table means the variable is unset, not set to an empty string.
        if (value.isEmpty())
            qunsetenv(variable.constData());
        else
            qputenv(variable.constData(), QFile::encodeName(fill(value)));
        QCOMPARE(KitFolders::Path(KitFolders::UserFolder(which)), fill(expected));
    }

    void madeOwnerOnlyOnFirstUse()
    {
        EnvironmentGuard guard;
        QTemporaryDir tmp;
        // Neither a nor b exists yet, so Make has to create every missing level.
        qputenv("XDG_STATE_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("a/b"))));
        QString error;
        const QString folder = KitFolders::Make(KitFolders::UserFolder::State, &error);
        QCOMPARE(folder, tmp.filePath(QStringLiteral("a/b/velmar_kittest")));
        QVERIFY(error.isEmpty());
        QVERIFY(QFileInfo(folder).isDir());
        // The group-read, other-read and other-write bits must all be clear on the new folder.
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        // A second call finds the folder already there and returns the same path.
        QCOMPARE(KitFolders::Make(KitFolders::UserFolder::State, &error), folder); // there already
    }

    void aFileInTheWayIsAClearError()
    {
        EnvironmentGuard guard;
        QTemporaryDir tmp;
        // A regular file stands where the state folder would go, so state/velmar_kittest cannot be
        // created below it.
        const QString file = tmp.filePath(QStringLiteral("state"));
        QFile blocker(file);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_STATE_HOME", QFile::encodeName(file));
        // A log is installed beforehand so the test can check that a failed switch keeps this one.
        LogManager* before = new LogManager(tmp.filePath(QStringLiteral("before.txt")));
        Singleton<LogManager>::Replace(before);

        QString error;
        QVERIFY(!KitFolders::UseStateLog(&error));
        QVERIFY2(error.startsWith(QStringLiteral("cannot create the log folder %1/velmar_kittest: ").arg(file)),
                 qPrintable(error));
        // Some reason text must follow the first ": ", not just the prefix.
        QVERIFY2(error.size() > error.indexOf(QLatin1String(": ")) + 2, qPrintable(error)); // with the reason
        QCOMPARE(Singleton<LogManager>::Instance(false), before); // the log left as it was
        // Deletes the replaced log, so the next test starts with no log singleton.
        Singleton<LogManager>::Release();
    }

    void theLogGoesToTheStateFolder()
    {
        EnvironmentGuard guard;
        QTemporaryDir tmp;
        // The state home is the temporary folder itself, so the log is expected at
        // tmp/velmar_kittest/log.txt.
        qputenv("XDG_STATE_HOME", QFile::encodeName(tmp.path()));
        QString error;
        QVERIFY2(KitFolders::UseStateLog(&error), qPrintable(error));
        const QString log = tmp.filePath(QStringLiteral("velmar_kittest/log.txt"));
        QCOMPARE(Singleton<LogManager>::Instance(false)->FilePath(), log);
        // Writing a line and reading it back shows that the file can actually be used.
        Singleton<LogManager>::Instance(false)->ToFile("a line");
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("a line"));
        Singleton<LogManager>::Release();
    }

    void theBuildTreeHoldsThePluginsAndTheirData()
    {
        // Tests lie in the build's bin/ like the programs: the plug-ins in bin/plugins, their images
        // in bin/plugins/<name>/.
        const QString bin = QDir(VelmarTest::BinDir()).canonicalPath();
        // canonicalPath resolves links and "..", and it returns an empty string for a folder that
        // does not exist, so both folders must exist for these comparisons to pass.
        QCOMPARE(QDir(KitFolders::PluginFolder()).canonicalPath(), bin + QStringLiteral("/plugins"));
        QCOMPARE(QDir(KitFolders::DataFolder()).canonicalPath(), bin);
    }
};

QTEST_GUILESS_MAIN(TestKitFolders)
#include "tst_kitfolders.moc"
