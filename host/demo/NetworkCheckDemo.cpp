/*
 * Runs the host's network check once and keeps each network's result for the summary. Start uses
 * the velmar_sim_speedcheck program next to the executable when both programs exist, and parses
 * its standard output line by line for progress and per-network results. When either program is
 * missing, or the process answers kNoNamespace before a first result, StartInProcess runs
 * NetworkCheck inside this process and takes results from its signals. Done sets finished_ when
 * both results are in. Finish waits up to 15 s for a check still running, and the destructor ends
 * a process still running.
 */
#include "NetworkCheckDemo.h"

#include "HostLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

namespace {

/// velmar_sim_speedcheck's answer when it cannot make a namespace here.
constexpr int kNoNamespace = 3;

QString Program(const char* name)
{
    // Both programs are looked up in the directory of the running executable.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(name));
}

QJsonObject ResultJson(const NetworkCheck::Result& result)
{
    // mbps is rounded to two decimals: 12.345 becomes 1234.5, then 1235, then 12.35.
    return QJsonObject{{QStringLiteral("ok"), result.ok},
                       {QStringLiteral("mbps"), std::round(result.mbps * 100) / 100},
                       {QStringLiteral("text"), NetworkCheck::Text(result)}};
}

} // namespace

NetworkCheckDemo::NetworkCheckDemo(DemoStage& stage, SceneItem* item, QObject* parent)
    : DemoPart(stage, item, parent)
{
}

NetworkCheckDemo::~NetworkCheckDemo()
{
    // Asks the process to terminate, kills it if it has not ended within 5 s, then waits up to 5 s
    // more.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000))
            process_->kill();
        process_->waitForFinished(5000);
    }
}

void NetworkCheckDemo::Start()
{
    // Runs at most once, and does nothing once the stage is finishing.
    if (ran_ || stage_.Finishing())
        return;
    ran_ = true;
    stage_.Print(QStringLiteral("网络检测: testing the upload speed of both CDNs"));
    const QString speedcheck = Program("velmar_sim_speedcheck");
    const QString host = Program("velmar_host");
    // When either program is missing or not executable, the check runs inside this process
    // instead.
    if (!QFileInfo(speedcheck).isExecutable() || !QFileInfo(host).isExecutable()) {
        StartInProcess();
        return;
    }
    where_ = QStringLiteral("private namespace");
    process_ = std::make_unique<QProcess>();
    // The child's standard error passes through to this process's, so only standard output is
    // parsed.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process_.get(), &QProcess::readyReadStandardOutput, this, &NetworkCheckDemo::HandleOutput);
    connect(process_.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus status) { HandleProcessEnd(status == QProcess::NormalExit ? exitCode : -1); });
    connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A process that fails to start falls back like one that has no namespace. Other process
        // errors are left to the finished signal.
        if (error == QProcess::FailedToStart)
            HandleProcessEnd(kNoNamespace);
    });
    process_->start(speedcheck, {QStringLiteral("--host"), host});
}

void NetworkCheckDemo::StartInProcess()
{
    where_ = QStringLiteral("in process");
    check_ = std::make_unique<NetworkCheck>();
    // total_ is taken from the check before it starts, because the Progress handler keeps only the
    // done count.
    total_ = check_->Total();
    connect(check_.get(), &NetworkCheck::Progress, this, [this](int done, int) { steps_ = done; });
    connect(check_.get(), &NetworkCheck::NetworkDone, this, [this](int network) {
        // Results are stored by network number in the same array the process path fills.
        results_[network] = check_->ResultOf(NetworkCheck::Network(network));
        stage_.Print(QStringLiteral("网络检测 %1: %2")
                         .arg(NetworkCheck::Name(NetworkCheck::Network(network)), NetworkCheck::Text(results_[network])));
    });
    connect(check_.get(), &NetworkCheck::Finished, this, &NetworkCheckDemo::Done);
    check_->Start();
}

