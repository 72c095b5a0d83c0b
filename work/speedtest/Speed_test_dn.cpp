#include "Speed_test_dn.h"

#include "JsonReaders.h"
#include "SpeedTestAddress_p.h"
#include "SpeedTestEngine_p.h"
#include "SpeedTestSettings.h"
#include "VelmarBaseDataCenter.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <utility>

namespace {

QString CheckCode(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex().toUpper());
}

/// The first element of an array member, used only when the array has more than one element
/// (the service lists a node and its alternatives).
QString FirstOf(const QJsonObject& answer, const char* key)
{
    const QJsonArray array = GetJsonArray(answer, QLatin1String(key), QJsonArray());
    return array.size() > 1 ? array.at(0).toString() : QString();
}

} // namespace

Speed_test_dn::Speed_test_dn(QObject* parent)
    : Speed_test_thread(parent)
{
    progress_steps = 28;
}

void Speed_test_dn::run()
{
    speed = 0;
    error_text.clear();
    withEngine([this] { runSteps(); });
}

void Speed_test_dn::runSteps()
{
    qCDebug(lcSpeedTest) << "Speed_test_dn" << 1;
    if (!workround([this] { local_ip = VelmarBaseDataCenter::login_ip_; }, 3))
        return;
    qCDebug(lcSpeedTest) << "Speed_test_dn" << 2;
    if (!workround([this] { getDnIp(); }, 3))
        return;
    qCDebug(lcSpeedTest) << "Speed_test_dn" << 3;
    for (int i = 1; i <= 10; ++i) {
        if (!workround([this, i] { dnsTry(i); }, 3))
            return;
    }
    qCDebug(lcSpeedTest) << "Speed_test_dn" << 4;
    if (!workround([this] { getDnDNSIp(); }, 3))
        return;

    qCDebug(lcSpeedTest) << "Speed_test_dn" << 5;
    const QString ipTest = FirstOf(ip_test_answer, "IPTest");
    const QString bakTest = FirstOf(ip_test_answer, "bakTest");
    const QString dnsTest = FirstOf(dns_test_answer, "DNSTest");
    qCDebug(lcSpeedTest).noquote() << " ip  " << ipTest << bakTest << dnsTest;
    if (ipTest.isEmpty() || bakTest.isEmpty() || dnsTest.isEmpty()) {
        error_text = QStringLiteral("没有获取到IP地址");
        emit error();
        return;
    }

    // The answers name the upload hosts; "*" marks in them are not part of the address.
    QStringList targets;
    const std::pair<const char*, QString> listed[] = {{"IPTest", ipTest}, {"bakTest", bakTest}, {"DNSTest", dnsTest}};
    for (const auto& entry : listed) {
        const QString address = SpeedTestAddress::NodeAuthority(QString(entry.second).remove(QLatin1Char('*')), false);
        if (address.isEmpty()) {
            error_text = QStringLiteral("测速节点地址无效：%1").arg(QLatin1String(entry.first));
            qCDebug(lcSpeedTest).noquote() << "Speed_test_dn" << error_text << entry.second.left(100).toUtf8().toPercentEncoding();
            emit error();
            return;
        }
        targets << address;
    }

    qCDebug(lcSpeedTest) << "Speed_test_dn" << 6;
    qint64 total = 0;
    for (const QString& node : qAsConst(targets)) {
        for (int n = 0; n < 5; ++n) {
            // A failed upload is not timed: its short or long failure says nothing of the speed.
            const bool done = workround(
                [this, &node, &total] {
                    const qint64 ms = testIp(node);
                    if (!failed)
                        total += ms;
                },
                3);
            if (!done)
                return;
        }
    }
    qCDebug(lcSpeedTest) << "totaltime " << total;
    speed = Megabits(payload_size, 15, total);
    emit over();
}

QJsonObject Speed_test_dn::toolsQuery(const QString& query, const QString& failure)
{
    const QString url = QStringLiteral("http://%1:%2/CustomerToolsServlet?cName=%3&%4")
                            .arg(SpeedTestSettings::DnToolsHost())
                            .arg(kToolsPort)
                            .arg(SpeedTestSettings::DnCname(), query);
    SpeedTestEngine::Outcome outcome;
    const QByteArray body = engine_->Get(url, kTimeoutMs, &outcome);
    if (!outcome.Ok()) {
        // An error record or error page is no answer.
        failed = true;
        error_text = failure.arg(outcome.Reason());
        qCDebug(lcSpeedTest).noquote() << "Speed_test_dn::toolsQuery" << error_text;
        return QJsonObject();
    }
    // The service answers in the local code page.
    return QJsonDocument::fromJson(QString::fromLocal8Bit(body).toUtf8()).object();
}

void Speed_test_dn::getDnIp()
{
    test_key.clear();
    ip_test_answer = toolsQuery(QStringLiteral("iTestType=1&MyIP=%1&checkCode=%2").arg(local_ip, CheckCode(local_ip)),
                                QStringLiteral("IP测试失败：%1"));
    if (failed)
        return;
    const QString key = GetJsonString(ip_test_answer, QStringLiteral("UUKEY"), QString());
    if (!SpeedTestAddress::IsDnsLabel(key)) {
        // The key becomes a label of the probe names and a value of the DNS test's query.
        failed = true;
        error_text = key.isEmpty() ? QStringLiteral("没有获取到测速密钥") : QStringLiteral("测速密钥无效");
        qCDebug(lcSpeedTest).noquote() << "Speed_test_dn::getDnIp" << error_text << key.left(100).toUtf8().toPercentEncoding();
        return;
    }
    test_key = key;
}

void Speed_test_dn::dnsTry(int i)
{
    // The name is unique to this test, so the computer's resolver has to ask the network's DNS
    // servers, which note the resolver's address under the key.
    const QString url =
        QStringLiteral("http://%1.%2.dnstest.%3/").arg(i).arg(test_key, SpeedTestSettings::DnTestDomain());
    SpeedTestEngine::Outcome outcome;
    const QByteArray body = engine_->Get(url, kTimeoutMs, &outcome);
    qCDebug(lcSpeedTest) << "Speed_test_dn::dnsTry" << i << body.left(200);
}

void Speed_test_dn::getDnDNSIp()
{
    dns_test_answer = toolsQuery(QStringLiteral("iType=1&KEY=%1&checkCode=%2").arg(test_key, CheckCode(test_key)),
                                 QStringLiteral("DNS测试失败：%1"));
}

qint64 Speed_test_dn::testIp(QString ip)
{
    const QByteArray body(payload_size, 'a');
    const QString url = QStringLiteral("http://%1:%2/hello").arg(ip).arg(kNodePort);
    SpeedTestEngine::Outcome outcome;
    QElapsedTimer clock;
    clock.start();
    engine_->Post(url, QStringLiteral("application/x-www-form-urlencoded"), body, kTimeoutMs, &outcome);
    const qint64 elapsed = clock.elapsed();
    if (!outcome.Ok()) {
        failed = true;
        error_text = QStringLiteral("上传测速失败：%1，%2").arg(ip, outcome.Reason());
        qCDebug(lcSpeedTest).noquote() << "Speed_test_dn::testIp" << error_text;
    }
    return elapsed;
}
