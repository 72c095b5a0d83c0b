/*
 * Runs the second network's upload test on the test thread. runSteps first calls getIp through
 * workround; getIp fills nodes only when every line of the service's answer is empty or an
 * address. For each non-empty node, it then times ten uploads through testIp, each as its own
 * workround step. Any step that still fails after three attempts ends the run with error() and no
 * over().
 */
#include "Speed_test_ws.h"

#include "SpeedTestAddress_p.h"
#include "SpeedTestEngine_p.h"
#include "SpeedTestSettings.h"

#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QUrl>

Speed_test_ws::Speed_test_ws(QObject* parent)
    : Speed_test_thread(parent)
{
    // One getIp step plus ten uploads for each of three nodes: 1 + 3 × 10 = 31.
    progress_steps = 31;
}

void Speed_test_ws::run()
{
    speed = 0;
    error_text.clear();
    withEngine([this] { runSteps(); });
}

void Speed_test_ws::runSteps()
{
    nodes.clear();
    if (!workround([this] { getIp(); }, 3))
        return;

    // An answer with only empty lines skips every node, so over() comes with speed 0.
    double best = 0;
    for (const QByteArray& node : qAsConst(nodes)) {
        // getIp let only addresses through
        const QString address = SpeedTestAddress::NodeAuthority(QString::fromLatin1(node.trimmed()), true);
        if (address.isEmpty())
            continue; // a trailing line feed leaves an empty last entry
        qint64 sum = 0;
        for (int n = 0; n < 10; ++n) {
            // A failed upload is not timed: its short or long failure says nothing of the speed.
            const bool done = workround(
                [this, &address, &sum] {
                    const qint64 ms = testIp(address);
                    if (!failed)
                        sum += ms;
                },
                3);
            if (!done)
                return;
        }
        // Each node gets its own rate, and the highest is kept. 10 uploads of 409,600 bytes in
        // 2000 ms give 4,096,000 / 2000 / 1000 × 8 = 16.384 Mbit/s.
        best = qMax(best, Megabits(payload_size, 10, sum));
    }
    speed = best;
    qCDebug(lcSpeedTest) << "Speed_test_ws speed" << speed;
    emit over();
}

void Speed_test_ws::getIp()
{
    // nodes is assigned only at the end, so a failed attempt leaves it empty rather than holding
    // an earlier answer.
    nodes.clear();
    QNetworkRequest request(QUrl(QStringLiteral("http://%1/").arg(SpeedTestSettings::WsQueryHost())));
    request.setRawHeader("WS_URL", (SpeedTestSettings::WsUploadDomain() + SpeedTestSettings::WsUploadPath()).toUtf8());
    request.setRawHeader("WS_RETIP_NUM", "3");
    request.setRawHeader("WS_URL_TYPE", "1");
    SpeedTestEngine::Outcome outcome;
    const QByteArray body = engine_->Get(request, kTimeoutMs, &outcome);
    if (!outcome.Ok()) {
        // An error record or error page is no node address.
        failed = true;
        error_text = QStringLiteral("没有获取到测速节点：%1").arg(outcome.Reason());
        qCDebug(lcSpeedTest).noquote() << "Speed_test_ws::getIp" << error_text;
        return;
    }
    // split keeps empty pieces, so "a\nb\n" gives three entries, the last one empty.
    const QList<QByteArray> listed = body.split('\n');
    for (int i = 0; i < listed.size(); ++i) {
        const QByteArray entry = listed.at(i).trimmed(); // also a line ended by CR LF
        if (entry.isEmpty())
            continue;
        // A single bad line rejects the whole answer.
        if (SpeedTestAddress::NodeAuthority(QString::fromLatin1(entry), true).isEmpty()) {
            // The answer chose the host of a request that carries the test secret: none of it is used.
            failed = true;
            // Lines are counted from 1 for the message.
            error_text = QStringLiteral("测速节点地址无效：第%1行").arg(i + 1);
            qCDebug(lcSpeedTest).noquote() << "Speed_test_ws::getIp" << error_text << entry.left(100).toPercentEncoding();
            return;
        }
    }
    nodes = listed;
    qCDebug(lcSpeedTest) << "Speed_test_ws nodes" << nodes;
}

qint64 Speed_test_ws::testIp(QString ip)
{
    // Carries the test secret: never written out.
    const QString url = QStringLiteral("http://%1/chinanetcenter/dcjtest.flv?wsSecret=%2&wsTime=%3&wsHost=%4")
                            .arg(ip, SpeedTestSettings::WsSecret(), SpeedTestSettings::WsTime(),
                                 SpeedTestSettings::WsUploadDomain());
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, payload_size);
    request.setRawHeader("content-length", QByteArray::number(payload_size));
    const QByteArray body(payload_size, 'a');
    SpeedTestEngine::Outcome outcome;
    QElapsedTimer clock;
    // The time covers connecting, sending the payload and waiting for the reply, up to kTimeoutMs.
    clock.start();
    engine_->Post(request, body, kTimeoutMs, &outcome);
    const qint64 elapsed = clock.elapsed();
    if (!outcome.Ok()) {
        failed = true;
        error_text = QStringLiteral("上传测速失败：%1，%2").arg(ip, outcome.Reason());
        qCDebug(lcSpeedTest).noquote() << "Speed_test_ws::testIp" << error_text;
    }
    // The time is returned even when the upload failed; the caller adds it only when failed is
    // clear.
    return elapsed;
}