void NetworkCheckDemo::HandleOutput()
{
    // Output is added to pending_ and each complete line is taken out of it. A partial last line
    // stays for the next call.
    pending_ += process_->readAllStandardOutput();
    static const QRegularExpression progress(QStringLiteral("^网络检测 \\[[#-]*\\] (\\d+)/(\\d+)$"));
    static const QRegularExpression speed(QStringLiteral("^([0-9.]+) Mbps$"));
    int end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(pending_.left(end));
        pending_.remove(0, end + 1);
        // A progress line updates both the step count and the total, as sent by the process.
        const QRegularExpressionMatch m = progress.match(line);
        if (m.hasMatch()) {
            steps_ = m.captured(1).toInt();
            total_ = m.captured(2).toInt();
            continue;
        }
        // Any other line starting with a network's name and ": " is that network's result. A text
        // matching "<number> Mbps" is a success with that speed; anything else is a failure, with
        // the text kept as the error. Lines matching neither form are ignored.
        for (int n = 0; n < NetworkCheck::NetworkCount; ++n) {
            const QString prefix = NetworkCheck::Name(NetworkCheck::Network(n)) + QStringLiteral(": ");
            if (!line.startsWith(prefix))
                continue;
            NetworkCheck::Result& result = results_[n];
            const QString text = line.mid(prefix.size());
            const QRegularExpressionMatch s = speed.match(text);
            result.done = true;
            result.ok = s.hasMatch();
            result.mbps = result.ok ? s.captured(1).toDouble() : 0;
            result.error = result.ok ? QString() : text;
            stage_.Print(QStringLiteral("网络检测 %1: %2").arg(NetworkCheck::Name(NetworkCheck::Network(n)), text));
        }
    }
}

void NetworkCheckDemo::HandleProcessEnd(int exitCode)
{
    // Reads the last output first, so a result printed just before exit counts in the check below.
    HandleOutput();
    // Falls back only when the first network has no result. A kNoNamespace exit after a result
    // goes to Done like any other exit.
    if (exitCode == kNoNamespace && !results_[0].done) {
        // No namespace here: the check runs in the demo against the simulator's CDNs.
        stage_.Print(QStringLiteral("网络检测: no private network namespace here; checking against the simulator"));
        StartInProcess();
        return;
    }
    Done();
}

void NetworkCheckDemo::Done()
{
    if (finished_)
        return;
    // finished_ becomes true only with both results in. Once true, later calls return at once;
    // while false, each call logs the failure again.
    finished_ = results_[NetworkCheck::First].done && results_[NetworkCheck::Second].done;
    if (!finished_)
        HostLogFailure("NetworkCheckDemo::Done the network check ended without both results");
}

void NetworkCheckDemo::RequestStop()
{
    // Nothing to close: the check has no dialog here, and Finish lets a running check end.
}

void NetworkCheckDemo::Finish()
{
    // A check still running gets a moment to end (both tests take a few seconds), in an event loop:
    // frames, chat and the other parts' timers go on meanwhile.
    const auto busy = [this] {
        // The check is busy while the process is running or the in-process check reports that it
        // is running.
        return (process_ && process_->state() != QProcess::NotRunning) || (check_ && check_->Running());
    };
    if (!busy())
        return;
    QElapsedTimer waited;
    waited.start();
    QEventLoop wait;
    QTimer poll;
    poll.setInterval(50);
    // Polls every 50 ms and leaves the loop when the check ends or after 15000 ms. A check still
    // busy then is logged as a failure.
    connect(&poll, &QTimer::timeout, &wait, [&] {
        if (!busy() || waited.elapsed() > 15000)
            wait.quit();
    });
    poll.start();
    wait.exec();
    if (busy())
        HostLogFailure("NetworkCheckDemo::Finish the network check did not end in time");
}

QJsonObject NetworkCheckDemo::ReportJson() const
{
    return QJsonObject{
        {QStringLiteral("ran"), ran_},
        {QStringLiteral("where"), where_},
        {QStringLiteral("finished"), finished_},
        {QStringLiteral("steps"), steps_},
        {QStringLiteral("total"), total_},
        {QStringLiteral("first"), ResultJson(results_[NetworkCheck::First])},
        {QStringLiteral("second"), ResultJson(results_[NetworkCheck::Second])},
    };
}

QStringList NetworkCheckDemo::ReportLines() const
{
    // Before Start, or when the stage was already finishing at Start, the report is only "not
    // run".
    if (!ran_)
        return {QStringLiteral("  speed test: not run")};
    return {QStringLiteral("  speed test: %1 %2, %3 %4 (%5/%6 steps, %7)")
                .arg(NetworkCheck::Name(NetworkCheck::First), NetworkCheck::Text(results_[NetworkCheck::First]),
                     NetworkCheck::Name(NetworkCheck::Second), NetworkCheck::Text(results_[NetworkCheck::Second]))
                .arg(steps_)
                .arg(total_)
                .arg(where_)};
}
