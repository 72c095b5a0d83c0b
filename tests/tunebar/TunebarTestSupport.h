#pragma once

// Shared pieces of the music-title tests: stand-in player processes running under the real
// players' executable names, and the plug-in library loaded the way the host loads it. The private
// X server and session bus they run against are VelmarTest's (PrivateServer.h).

#include "OBSApi.h"
#include "PluginHarness.h"
#include "SignalWaits.h"

#include <QDialog>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace TunebarTest {

/// Settings and the log go to a private folder (VelmarTest::UsePrivateEnvironment); the working
/// folder becomes the program folder (as under the host). Call first in initTestCase.
void InitEnvironment();
/// The working folder the test started in (the build tree's test folder): test output goes there.
QString OutputDir();
/// Everything logged so far (VelmarTest::LogText).
QString LogText();

/// A stand-in player process (velmar_standin_player run through a symbolic link named `exeName`)
/// with top-level windows on `display`, driven through its standard input.
class Player {
public:
    Player(const QString& exeName, const QString& display);
    ~Player();
    /// Starts it with one window per title (first = main window); true once they are mapped.
    bool Start(const QStringList& titles, const QStringList& extraArgs = {});
    /// Starts it the way Wine runs a Windows program: argv[0] is `windowsPath`, the kernel's
    /// command name is the executable name given to the constructor.
    bool StartLikeWine(const QString& windowsPath, const QStringList& titles);
    /// Sends one command (see the program) and waits for its "ok"; the command's output lines.
    bool Command(const QString& line, QStringList* output = nullptr);
    /// Ends the process (closing its standard input) and waits for it.
    void Quit();
    quint32 Pid() const { return quint32(process_.processId()); }
    QProcess& Process() { return process_; }
    /// Lines printed so far and not yet read by a command.
    QStringList TakeLines();

private:
    bool WaitForOk(QStringList* output, int timeoutMs);
    bool Launch(const QString& program, const QStringList& args);
    QString exe_name_;
    QString display_;
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray buffer_;
};

/// The music-title plug-in as the host loads it (VelmarTest::PluginHarness).
using Plugin = VelmarTest::PluginHarness;
/// Loads bin/plugins/Tunebar.so (once per process); null with the reason on failure.
Plugin* LoadTunebar(QString* error);

/// Runs `answer` on the settings dialog once it is shown (at most 5 s). If the dialog is still open
/// after `answer`, it is closed with its close button.
void AnswerDialog(std::function<void(QDialog*)> answer);
using VelmarTest::CancelPendingAnswers;

} // namespace TunebarTest
