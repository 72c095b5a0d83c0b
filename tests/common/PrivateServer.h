#pragma once

// Servers a test starts for itself instead of using the user's: an X server (Xvfb), a sound server
// (PulseAudio with a null sink) and a session message bus (dbus-daemon). Each is an RAII object:
// the constructor starts the program in a process group of its own and waits (bounded) until it
// is ready; the destructor ends the whole group. Construct one before anything connects to the
// kind of server it replaces, then call ExportToEnvironment() so the process and its children use it.
//
//     VelmarTest::PrivatePulseAudio sound;
//     QVERIFY2(sound.IsRunning(), qPrintable(sound.Error()));
//     sound.ExportToEnvironment();  // PULSE_SERVER

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace VelmarTest {

class PrivateServer {
public:
    virtual ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool IsRunning() const;
    /// Why the server is not running: the program is missing, it failed or it did not get ready in
    /// time (with the end of its output); empty while it runs.
    QString Error() const { return error_; }
    /// Where clients connect (a display name, a server or bus address).
    QString Address() const { return address_; }
    /// The environment variable clients read the address from (DISPLAY, PULSE_SERVER, ...).
    QByteArray Variable() const { return variable_; }
    /// Sets Variable() to Address() in this process (and so in the children it starts).
    void ExportToEnvironment() const;
    /// The server's own process id, -1 when not running.
    qint64 ProcessId() const;
    /// Ends the process group: SIGTERM, at most 5 s for it to go, then SIGKILL.
    void Stop();

protected:
    struct Launch {
        QString program;                    ///< looked up in PATH
        QString package;                    ///< the Debian package that provides it, for the error message
        QStringList arguments;              ///< "%READYFD%" stands for the descriptor the program reports readiness on
        bool ready_on_stderr = false;       ///< readiness is read from the program's stderr instead
        QMap<QString, QString> environment; ///< added to (or replacing in) the inherited environment
        QByteArray ready_until;             ///< the report is complete once it holds this (e.g. "\n")
        int start_timeout_ms = 10000;
    };
    PrivateServer(QByteArray variable);
    /// Starts `launch` and returns what it reported on the ready channel (up to and including
    /// ready_until); on failure sets Error() and returns an empty array.
    QByteArray Start(const Launch& launch);
    void SetAddress(const QString& address) { address_ = address; }
    void Fail(const QString& error);
    /// A folder of this server's own, removed with it.
    QString Folder() const;

private:
    struct Process;
    std::unique_ptr<Process> process_;
    QByteArray variable_;
    QString address_;
    QString error_;
};

/// Xvfb on the first free display (it chooses, -displayfd), no TCP listener. Exports DISPLAY.
class PrivateXServer : public PrivateServer {
public:
    explicit PrivateXServer(const QString& screen = QStringLiteral("1280x720x24"));
};

/// PulseAudio with one null sink named "velmar_null" (the default sink), its runtime, state and
/// config folders private, reachable on a socket of its own without a cookie. Exports PULSE_SERVER.
class PrivatePulseAudio : public PrivateServer {
public:
    PrivatePulseAudio();
    static constexpr const char* kSinkName = "velmar_null";
};

/// A session bus (dbus-daemon --session) on a private socket. Exports DBUS_SESSION_BUS_ADDRESS.
class PrivateSessionBus : public PrivateServer {
public:
    PrivateSessionBus();
};

} // namespace VelmarTest
