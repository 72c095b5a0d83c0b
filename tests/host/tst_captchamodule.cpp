// The captcha page's module: a host that shows no captcha never loads Qt WebEngine; the first captcha
// window loads the module from the folder of the kit's libraries, once.
#include "CaptchaModule.h"
#include "CaptchaModuleLoader.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace {

/// Whether a library whose file name contains `name` is mapped into this process.
bool Mapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

} // namespace

class CaptchaModuleTest : public QObject {
    Q_OBJECT
private slots:
    // velmar_host with every plug-in loaded and sources of each class in its scene: the dynamic
    // loader's own list of what it started shows no Qt WebEngine (nor the captcha libraries).
    void hostWithoutCaptchaLoadsNoWebEngine()
    {
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
        host.setProcessEnvironment(env);
        host.setProgram(VelmarTest::Program(QStringLiteral("velmar_host")));
        host.setArguments({QStringLiteral("--headless"), QStringLiteral("--frames"), QStringLiteral("3"),
                           QStringLiteral("--size"), QStringLiteral("320x180"), QStringLiteral("--add"),
                           QStringLiteral("Phonecast"), QStringLiteral("--add"), QStringLiteral("Pollmark")});
        host.start();
        QVERIFY(host.waitForFinished(120000));
        QCOMPARE(host.exitCode(), 0);
        const QByteArray loaded = host.readAllStandardError();
        QVERIFY2(loaded.contains("calling init:") && loaded.contains("Phonecast"), "no loader trace of the plug-ins");
        QVERIFY(!loaded.contains("libQt5WebEngine"));
        QVERIFY(!loaded.contains("velmar_captcha"));
    }

    void firstUseLoadsTheModuleOnce()
    {
        // This test links the host services only: nothing of Qt WebEngine until the module comes.
        QVERIFY(!CaptchaModuleLoader::Loaded());
        QVERIFY(!Mapped("libQt5WebEngineCore"));
        QString error;
        const CaptchaModuleApi* api = CaptchaModuleLoader::Api(&error);
        QVERIFY2(api, qPrintable(error));
        QCOMPARE(api->version, kCaptchaModuleApiVersion);
        QVERIFY(CaptchaModuleLoader::Loaded());
        QVERIFY(Mapped("libQt5WebEngineCore"));
        QVERIFY(Mapped("libvelmar_captcha_window"));
        QCOMPARE(CaptchaModuleLoader::Api(), api);
        // Found beside the kit's libraries: the build tree's bin/.
        QCOMPARE(QFileInfo(CaptchaModuleLoader::LibraryFolder()).canonicalFilePath(),
                 QFileInfo(QFileInfo(VelmarTest::Program(QStringLiteral("velmar_host"))).absolutePath()).canonicalFilePath());
    }
};

QTEST_MAIN(CaptchaModuleTest)
#include "tst_captchamodule.moc"
