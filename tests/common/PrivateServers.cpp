// What each private server is started with and how its address is learnt.
#include "PrivateServer.h"

#include <QDir>

VelmarTest::PrivateXServer::PrivateXServer(const QString& screen)
    : PrivateServer("DISPLAY")
{
    Launch launch;
    launch.program = QStringLiteral("Xvfb");
    launch.package = QStringLiteral("xvfb");
    // -displayfd: Xvfb takes the first free display number and writes it, then a newline.
    // -noreset: a test connecting right after its last client left must not meet a server in the
    // middle of its reset.
    launch.arguments = QStringList{QStringLiteral("-displayfd"),
                                   QStringLiteral("%READYFD%"),
                                   QStringLiteral("-screen"),
                                   QStringLiteral("0"),
                                   screen,
                                   QStringLiteral("-nolisten"),
                                   QStringLiteral("tcp"),
                                   QStringLiteral("-noreset")};
    launch.ready_until = "\n";
    const QByteArray number = Start(launch).trimmed();
    if (!number.isEmpty())
        SetAddress(QLatin1Char(':') + QString::fromLatin1(number));
}

VelmarTest::PrivatePulseAudio::PrivatePulseAudio()
    : PrivateServer("PULSE_SERVER")
{
    const QString folder = Folder();
    const QString socket = QDir(folder).filePath(QStringLiteral("native"));
    Launch launch;
    launch.program = QStringLiteral("pulseaudio");
    launch.package = QStringLiteral("pulseaudio");
    // -n: none of the system's default modules (no real sound card, no session bus, no X11);
    // only a native socket of its own and the null sink.
    launch.arguments = QStringList{
        QStringLiteral("--daemonize=no"),
        QStringLiteral("-n"),
        QStringLiteral("--exit-idle-time=-1"),
        QStringLiteral("--use-pid-file=no"),
        QStringLiteral("--disable-shm=yes"),
        QStringLiteral("--log-target=stderr"),
        QStringLiteral("--log-level=info"),
        QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
        QStringLiteral("--load=module-null-sink sink_name=%1").arg(QLatin1String(kSinkName)),
    };
    launch.ready_on_stderr = true;
    launch.ready_until = "Daemon startup complete.";
    // Its runtime, state and cookie files stay in the private folder, never in the user's.
    for (const char* variable :
         {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
        launch.environment.insert(QLatin1String(variable), folder);
    if (!Start(launch).isEmpty())
        SetAddress(QStringLiteral("unix:") + socket);
}

VelmarTest::PrivateSessionBus::PrivateSessionBus()
    : PrivateServer("DBUS_SESSION_BUS_ADDRESS")
{
    Launch launch;
    launch.program = QStringLiteral("dbus-daemon");
    launch.package = QStringLiteral("dbus-daemon");
    // --print-address writes the bus address, then a newline, once it accepts connections.
    launch.arguments =
        QStringList{QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--address=unix:path=%1").arg(QDir(Folder()).filePath(QStringLiteral("bus"))),
                    QStringLiteral("--print-address=%READYFD%")};
    launch.ready_until = "\n";
    const QByteArray address = Start(launch).trimmed();
    if (!address.isEmpty())
        SetAddress(QString::fromUtf8(address));
}
