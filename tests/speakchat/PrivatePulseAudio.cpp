/*
 * Runs a PulseAudio server of the test's own, inside a temporary folder, and points this process
 * at it. Start() writes a config script (a null sink made the default, plus a native socket in the
 * folder) and launches the server with its home and runtime folders redirected there. It then
 * polls the socket until a connection succeeds, and only then sets PULSE_SERVER. Stop() asks the
 * server to end and kills it if it does not; the destructor calls Stop().
 */
#include "PrivatePulseAudio.h"

#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtTest>

PrivatePulseAudio::~PrivatePulseAudio()
{
    // Stop() returns at once when no server runs, so an object whose Start() failed early is
    // destroyed without waiting.
    Stop();
}

bool PrivatePulseAudio::Start()
{
    // The temporary folder could not be created, so there is nowhere for the config or the socket.
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no private folder");
        return false;
    }
    socket_ = dir_.filePath(QStringLiteral("native"));
    QFile config(dir_.filePath(QStringLiteral("null-sink.pa")));
    if (!config.open(QIODevice::WriteOnly)) {
        error_ = config.errorString();
        return false;
    }
    // The socket is opened with anonymous auth, so clients connect without a cookie from the
    // user's home folder.
    config.write(
        "load-module module-null-sink sink_name=velmar_null rate=48000\n"
        "set-default-sink velmar_null\n"
        "load-module module-native-protocol-unix socket="
        + QFile::encodeName(socket_) + " auth-anonymous=1\n");
    config.close();

    // HOME and the XDG folders point into the private folder, so the server reads no user config
    // and writes its runtime files there. PULSE_SERVER and the D-Bus address are removed so the
    // server does not reach the user's session.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.setStandardOutputFile(QProcess::nullDevice());
    // The server must not outlive a test that crashes: it ends with this process (setpriv asks the
    // kernel for that), and in any case once no client has been connected for 20 s.
    QStringList args{QStringLiteral("-n"),
                     QStringLiteral("-F"),
                     config.fileName(),
                     QStringLiteral("--daemonize=no"),
                     QStringLiteral("--exit-idle-time=20"),
                     QStringLiteral("--disable-shm=yes"),
                     QStringLiteral("--use-pid-file=no"),
                     QStringLiteral("--system=no"),
                     QStringLiteral("--log-level=0")};
    QString program = QStringLiteral("pulseaudio");
    // With setpriv present, the two prepends give "setpriv --pdeathsig=KILL pulseaudio -n -F ...".
    // The program name must be prepended before the flag to keep that order.
    if (!QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        args.prepend(program);
        args.prepend(QStringLiteral("--pdeathsig=KILL"));
        program = QStringLiteral("setpriv");
    }
    server_.start(program, args);
    if (!server_.waitForStarted(5000)) {
        error_ = QStringLiteral("pulseaudio did not start: ") + server_.errorString();
        return false;
    }
    // The lambda also returns true once the server has exited, which ends the wait early. The
    // check below tells an answer apart from an exit.
    const bool answering = QTest::qWaitFor(
        [this]() {
            if (server_.state() != QProcess::Running)
                return true;
            QLocalSocket probe;
            probe.connectToServer(socket_);
            return probe.waitForConnected(100);
        },
        10000);
    if (!answering || server_.state() != QProcess::Running) {
        error_ = QStringLiteral("pulseaudio did not answer on its socket");
        Stop();
        return false;
    }
    // This is set only after the socket answers, so sound clients opened from here on reach this
    // server.
    qputenv("PULSE_SERVER", ServerAddress().toLocal8Bit());
    return true;
}

void PrivatePulseAudio::Stop()
{
    if (server_.state() == QProcess::NotRunning)
        return;
    // terminate() is a polite request. kill() follows if the server has not ended within 5 s.
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished(2000);
    }
}
