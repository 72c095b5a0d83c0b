// The hosts' own windows under whatever theme the host application has: velmar_host's main window
// and its network check window, the demo's window and the OBS dock. They follow the host's palette
// and style sheet (a main window looks like its host), but every text they draw, the status line's
// warning colour included, must read against the background it is drawn on: under OBS Studio's dark,
// default and light themes, a dark Fusion and no theme at all, rendered over black as a screen
// without a compositor shows them.
#include "DemoWindow.h"
#include "HostApp.h"
#include "HostOptions.h"
#include "HostWindow.h"
#include "HttpManager.h"
#include "NetworkCheckDialog.h"
#include "TestEnvironment.h"
#include "ThemeCheck.h"
#include "VelmarDanmuSystem.h"

#ifdef VELMAR_HAVE_OBS_DOCK
#include "LiveTestSupport.h"
#include "VelmarDockPanel.h"
#endif

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

class tst_WindowThemes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        // A platform file that cannot be read: the dock says so in its status line, in its warning colour.
        qputenv("VELMAR_PLATFORM_FILE", QFile::encodeName(VelmarTest::PrivateDir() + QStringLiteral("/missing.json")));
        HostOptions options;
        options.workDir = VelmarTest::PrivateDir();
        options.pluginDir = VelmarTest::PrivateDir() + QStringLiteral("/no-plugins");
        options.sceneFile = VelmarTest::PrivateDir() + QStringLiteral("/scene.json");
        app_ = std::make_unique<HostApp>();
        QString error;
        QVERIFY2(app_->Init(options, &error), qPrintable(error));
    }

    void cleanup() { ThemeCheck::Restore(); }

    void cleanupTestCase()
    {
        app_.reset();
        Singleton<VelmarDanmuSystem>::Release();
        Singleton<HttpManager>::Release();
    }

    void textsContrast_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("window");
        QStringList windows = {QStringLiteral("host window"), QStringLiteral("network check"),
                               QStringLiteral("demo window")};
#ifdef VELMAR_HAVE_OBS_DOCK
        windows << QStringLiteral("obs dock");
#endif
        for (const QString& theme : ThemeCheck::ThemeNames())
            for (const QString& window : windows)
                QTest::newRow(qPrintable(theme + QStringLiteral(": ") + window)) << theme << window;
    }

    // Every visible text (WCAG ratio of at least 3, 1.5 for a disabled control) against what is
    // drawn behind it, with the window showing a problem in its status line where it has one.
    void textsContrast()
    {
        QFETCH(QString, theme);
        QFETCH(QString, window);
        QString reason;
        if (!ThemeCheck::Apply(theme, &reason))
            QSKIP(qPrintable(reason));
        const QString shot = QDir(VelmarTest::PrivateDir())
                                 .filePath(QStringLiteral("windowthemes/%1-%2").arg(theme, window))
                                 .replace(QLatin1Char(' '), QLatin1Char('_'));

        std::unique_ptr<QWidget> shown;
        if (window == QLatin1String("host window")) {
            auto* host = new HostWindow(*app_);
            shown.reset(host);
            // "开播" while signed out: the status line says why not, as a problem.
            auto* live = host->findChild<QPushButton*>(QStringLiteral("live_btn"));
            auto* status = host->findChild<QLabel*>(QStringLiteral("live_status"));
            QVERIFY(live && status);
            live->click();
            QCOMPARE(status->text(), QStringLiteral("请先登录再开播"));
        } else if (window == QLatin1String("network check")) {
            shown = std::make_unique<NetworkCheckDialog>();
        } else if (window == QLatin1String("demo window")) {
            shown = std::make_unique<DemoWindow>(QStringLiteral("Velmar 直播演示"));
        } else {
#ifdef VELMAR_HAVE_OBS_DOCK
            shown = std::make_unique<VelmarDockPanel>(new lt::FakeOutput, nullptr);
            auto* status = shown->findChild<QLabel*>(QStringLiteral("status_label"));
            QVERIFY(status && status->text().startsWith(QStringLiteral("平台文件不可用")));
            shown->resize(360, 640);
#endif
        }
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        const QImage image = ThemeCheck::Render(shown.get(), shot);
        const QList<ThemeCheck::Finding> low = ThemeCheck::LowTexts(shown.get(), image);
        QVERIFY2(low.isEmpty(), qPrintable(QStringLiteral("texts that cannot be read (picture in %1.png):\n  %2")
                                               .arg(shot, ThemeCheck::Describe(low))));
    }

private:
    std::unique_ptr<HostApp> app_;
};

QTEST_MAIN(tst_WindowThemes)
#include "tst_windowthemes.moc"
