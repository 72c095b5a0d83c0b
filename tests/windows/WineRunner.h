// Runs the Windows test programs of the cross-build under Wine, for the Linux drivers: the build
// tree's own Wine prefix (made once by the wine_prefix fixture), a private Xvfb as the display (Wine
// makes no window without one), Wine's own messages off. Paths come from the test's environment
// (set in tests/windows/CMakeLists.txt).
#pragma once

#include "PrivateServer.h"

#include <memory>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class WineRunner {
public:
    /// Starts the X server; false when it could not.
    bool start()
    {
        wine_ = qEnvironmentVariable("VELMAR_WINE");
        wine_server_ = qEnvironmentVariable("VELMAR_WINESERVER");
        programs_ = qEnvironmentVariable("VELMAR_WINDOWS_BIN_DIR");
        server_ = std::make_unique<VelmarTest::PrivateXServer>(QStringLiteral("800x600x24"));
        return server_->IsRunning();
    }

    /// Ends every Wine process of the prefix, then the X server.
    void stop()
    {
        QProcess server;
        server.setProcessEnvironment(environment());
        server.start(wine_server_, {QStringLiteral("-k")});
        server.waitForFinished(30000);
        server.start(wine_server_, {QStringLiteral("-w")});
        server.waitForFinished(30000);
        server_.reset();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), qEnvironmentVariable("VELMAR_WINEPREFIX"));
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // No Mono or Gecko installer prompts; the test programs need neither.
        env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
        env.insert(QStringLiteral("DISPLAY"), server_ ? server_->Address() : QString());
        if (!locale_.isEmpty()) { // Wine takes the ANSI code page from the locale
            env.insert(QStringLiteral("LANG"), locale_);
            env.insert(QStringLiteral("LC_ALL"), locale_);
        }
        return env;
    }

    /// Starts `program` (a file of the cross-build's bin folder) under Wine.
    void start(QProcess& process, const QString& program, const QStringList& arguments) const
    {
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(wine_, QStringList{programs_ + QLatin1Char('/') + program} + arguments);
    }

    /// The locale the Windows programs run with, e.g. "zh_CN.UTF-8" for the GBK code page.
    void setLocale(const QString& locale) { locale_ = locale; }

private:
    std::unique_ptr<VelmarTest::PrivateXServer> server_;
    QString wine_, wine_server_, programs_, locale_;
};
