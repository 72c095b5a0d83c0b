/*
 * Runs pulseaudio as a child process confined to one folder. Start writes a configuration with a
 * null sink and a Unix socket, points the server's home and runtime folders at the folder, and
 * waits for the socket to appear. Kill ends the process without warning its clients, and Start can
 * be called again afterwards to bring it back.
 */
#include "SimSoundServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

SimSoundServer::SimSoundServer(const QString& folder)
    : folder_(QDir(folder).absolutePath())
{
}

SimSoundServer::~SimSoundServer()
{
    Kill();
}

QString SimSoundServer::Socket() const
{
    return QDir(folder_).filePath(QStringLiteral("native"));
}

bool SimSoundServer::Start(QString* error)
{
    // Calling Start on a running server does nothing and reports success.
    if (Running())
        return true;
    if (!QDir().mkpath(folder_)) {
        *error = QStringLiteral("cannot make the sound server's folder %1").arg(folder_);
        return false;
    }
    // Owner-only, so no other user can reach the anonymous-auth socket inside.
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString config = QDir(folder_).filePath(QStringLiteral("sim.pa"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write %1: %2").arg(config, file.errorString());
        return false;
    }
    file.write(QStringLiteral("load-module module-null-sink sink_name=velmar_sim\n"
                              "set-default-sink velmar_sim\n"
                              "load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n")
                   .arg(Socket())
                   .toUtf8());
    file.close();
    QFile::remove(Socket()); // a killed server leaves its socket behind
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Pointing HOME and the XDG folders at the folder keeps the server off the user's own
    // configuration and runtime files. Dropping PULSE_SERVER keeps an inherited server address out
    // of the child's environment.
    env.insert(QStringLiteral("HOME"), folder_);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_);
    env.remove(QStringLiteral("PULSE_SERVER"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("-F"), config, QStringLiteral("--daemonize=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disable-shm=yes"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"), QStringLiteral("--log-level=0")});
    // Waits up to 10 s for the process to launch; this says nothing yet about whether it accepts
    // clients.
    if (!process_.waitForStarted(10000)) {
        *error = QStringLiteral("pulseaudio did not start: %1").arg(process_.errorString());
        return false;
    }
    // The socket appears once the server takes clients; a bounded wait (the sim has no window).
    for (int i = 0; i < 100 && !QFileInfo::exists(Socket()) && Running(); ++i)
        QThread::msleep(50);
    // The loop above polls up to 100 times every 50 ms, about 5 s, and stops early if the process
    // exits. No socket then counts as failure, and a process still running is killed.
    if (!QFileInfo::exists(Socket())) {
        *error = QStringLiteral("pulseaudio made no socket at %1").arg(Socket());
        Kill();
        return false;
    }
    return true;
}

void SimSoundServer::Kill()
{
    if (!Running())
        return;
    // kill() sends SIGKILL on Unix. The wait of up to 5 s reaps the process, so Running() turns
    // false before a new Start.
    process_.kill();
    process_.waitForFinished(5000);
}
