/*
 * Runs the network check without a window by spinning a local event loop until the check signals
 * Finished, printing a progress bar line for each step and one result line per network as each
 * arrives, every line flushed at once. After the loop ends, every network's result is read again
 * to pick the exit code.
 */
#include "NetworkCheckConsole.h"

#include "NetworkCheck.h"

#include <QEventLoop>
#include <QTextStream>

namespace {

QString Bar(int done, int total)
{
    constexpr int kWidth = 30;
    // Integer division rounds the bar down: 2 of 3 steps gives 2 * 30 / 3 = 20 '#' and 10 '-'. A
    // zero total draws an empty bar rather than dividing by zero.
    const int filled = total > 0 ? done * kWidth / total : 0;
    return QStringLiteral("网络检测 [%1%2] %3/%4")
        .arg(QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char('-')))
        .arg(done)
        .arg(total);
}

} // namespace

int RunNetworkCheckConsole(QTextStream& out)
{
    NetworkCheck check;
    QEventLoop loop;
    // One line per step: readable in a terminal and in a captured log alike.
    QObject::connect(&check, &NetworkCheck::Progress, &loop, [&out](int done, int total) {
        out << Bar(done, total) << '\n';
        out.flush();
    });
    QObject::connect(&check, &NetworkCheck::NetworkDone, &loop, [&out, &check](int network) {
        const NetworkCheck::Network which = NetworkCheck::Network(network);
        out << NetworkCheck::Name(which) << ": " << NetworkCheck::Text(check.ResultOf(which)) << '\n';
        out.flush();
    });
    // Finished ends the loop, so exec below returns only once the check is done. All three
    // connections are made before Start, so no early signal goes unheard.
    QObject::connect(&check, &NetworkCheck::Finished, &loop, &QEventLoop::quit);
    out << Bar(0, check.Total()) << '\n';
    out.flush();
    check.Start();
    loop.exec();
    // One network without its ok flag is enough to make the exit code 1.
    bool allOk = true;
    for (int n = 0; n < NetworkCheck::NetworkCount; ++n)
        allOk = allOk && check.ResultOf(NetworkCheck::Network(n)).ok;
    return allOk ? 0 : 1;
}
