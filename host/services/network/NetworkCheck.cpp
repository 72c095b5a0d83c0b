#include "NetworkCheck.h"

#include "HostLog.h"
#include "Speed_test_dn.h"
#include "Speed_test_ws.h"

NetworkCheck::NetworkCheck(QObject* parent)
    : QObject(parent)
{
    tests_[First].reset(new Speed_test_dn);
    tests_[Second].reset(new Speed_test_ws);
    for (int n = 0; n < NetworkCount; ++n) {
        steps_[n] = tests_[n]->progress_steps;
        total_ += steps_[n];
    }
}

NetworkCheck::~NetworkCheck()
{
    // A test still running is asked to end: it drops its request at once, so the window that
    // closes does not hang for the rest of the test.
    for (auto& test : tests_) {
        test->disconnect(this);
        test->requestInterruption();
    }
    for (auto& test : tests_)
        test->wait();
}

QString NetworkCheck::Name(Network network)
{
    return network == First ? QStringLiteral("线路一") : QStringLiteral("线路二");
}

QString NetworkCheck::Text(const Result& result)
{
    if (!result.done)
        return QStringLiteral("等待检测");
    return result.ok ? QStringLiteral("%1 Mbps").arg(result.mbps, 0, 'f', 1) : result.error;
}

bool NetworkCheck::Start()
{
    if (started_)
        return false;
    started_ = running_ = true;
    startTest(First);
    return true;
}

void NetworkCheck::startTest(Network network)
{
    Speed_test_thread* test = tests_[network].get();
    counted_ = 0;
    // Queued: the test emits on its own thread.
    connect(test, &Speed_test_thread::progress, this, [this, network] {
        if (counted_ >= steps_[network])
            return; // a second network's run with more nodes than planned: the bar stays full
        ++counted_;
        ++done_;
        emit Progress(done_, total_);
    }, Qt::QueuedConnection);
    connect(test, &Speed_test_thread::over, this, [this, network] { HandleEnd(network, true); }, Qt::QueuedConnection);
    connect(test, &Speed_test_thread::error, this, [this, network] { HandleEnd(network, false); }, Qt::QueuedConnection);
    test->start();
}

void NetworkCheck::HandleEnd(Network network, bool ok)
{
    Result& result = results_[network];
    if (result.done)
        return;
    Speed_test_thread* test = tests_[network].get();
    test->wait(); // it emits its end as its last act
    result.done = true;
    result.ok = ok;
    result.mbps = ok ? test->speed : 0;
    result.error = ok ? QString() : test->error_text;
    if (ok)
        qCInfo(lcHost).noquote() << "NetworkCheck" << Name(network) << Text(result);
    else
        HostLogFailure("NetworkCheck::HandleEnd %s: %s", qUtf8Printable(Name(network)), qUtf8Printable(result.error));
    // A test that ended early (or with fewer nodes) fills its share of the bar.
    if (counted_ < steps_[network]) {
        done_ += steps_[network] - counted_;
        counted_ = steps_[network];
        emit Progress(done_, total_);
    }
    emit NetworkDone(network);
    if (network == First) {
        startTest(Second);
        return;
    }
    running_ = false;
    emit Finished();
}
