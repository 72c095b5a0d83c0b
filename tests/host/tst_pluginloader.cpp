#include "HostTestSupport.h"
#include "OBSApi.h"
#include "PluginLoader.h"

#include <QtTest>

class TestPluginLoader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { HostTest::InitEnvironment(); }

    void loadsAndRegistersTheBuiltPlugins()
    {
        PluginLoader loader;
        QVERIFY(loader.LoadAll(HostTest::PluginDir()) >= 1);
        const ImageSourceClass* cls = API->GetImageSourceClass(L"Pollmark");
        QVERIFY(cls);
        bool found = false;
        for (const auto& plugin : loader.Plugins())
            found = found || (plugin->name == QStringLiteral("弹幕投票") && plugin->path.endsWith(QLatin1String("Pollmark.so")));
        QVERIFY(found);
    }

    void skipsFilesThatAreNoPlugins()
    {
        QTemporaryDir dir;
        QFile junk(dir.filePath(QStringLiteral("junk.so")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a library");
        junk.close();
        // A real library without the plug-in exports (a system one: a second copy of one of ours would
        // duplicate its globals).
        QVERIFY(QFile::copy(QStringLiteral("/usr/lib/x86_64-linux-gnu/libz.so.1"),
            dir.filePath(QStringLiteral("libnotaplugin.so"))));
        QFile text(dir.filePath(QStringLiteral("readme.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.close();

        PluginLoader loader;
        QCOMPARE(loader.LoadAll(dir.path()), 0);
        QVERIFY(loader.Plugins().empty());
        const QString log = HostTest::LogText();
        QVERIFY(log.contains(QStringLiteral("cannot load")) && log.contains(QStringLiteral("junk.so")));
        QVERIFY(log.contains(QStringLiteral("libnotaplugin.so is not an overlay plug-in")));
    }
};

QTEST_MAIN(TestPluginLoader)
#include "tst_pluginloader.moc"
