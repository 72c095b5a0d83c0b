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
        WriteStrays(dir.path());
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

    // One library by path: its record, or the reason it was refused, and nothing logged (the caller
    // decides what to say).
    void loadsOneLibraryByPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");  ///< empty when refused
        QTest::addColumn<QString>("error"); ///< the reason, or the part of it that says why
        WriteStrays(strays_.path());
        const QString junk = strays_.filePath(QStringLiteral("junk.so"));
        const QString notAPlugin = strays_.filePath(QStringLiteral("libnotaplugin.so"));
        const QString absent = strays_.filePath(QStringLiteral("absent.so"));
        // clang-format off
        QTest::newRow("a plug-in") << HostTest::PluginDir() + QStringLiteral("/Pollmark.so")
                                   << QStringLiteral("弹幕投票") << QString();
        QTest::newRow("not a library") << junk << QString() << QStringLiteral("cannot load ") + junk + QStringLiteral(": ");
        QTest::newRow("no such file") << absent << QString() << QStringLiteral("cannot load ") + absent + QStringLiteral(": ");
        QTest::newRow("a library without the exports") << notAPlugin << QString()
                                                       << notAPlugin + QStringLiteral(" is not an overlay plug-in");
        // clang-format on
    }

    void loadsOneLibraryByPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, error);
        VelmarTest::ClearLog();
        API->ClearImageSourceClasses(); // registered again by this load, not left from an earlier one
        QString reason;
        const std::unique_ptr<PluginLoader::Plugin> plugin = PluginLoader::Load(path, &reason);
        QVERIFY(!HostTest::LogText().contains(path));
        if (name.isEmpty()) {
            QVERIFY(!plugin);
            QVERIFY2(reason.startsWith(error), qPrintable(reason));
            return;
        }
        QVERIFY2(plugin, qPrintable(reason));
        QCOMPARE(plugin->path, path);
        QCOMPARE(plugin->name, name);
        QCOMPARE(plugin->description, QStringLiteral("发起投票，在一定时间内根据观众发送的弹幕内容来统计结果"));
        QVERIFY(plugin->unload);
        QVERIFY(plugin->config);
        QVERIFY(plugin->library && plugin->library->isLoaded());
        QVERIFY(API->GetImageSourceClass(L"Pollmark"));
    }

private:
    /// A file that is no library ("junk.so") and a real library without the plug-in exports
    /// ("libnotaplugin.so": a system one, since a second copy of one of ours would duplicate its
    /// globals).
    static void WriteStrays(const QString& dir)
    {
        QFile junk(dir + QStringLiteral("/junk.so"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a library");
        junk.close();
        QFile::remove(dir + QStringLiteral("/libnotaplugin.so"));
        QVERIFY(QFile::copy(QStringLiteral("/usr/lib/x86_64-linux-gnu/libz.so.1"),
                            dir + QStringLiteral("/libnotaplugin.so")));
    }

    QTemporaryDir strays_;
};

QTEST_MAIN(TestPluginLoader)
#include "tst_pluginloader.moc"
