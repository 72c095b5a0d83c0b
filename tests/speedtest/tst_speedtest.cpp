// The CDN speed tests against the simulated networks: the exact requests of every step as the
// services saw them, the progress counts, the measured speed against the rate the nodes allow, the
// answers that end a test early, and failed uploads and node queries. The first network's test
// resolves its probe names through the computer's resolver, so this program runs in a network
// namespace of its own with its own DNS server (see SimNamespace.h); where none can be made,
// the first network's runs are skipped with the reason.
#include "NodeTimedSpeed.h"
#include "SimDnsServer.h"
#include "SimNamespace.h"
#include "SimProbeResolver.h"
#include "SimSpeedNetworks.h"
#include "Speed_test_dn.h"
#include "Speed_test_ws.h"
#include "SpeedTestRun.h"
#include "SpeedTestSettings.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarRegedits.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QMutex>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Bits per second the simulated nodes allow: an upload takes them 164 ms. The measured speed is
// checked against the times the nodes themselves recorded (NodeTimedSpeed), not against this rate.
constexpr double kRate = 20e6;
constexpr char kLoginIp[] = "10.1.2.3";
constexpr char kLoginIpCheckCode[] = "447D3C6954EFB460E6F47E331615176F"; // MD5("10.1.2.3"), upper case

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

/// Every message of Qt's debug output while it lives (any thread), passed on as before.
class MessageCapture {
public:
    MessageCapture()
    {
        s_messages.clear();
        s_previous = qInstallMessageHandler(&MessageCapture::Handle);
    }
    ~MessageCapture() { qInstallMessageHandler(s_previous); }
    static QString All()
    {
        QMutexLocker lock(&s_mutex);
        return s_messages.join(QLatin1Char('\n'));
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            QMutexLocker lock(&s_mutex);
            s_messages << text;
        }
        s_previous(type, context, text);
    }
    static QMutex s_mutex;
    static QStringList s_messages;
    static QtMessageHandler s_previous;
};
QMutex MessageCapture::s_mutex;
QStringList MessageCapture::s_messages;
QtMessageHandler MessageCapture::s_previous = nullptr;

/// A step runner to look at directly.
class Runner : public Speed_test_thread {
public:
    using Speed_test_thread::workround;
};

} // namespace

class SpeedTestTest : public QObject {
    Q_OBJECT
private:
    SimSpeedNetworks sim_;
    SimProbeResolver probes_;
    bool inside_ = false;

    void requireNamespace()
    {
        if (!inside_)
            QSKIP(qPrintable(QStringLiteral("the first network's probes need a resolver of the test's own: %1")
                                 .arg(SimNamespace::WhyNot())));
    }

    /// The second network's result against its nodes' own timing: the best node's mean over its
    /// ten uploads. With `fastest` (0 to kNodes - 1), the nodes' timing must leave that node the
    /// only one the result can come from.
    void VerifyBestNode(double speed, int fastest)
    {
        std::vector<NodeTimedSpeed> nodes;
        double low = 0, high = 0;
        QString all;
        for (int n = 0; n < SimSpeedNetworks::kNodes; ++n) {
            nodes.push_back(NodeTimedSpeed::Of({&sim_.WsNode(n)}));
            low = std::max(low, nodes.back().Low());
            high = std::max(high, nodes.back().High());
            all += QStringLiteral("\n  node %1: %2").arg(n).arg(nodes.back().Describe(speed));
        }
        qInfo("second network:%s", qPrintable(all));
        for (int n = 0; n < SimSpeedNetworks::kNodes; ++n) {
            QCOMPARE(nodes[size_t(n)].uploads, 10);
            if (fastest >= 0 && n != fastest)
                QVERIFY2(nodes[size_t(n)].High() < nodes[size_t(fastest)].Low(), qPrintable(all));
        }
        QVERIFY2(speed >= low && speed <= high,
                 qPrintable(QStringLiteral("%1 not in [%2, %3]:%4").arg(speed).arg(low).arg(high).arg(all)));
    }

