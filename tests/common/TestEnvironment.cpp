#include "TestEnvironment.h"

#include "LogManager.h"
#include "SettingsFolder.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

QTemporaryDir& Folder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/velmar-test-XXXXXX"));
    return dir;
}

// VELMAR_BIN_DIR: the build's bin/ folder; set by velmar_add_test for every test. When absent
// (a test run by hand) the folder compiled in by tests/common/CMakeLists.txt is used.
// VELMAR_SOURCE_DIR: the source tree, likewise.
// The variables are read at the call sites, by name, so that a look for what the kit reads finds them.
QString FromEnvironment(const QString& value, const char* builtIn)
{
    return value.isEmpty() ? QString::fromUtf8(builtIn) : value;
}

} // namespace

QString VelmarTest::PrivateDir()
{
    return Folder().path();
}

QString VelmarTest::UsePrivateSettings()
{
    static int generation = 0;
    const QString dir = Folder().filePath(QStringLiteral("config-%1").arg(++generation));
    UseSettingsFolder(dir);
    // Code that asks QStandardPaths (and child processes) sees the same folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir));
    return dir;
}

void VelmarTest::UsePrivateLog()
{
    Singleton<LogManager>::Replace(new LogManager(Folder().filePath(QStringLiteral("log.txt"))));
}

void VelmarTest::UsePrivateEnvironment()
{
    UsePrivateSettings();
    UsePrivateLog();
}

QString VelmarTest::LogText()
{
    LogManager* log = Singleton<LogManager>::Instance(false);
    return log ? log->Text() : QString();
}

void VelmarTest::ClearLog()
{
    if (LogManager* log = Singleton<LogManager>::Instance(false))
        log->Clear();
}

QString VelmarTest::BinDir()
{
    return FromEnvironment(qEnvironmentVariable("VELMAR_BIN_DIR"), VELMAR_TEST_BUILT_BIN_DIR);
}

QString VelmarTest::SourceDir()
{
    return FromEnvironment(qEnvironmentVariable("VELMAR_SOURCE_DIR"), VELMAR_TEST_BUILT_SOURCE_DIR);
}

QString VelmarTest::Program(const QString& name)
{
    return BinDir() + QLatin1Char('/') + name;
}

QString VelmarTest::PluginDir()
{
    return BinDir() + QStringLiteral("/plugins");
}

QString VelmarTest::EnterBinDir()
{
    const QString left = QDir::currentPath();
    QDir::setCurrent(BinDir());
    return left;
}
