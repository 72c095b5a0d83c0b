#include "TunebarTestSupport.h"

#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace TunebarTest {

namespace {

/// The working folder the test started in (its output folder).
QString& StartDir()
{
    // Function-local static, so it is set on first use; it stays empty until InitEnvironment
    // stores the folder in it.
    static QString dir;
    return dir;
}

/// Reads lines from `process` until one satisfies `done` or `timeoutMs` passed; the line or empty.
QString ReadLineUntil(QProcess& process, int timeoutMs, const std::function<bool(const QString&)>& done)
{
    // One deadline covers the whole call, so timeoutMs bounds the total wait, not each read.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Every complete line already buffered is handled before waiting, since waitForReadyRead
        // would block even while whole lines sit unread.
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (done(line))
                return line;
        }
        // Lines buffered before exit have already been read above; a process that has ended can
        // give no more, so this returns at once instead of waiting out the timeout.
        if (process.state() == QProcess::NotRunning)
            return QString();
        // Never below 1 ms, so a zero remaining time does not turn into a wait with no limit.
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return QString();
}

void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Gives the process up to 5 s to exit on terminate, then kills it and waits up to 5 s more: at
    // most about 10 s in all.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

void InitEnvironment()
{
    // The private environment is set before the working folder moves, and the folder EnterBinDir
    // returns is kept for OutputDir.
    VelmarTest::UsePrivateEnvironment();
    StartDir() = VelmarTest::EnterBinDir();
}

QString OutputDir()
{
    return StartDir();
}

QString LogText()
{
    return VelmarTest::LogText();
}

Player::Player(const QString& exeName, const QString& display)
    : exe_name_(exeName)
    , display_(display)
{
}

Player::~Player()
{
    // A test that fails half-way still leaves no player process running.
    Quit();
}

bool Player::Start(const QStringList& titles, const QStringList& extraArgs)
{
    // The link sits in this player's own temporary folder and carries exeName, so the process is
    // seen under that name.
    const QString program = dir_.filePath(exe_name_);
    // A second Start on the same Player reuses the existing link; if the link cannot be made,
    // nothing is launched.
    if (!QFile::exists(program) && !QFile::link(VelmarTest::Program(QStringLiteral("velmar_standin_player")), program))
        return false;
    QStringList args = extraArgs;
    // Each title becomes a "--title" pair after extraArgs; for example, {"a", "b"} appends --title
    // a --title b.
    for (const QString& title : titles)
        args << QStringLiteral("--title") << title;
    return Launch(program, args);
}

bool Player::StartLikeWine(const QString& windowsPath, const QStringList& titles)
{
    QStringList args = {QStringLiteral("-c"),
                        QStringLiteral("exec -a \"$0\" \"$@\""),
                        windowsPath,
                        VelmarTest::Program(QStringLiteral("velmar_standin_player")),
                        QStringLiteral("--comm"),
                        exe_name_};
    for (const QString& title : titles)
        args << QStringLiteral("--title") << title;
    return Launch(QStringLiteral("bash"), args);
}

bool Player::Launch(const QString& program, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only DISPLAY is replaced; the rest of the test's environment is inherited.
    env.insert(QStringLiteral("DISPLAY"), display_);
    // The stand-in's own leaks at exit (the X library's) are not what these tests look at.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process_.setProcessEnvironment(env);
    // Standard error goes straight to the test's output, so standard output carries only the
    // command protocol.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, args);
    if (!process_.waitForStarted(5000))
        return false;
    // Any lines printed before the first "ok" are dropped.
    return WaitForOk(nullptr, 10000);
}

bool Player::WaitForOk(QStringList* output, int timeoutMs)
{
    QStringList lines;
    // The terminating "ok" or "error…" line ends the read but is not added to the output; every
    // line before it is.
    const QString last = ReadLineUntil(process_, timeoutMs, [&lines](const QString& line) {
        if (line == QLatin1String("ok") || line.startsWith(QLatin1String("error")))
            return true;
        lines << line;
        return false;
    });
    if (output)
        *output = lines;
    // A timeout, an exit or an "error" line all give false.
    return last == QLatin1String("ok");
}

bool Player::Command(const QString& line, QStringList* output)
{
    // A process that has not started or has ended gets nothing written, and the call reports
    // false.
    if (process_.state() != QProcess::Running)
        return false;
    process_.write(line.toUtf8() + '\n');
    return WaitForOk(output, 10000);
}

QStringList Player::TakeLines()
{
    QStringList lines;
    // Only whole lines are taken; a partly written line stays buffered for later reads.
    while (process_.canReadLine())
        lines << QString::fromUtf8(process_.readLine()).trimmed();
    return lines;
}

void Player::Quit()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000))
        Stop(process_);
}

Plugin* LoadTunebar(QString* error)
{
    return Plugin::Load(QStringLiteral("Tunebar"), QStringLiteral("Tunebar"), error);
}

void AnswerDialog(std::function<void(QDialog*)> answer)
{
    VelmarTest::AnswerDialog(QStringLiteral("win_music_plugin"), std::move(answer));
}

} // namespace TunebarTest