    /// Back to the simulator's defaults.
    void resetSim()
    {
        sim_.SetUploadRate(kRate);
        sim_.ResetAnswers();
        for (int i = 0; i < SimSpeedNetworks::kNodes; ++i) {
            sim_.DnNode(i).setUploadStatus(200);
            sim_.WsNode(i).setUploadStatus(200);
        }
        SpeedTestSettings::Store(sim_.Settings());
        sim_.ClearRequests();
        probes_.Clear();
    }

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        QVERIFY(sim_.Start(kRate));
        if (SimNamespace::Inside()) {
            QVERIFY2(probes_.Start(), "the namespace's DNS and web ports");
            inside_ = true;
        } else {
            qWarning("%s: the first network's runs are skipped", qPrintable(SimNamespace::WhyNot()));
        }
        VelmarBaseDataCenter::login_ip_ = QString::fromLatin1(kLoginIp);
    }

    void init() { resetSim(); }

    void defaults()
    {
        // Outside services default to reserved names; the secret to the issued value.
        VelmarRegedits(QString::fromLatin1(VelmarRegedits::kToolName)).remove(QStringLiteral("speedtest"));
        QVERIFY(SpeedTestSettings::DnToolsHost().endsWith(QLatin1String(".invalid")));
        QVERIFY(SpeedTestSettings::DnTestDomain().endsWith(QLatin1String(".invalid")));
        QVERIFY(SpeedTestSettings::DnCname().endsWith(QLatin1String(".invalid")));
        QVERIFY(SpeedTestSettings::WsQueryHost().endsWith(QLatin1String(".invalid")));
        QVERIFY(SpeedTestSettings::WsUploadDomain().endsWith(QLatin1String(".invalid")));
        QCOMPARE(SpeedTestSettings::WsSecret(), QStringLiteral("6c1f0b9e4a7d2358e0b4c6f19a2d7e83"));
        QCOMPARE(SpeedTestSettings::WsTime(), QStringLiteral("54577c90"));
        Speed_test_thread base;
        Speed_test_dn dn;
        Speed_test_ws ws;
        QCOMPARE(base.progress_steps, 10);
        QCOMPARE(dn.progress_steps, 28);
        QCOMPARE(ws.progress_steps, 31);
        QCOMPARE(dn.payload_size, 409600);
        QCOMPARE(ws.payload_size, 409600);
        QCOMPARE(dn.speed, 0.0);
    }

    void speedFormula_data()
    {
        QTest::addColumn<int>("uploads");
        QTest::addColumn<qint64>("totalMs");
        QTest::addColumn<double>("mbps");
        // 409,600-byte uploads; megabits are 10^6 bits.
        QTest::newRow("first network, 15 uploads in 615 ms") << 15 << qint64(615) << 79.9219512195122;
        QTest::newRow("second network, 10 uploads in 1640 ms") << 10 << qint64(1640) << 19.98048780487805;
        QTest::newRow("total 0 counts as 1 ms, not infinite") << 15 << qint64(0) << 49152.0;
    }
    void speedFormula()
    {
        QFETCH(int, uploads);
        QFETCH(qint64, totalMs);
        QFETCH(double, mbps);
        const double speed = Speed_test_thread::Megabits(409600, uploads, totalMs);
        QVERIFY(std::isfinite(speed));
        QVERIFY(qFuzzyCompare(speed, mbps));
    }

    void stepRunner_data()
    {
        QTest::addColumn<int>("failures"); // calls that leave the flag set before one that does not
        QTest::addColumn<int>("calls");
        QTest::addColumn<bool>("done");
        QTest::newRow("first call succeeds") << 0 << 1 << true;
        QTest::newRow("third call succeeds") << 2 << 3 << true;
        QTest::newRow("every call fails") << 5 << 3 << false;
    }
    void stepRunner()
    {
        QFETCH(int, failures);
        QFETCH(int, calls);
        QFETCH(bool, done);
        Runner runner;
        int progress = 0, errors = 0, made = 0;
        connect(&runner, &Speed_test_thread::progress, this, [&] { ++progress; }, Qt::DirectConnection);
        connect(&runner, &Speed_test_thread::error, this, [&] { ++errors; }, Qt::DirectConnection);
        QCOMPARE(runner.workround([&] { runner.failed = ++made <= failures; }, 3), done);
        QCOMPARE(made, calls);
        QCOMPARE(progress, done ? 1 : 0);
        QCOMPARE(errors, done ? 0 : 1);
    }

    // A test asked to end (its window closed) drops the request it waits on and runs no further
    // step or attempt, however long the request's own time-out.
    void anInterruptedTestEndsAtOnce()
    {
        QTcpServer silent; // takes the node query's connection and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (silent.nextPendingConnection())
                ++connections;
        });
        SpeedTestSettings::Store({{QStringLiteral("ws_query_host"), QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())}});
        Speed_test_ws test;
        QSignalSpy errors(&test, &Speed_test_thread::error);
        QSignalSpy finished(&test, &QThread::finished);
        test.start();
        QTRY_COMPARE_WITH_TIMEOUT(connections, 1, 10000);
        test.requestInterruption();
        QVERIFY2(finished.wait(60000), "the test went on after it was asked to end");
        QCOMPARE(connections, 1); // no second attempt of the step
        QCOMPARE(errors.count(), 1);
        QCOMPARE(test.error_text, QStringLiteral("检测已取消"));
    }

    void firstNetwork()
    {
        requireNamespace();
        Speed_test_dn test;
        const SpeedTestRun run = SpeedTestRun::Of(test);
        QVERIFY(run.ended);
        QCOMPARE(run.errors, 0);
        QCOMPARE(run.overs, 1);
        QCOMPARE(run.progress, 28);
        QCOMPARE(run.progress, test.progress_steps);
        QCOMPARE(test.local_ip, QString::fromLatin1(kLoginIp));
        QCOMPARE(test.test_key, sim_.Key());

        // The DNS-tools service: the IP test, then the DNS test with the key it gave.
        const auto tools = sim_.DnTools().requests();
        QCOMPARE(int(tools.size()), 2);
        const QString toolsHost = Q(sim_.DnTools().host()) + QStringLiteral(":8080");
        QCOMPARE(Q(tools[0].method), QStringLiteral("GET"));
        QCOMPARE(Q(tools[0].header("Host")), toolsHost);
        QCOMPARE(Q(tools[0].target), QStringLiteral("/CustomerToolsServlet?cName=upload.velmar-sim.test&iTestType=1&MyIP=%1&checkCode=%2")
                                             .arg(QLatin1String(kLoginIp), QLatin1String(kLoginIpCheckCode)));
        const QString keyCode = QString::fromLatin1(QCryptographicHash::hash(sim_.Key().toLatin1(), QCryptographicHash::Md5).toHex().toUpper());
        QCOMPARE(Q(tools[1].method), QStringLiteral("GET"));
        QCOMPARE(Q(tools[1].target), QStringLiteral("/CustomerToolsServlet?cName=upload.velmar-sim.test&iType=1&KEY=%1&checkCode=%2")
                                             .arg(sim_.Key(), keyCode));

        // The ten probes: asked of the resolver, then fetched, in order.
        QStringList expected;
        for (int i = 1; i <= 10; ++i)
            expected << QStringLiteral("%1.%2.dnstest.%3").arg(i).arg(sim_.Key().toLower(), SimSpeedNetworks::TestDomain());
        QStringList asked;
        for (const QString& name : probes_.dns->Asked()) {
            if (!asked.contains(name))
                asked << name;
        }
        QCOMPARE(asked, expected);
        const auto probes = probes_.sink->requests();
        QCOMPARE(int(probes.size()), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(Q(probes[size_t(i)].method), QStringLiteral("GET"));
            QCOMPARE(Q(probes[size_t(i)].target), QStringLiteral("/"));
            QCOMPARE(Q(probes[size_t(i)].header("Host")).toLower(), expected.at(i));
        }

        // Five uploads to each node: IPTest's, bakTest's, DNSTest's.
        for (int n = 0; n < SimSpeedNetworks::kNodes; ++n) {
            const auto uploads = sim_.DnNode(n).requests();
            QCOMPARE(int(uploads.size()), 5);
            for (const auto& upload : uploads) {
                QCOMPARE(Q(upload.method), QStringLiteral("POST"));
                QCOMPARE(Q(upload.header("Host")), Q(sim_.DnNode(n).host()) + QStringLiteral(":8989"));
                QCOMPARE(Q(upload.target), QStringLiteral("/hello"));
                QCOMPARE(Q(upload.header("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
                QCOMPARE(upload.bodyLength, size_t(409600));
            }
        }
        // The mean over the fifteen uploads, against the nodes' own timing of them.
        const NodeTimedSpeed timed = NodeTimedSpeed::Of({&sim_.DnNode(0), &sim_.DnNode(1), &sim_.DnNode(2)});
        QCOMPARE(timed.uploads, 15);
        qInfo("first network: %s", qPrintable(timed.Describe(test.speed)));
        QVERIFY2(timed.Admits(test.speed), qPrintable(timed.Describe(test.speed)));
    }

    void secondNetwork()
    {
        Speed_test_ws test;
        const SpeedTestRun run = SpeedTestRun::Of(test);
        QVERIFY(run.ended);
        QCOMPARE(run.errors, 0);
        QCOMPARE(run.overs, 1);
        QCOMPARE(run.progress, 31);
        QCOMPARE(run.progress, test.progress_steps);
        // The answer's trailing line feed leaves an empty last entry, which is skipped.
        QCOMPARE(test.nodes.size(), SimSpeedNetworks::kNodes + 1);
        QVERIFY(test.nodes.last().isEmpty());

        const auto queries = sim_.WsQuery().requests();
        QCOMPARE(int(queries.size()), 1);
        QCOMPARE(Q(queries[0].method), QStringLiteral("GET"));
        QCOMPARE(Q(queries[0].target), QStringLiteral("/"));
        QCOMPARE(Q(queries[0].header("Host")), Q(sim_.WsQuery().address()));
        QCOMPARE(Q(queries[0].header("WS_URL")), QStringLiteral("push.velmar-sim.test/live/sim"));
        QCOMPARE(Q(queries[0].header("WS_RETIP_NUM")), QStringLiteral("3"));
        QCOMPARE(Q(queries[0].header("WS_URL_TYPE")), QStringLiteral("1"));

        for (int n = 0; n < SimSpeedNetworks::kNodes; ++n) {
            const auto uploads = sim_.WsNode(n).requests();
            QCOMPARE(int(uploads.size()), 10);
            for (const auto& upload : uploads) {
                QCOMPARE(Q(upload.method), QStringLiteral("POST"));
                QCOMPARE(Q(upload.header("Host")), Q(sim_.WsNode(n).address()));
                QCOMPARE(Q(upload.target),
                         QStringLiteral("/chinanetcenter/dcjtest.flv?wsSecret=0123456789abcdef0123456789abcdef"
                                        "&wsTime=54577c90&wsHost=push.velmar-sim.test"));
                QCOMPARE(Q(upload.header("Content-Type")), QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
                QCOMPARE(upload.headerCount("Content-Length"), size_t(1));
                QCOMPARE(Q(upload.header("Content-Length")), QStringLiteral("409600"));
                QCOMPARE(upload.bodyLength, size_t(409600));
            }
        }
        VerifyBestNode(test.speed, -1);
    }

    void secondNetworkBestNode()
    {
        // One fast node among slow ones: the result is the best node's mean.
        sim_.SetUploadRate(kRate / 2);
        sim_.WsNode(1).setUploadRate(kRate);
        Speed_test_ws test;
        const SpeedTestRun run = SpeedTestRun::Of(test);
        QCOMPARE(run.overs, 1);
        VerifyBestNode(test.speed, 1);
    }

    void missingAddress_data()
    {
        QTest::addColumn<QJsonObject>("ipAnswer");
        QTest::addColumn<QJsonObject>("dnsAnswer");
        const QJsonArray two{QStringLiteral("127.0.0.250"), QStringLiteral("127.0.0.251")};
        const QJsonArray one{QStringLiteral("127.0.0.250")};
        const QString key = QStringLiteral("k1");
        QTest::newRow("IPTest of one element")
            << QJsonObject{{QStringLiteral("UUKEY"), key}, {QStringLiteral("IPTest"), one}, {QStringLiteral("bakTest"), two}}
            << QJsonObject{{QStringLiteral("DNSTest"), two}};
        QTest::newRow("bakTest missing")
            << QJsonObject{{QStringLiteral("UUKEY"), key}, {QStringLiteral("IPTest"), two}}
            << QJsonObject{{QStringLiteral("DNSTest"), two}};
        QTest::newRow("DNSTest not an array")
            << QJsonObject{{QStringLiteral("UUKEY"), key}, {QStringLiteral("IPTest"), two}, {QStringLiteral("bakTest"), two}}
            << QJsonObject{{QStringLiteral("DNSTest"), QStringLiteral("127.0.0.250")}};
    }
    void missingAddress()
    {
        requireNamespace();
        QFETCH(QJsonObject, ipAnswer);
        QFETCH(QJsonObject, dnsAnswer);
        SimSpeedNetworks sim; // a network of its own: the answers are this row's
        QVERIFY(sim.Start(kRate));
        sim.SetIpTestAnswer(ipAnswer);
        sim.SetDnsTestAnswer(dnsAnswer);
        SpeedTestSettings::Store(sim.Settings());
        Speed_test_dn test;
        const SpeedTestRun run = SpeedTestRun::Of(test);
        QCOMPARE(run.errors, 1);
        QCOMPARE(run.overs, 0);
        QCOMPARE(run.progress, 13); // the login IP, the IP test, ten probes, the DNS test
        QCOMPARE(test.error_text, QStringLiteral("没有获取到IP地址"));
        QCOMPARE(test.speed, 0.0);
        for (int n = 0; n < SimSpeedNetworks::kNodes; ++n)
            QCOMPARE(int(sim.DnNode(n).requests().size()), 0);
    }

    void starsRemoved()
    {
        requireNamespace();
        SimSpeedNetworks sim;
        QVERIFY(sim.Start(0));
        const QString a = Q(sim.DnNode(0).host()), b = Q(sim.DnNode(1).host()), c = Q(sim.DnNode(2).host());
        sim.SetIpTestAnswer(QJsonObject{{QStringLiteral("UUKEY"), sim.Key()},
                                        {QStringLiteral("IPTest"), QJsonArray{QStringLiteral("*") + a + QStringLiteral("*"), a}},
                                        {QStringLiteral("bakTest"), QJsonArray{b.left(4) + QStringLiteral("**") + b.mid(4), b}}});
        sim.SetDnsTestAnswer(QJsonObject{{QStringLiteral("DNSTest"), QJsonArray{c, c}}});
        SpeedTestSettings::Store(sim.Settings());
        Speed_test_dn test;
        const SpeedTestRun run = SpeedTestRun::Of(test);
        QCOMPARE(run.overs, 1);
        QCOMPARE(run.progress, 28);
        QCOMPARE(int(sim.DnNode(0).requests().size()), 5);
        QCOMPARE(Q(sim.DnNode(0).requests()[0].header("Host")), a + QStringLiteral(":8989"));
        QCOMPARE(int(sim.DnNode(1).requests().size()), 5);
        QCOMPARE(Q(sim.DnNode(1).requests()[0].header("Host")), b + QStringLiteral(":8989"));
    }

    // A failed upload fails its step (tried three times) and is never counted: the run ends with
    // error() and says which node failed, whether the node refused with an error page, answered
    // something that is not a success, or could not be reached at all.
    void failedUpload_data()
    {
        QTest::addColumn<bool>("firstNetwork");
        QTest::addColumn<int>("status"); // 0: no node listens at the address
        QTest::addColumn<QString>("reason");
        QTest::newRow("second network, error page 503") << false << 503 << QStringLiteral("HTTP 503");
        QTest::newRow("second network, not a success (304)") << false << 304 << QStringLiteral("HTTP 304");
        QTest::newRow("second network, nobody listening") << false << 0 << QStringLiteral("网络错误 1");
        QTest::newRow("first network, error page 500") << true << 500 << QStringLiteral("HTTP 500");
    }
    void failedUpload()
    {
        QFETCH(bool, firstNetwork);
        QFETCH(int, status);
        QFETCH(QString, reason);
        if (firstNetwork)
            requireNamespace();
        std::unique_ptr<Speed_test_thread> test;
        SimSpeedServer* node = firstNetwork ? &sim_.DnNode(0) : &sim_.WsNode(0);
        if (firstNetwork)
            test.reset(new Speed_test_dn);
        else
            test.reset(new Speed_test_ws);
        QString address = Q(firstNetwork ? node->host() : node->address());
        if (status) {
            node->setUploadStatus(status);
        } else {
            sim_.SetNodeListAnswer("127.0.0.1:1\n"); // port 1: nothing listens there
            address = QStringLiteral("127.0.0.1:1");
        }
        const SpeedTestRun run = SpeedTestRun::Of(*test);
        QCOMPARE(run.errors, 1);
        QCOMPARE(run.overs, 0);
        QCOMPARE(run.progress, firstNetwork ? 13 : 1); // the steps before the first upload
        QCOMPARE(test->speed, 0.0);
        QCOMPARE(test->error_text, QStringLiteral("上传测速失败：%1，%2").arg(address, reason));
        if (status)
            QCOMPARE(int(node->requests().size()), 3); // the step's three attempts, then no more
    }

    // A failed node query is no node: the test ends with error() and tries no upload.
    void failedNodeQuery_data()
    {
        QTest::addColumn<int>("status"); // 0: the service cannot be reached
        QTest::addColumn<QString>("reason");
        QTest::newRow("error page 500") << 500 << QStringLiteral("HTTP 500");
        QTest::newRow("service unreachable") << 0 << QStringLiteral("网络错误 1");
    }
    void failedNodeQuery()
    {
        QFETCH(int, status);
        QFETCH(QString, reason);
        if (status) {
            sim_.SetNodeListAnswer(sim_.WsNode(0).address() + "\n", status);
        } else {
            QJsonObject settings = sim_.Settings();
            settings.insert(QStringLiteral("ws_query_host"), QStringLiteral("127.0.0.1:1"));
            SpeedTestSettings::Store(settings);
        }
        Speed_test_ws test;
        const SpeedTestRun run = SpeedTestRun::Of(test);
        QCOMPARE(run.errors, 1);
        QCOMPARE(run.overs, 0);
        QCOMPARE(run.progress, 0);
        QVERIFY(test.nodes.isEmpty());
        QCOMPARE(test.error_text, QStringLiteral("没有获取到测速节点：%1").arg(reason));
        for (int n = 0; n < SimSpeedNetworks::kNodes; ++n)
            QCOMPARE(int(sim_.WsNode(n).requests().size()), 0);
        if (status)
            QCOMPARE(int(sim_.WsQuery().requests().size()), 3);
    }

    // The test secret travels in the upload URL (the network wants it there) but is never written
    // out: not in the debug output, the log or an error text, on success or failure.
    void secretNeverWritten()
    {
        MessageCapture capture;
        QLoggingCategory::setFilterRules(QStringLiteral("velmar.*.debug=true"));
        Speed_test_ws good;
        QCOMPARE(SpeedTestRun::Of(good).overs, 1);
        sim_.WsNode(0).setUploadStatus(503);
        Speed_test_ws refused;
        QCOMPARE(SpeedTestRun::Of(refused).errors, 1);
        const QString secret = SimSpeedNetworks::Secret();
        QVERIFY(int(sim_.WsNode(1).requests().size()) == 10); // it was sent
        QVERIFY(!MessageCapture::All().isEmpty());
        QVERIFY(!MessageCapture::All().contains(secret));
        QVERIFY(!VelmarTest::LogText().contains(secret));
        QVERIFY(!refused.error_text.contains(secret));
        QVERIFY(!refused.error_text.isEmpty());
    }

    void emptyNodeList()
    {
        // An empty answer is no failure: no node, speed 0, over().
        sim_.SetNodeListAnswer("");
        Speed_test_ws test;
        const SpeedTestRun run = SpeedTestRun::Of(test);
        QCOMPARE(run.overs, 1);
        QCOMPARE(run.errors, 0);
        QCOMPARE(run.progress, 1);
        QCOMPARE(test.speed, 0.0);
    }
};

int main(int argc, char** argv)
{
    SimNamespace::EnterOrStay(argc, argv);
    QCoreApplication app(argc, argv);
    SpeedTestTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_speedtest.moc"
