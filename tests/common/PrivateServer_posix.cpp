#include "PrivateServer.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

// The server runs as the leader of a new process group, so that everything it starts ends with it.
// Its readiness report arrives on a pipe that a reader thread drains for the server's whole life
// (a program that logs to that pipe must never block on it); everything read is also kept in
// <folder>/output.log for the error message.
struct VelmarTest::PrivateServer::Process {
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/velmar-server-XXXXXX")};
    pid_t pid = -1;
    int read_fd = -1;
    int exit_status = -1;
    std::thread reader;
    std::mutex lock;
    std::condition_variable changed;
    QByteArray output;
    bool eof = false;
    bool stop_reading = false;

    void Read()
    {
        QFile log(folder.filePath(QStringLiteral("output.log")));
        log.open(QIODevice::WriteOnly | QIODevice::Append);
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (stop_reading)
                    break;
            }
            pollfd p{read_fd, POLLIN, 0};
            const int ready = poll(&p, 1, 100); // wakes up to notice stop_reading
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(read_fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            std::lock_guard<std::mutex> guard(lock);
            if (n <= 0) {
                eof = true;
                changed.notify_all();
                break;
            }
            if (output.size() < 1 << 20) // a chatty server must not grow this without bound
                output.append(buffer, int(n));
            log.write(buffer, n);
            log.flush();
            changed.notify_all();
        }
    }

    bool Exited()
    {
        if (pid <= 0)
            return true;
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            exit_status = r == pid ? status : -1;
            pid = -1;
            return true;
        }
        return false;
    }
};

VelmarTest::PrivateServer::PrivateServer(QByteArray variable)
    : process_(std::make_unique<Process>())
    , variable_(std::move(variable))
{
}

VelmarTest::PrivateServer::~PrivateServer()
{
    Stop();
}

bool VelmarTest::PrivateServer::IsRunning() const
{
    return process_->pid > 0 && error_.isEmpty();
}

qint64 VelmarTest::PrivateServer::ProcessId() const
{
    return process_->pid;
}

QString VelmarTest::PrivateServer::Folder() const
{
    return process_->folder.path();
}

void VelmarTest::PrivateServer::ExportToEnvironment() const
{
    qputenv(variable_.constData(), address_.toLocal8Bit());
}

void VelmarTest::PrivateServer::Fail(const QString& error)
{
    Stop();
    // What it said: its stderr, or the ready channel when that was its stderr.
    QByteArray output;
    QFile log(QDir(Folder()).filePath(QStringLiteral("stderr.log")));
    if (log.open(QIODevice::ReadOnly))
        output = log.readAll().right(2000);
    if (output.trimmed().isEmpty()) {
        std::lock_guard<std::mutex> guard(process_->lock);
        output = process_->output.right(2000);
    }
    error_ = error;
    if (!output.trimmed().isEmpty())
        error_ += QStringLiteral("; its output ends with:\n") + QString::fromLocal8Bit(output.trimmed());
}

QByteArray VelmarTest::PrivateServer::Start(const Launch& launch)
{
    Process& p = *process_;
    if (!p.folder.isValid()) {
        error_ = QStringLiteral("cannot create a private folder for %1").arg(launch.program);
        return QByteArray();
    }
    const QString path = QStandardPaths::findExecutable(launch.program);
    if (path.isEmpty()) {
        error_ = QStringLiteral("%1 is not installed (Debian package %2; add it to deps/apt.txt)")
                     .arg(launch.program, launch.package);
        return QByteArray();
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = QStringLiteral("pipe failed: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return QByteArray();
    }
    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    const int childFd = 3; // the ready pipe's number in the child
    std::vector<std::string> args{path.toStdString()};
    for (QString a : launch.arguments)
        args.push_back(a.replace(QStringLiteral("%READYFD%"), QString::number(childFd)).toStdString());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = launch.environment.cbegin(); it != launch.environment.cend(); ++it)
        env.insert(it.key(), it.value());
    std::vector<std::string> envs;
    for (const QString& entry : env.toStringList())
        envs.push_back(entry.toStdString());
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (std::string& e : envs)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const std::string logPath = p.folder.filePath(QStringLiteral("stderr.log")).toStdString();
    const bool onStderr = launch.ready_on_stderr;

    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        error_ = QStringLiteral("fork failed: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return QByteArray();
    }
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDONLY);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (null >= 0)
            dup2(null, 0);
        if (onStderr) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
        } else if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        dup2(fds[1], childFd); // clears close-on-exec on the copy
        // Default signal handling for the server, whatever the test set up.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    setpgid(pid, pid); // also here: the group exists before anything may signal it
    close(fds[1]);
    p.pid = pid;
    p.read_fd = fds[0];
    p.reader = std::thread([&p] { p.Read(); });

    // Bounded wait for the report; the reader thread wakes this on every read and at end of file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(launch.start_timeout_ms);
    QByteArray report;
    {
        std::unique_lock<std::mutex> guard(p.lock);
        for (;;) {
            const int end = p.output.indexOf(launch.ready_until);
            if (end >= 0) {
                report = p.output.left(end + launch.ready_until.size());
                break;
            }
            if (p.eof)
                break;
            if (p.changed.wait_until(guard, deadline) == std::cv_status::timeout)
                break;
        }
    }
    if (report.isEmpty()) {
        bool eof = false;
        {
            std::lock_guard<std::mutex> guard(p.lock);
            eof = p.eof;
        }
        // The channel closes as the program exits, a moment before it can be reaped.
        for (int i = 0; eof && i < 100 && !p.Exited(); ++i)
            usleep(10 * 1000);
        if (p.Exited()) {
            const int status = p.exit_status;
            Fail(QStringLiteral("%1 ended before it was ready (%2)")
                     .arg(launch.program,
                          status >= 0 && WIFEXITED(status)     ? QStringLiteral("exit code %1").arg(WEXITSTATUS(status))
                          : status >= 0 && WIFSIGNALED(status) ? QStringLiteral("signal %1").arg(WTERMSIG(status))
                                                               : QStringLiteral("no status")));
        } else if (eof) {
            Fail(QStringLiteral("%1 closed its report channel without a report").arg(launch.program));
        } else {
            Fail(QStringLiteral("%1 was not ready within %2 ms").arg(launch.program).arg(launch.start_timeout_ms));
        }
    }
    return report;
}

void VelmarTest::PrivateServer::Stop()
{
    Process& p = *process_;
    if (p.pid > 0) {
        const pid_t group = p.pid;
        kill(-group, SIGTERM);
        for (int i = 0; i < 250 && !p.Exited(); ++i) // 5 s in 20 ms steps, then force
            usleep(20 * 1000);
        // Whatever is left of the group (the leader, or children it started) goes now.
        kill(-group, SIGKILL);
        if (p.pid > 0) {
            waitpid(p.pid, nullptr, 0);
            p.pid = -1;
        }
    }
    if (p.reader.joinable()) {
        {
            std::lock_guard<std::mutex> guard(p.lock);
            p.stop_reading = true;
        }
        p.reader.join();
    }
    if (p.read_fd >= 0) {
        close(p.read_fd);
        p.read_fd = -1;
    }
}
