// What the CDN speed tests take from the networks' answers: node entries and the test key are
// addresses and a DNS label before they become part of a URL (a bad one ends the test with an
// error and sends nothing, least of all the test secret), and an answer body larger than 64 KiB is
// cut off and fails its step as too large. Like tst_speedtest this program runs in a network
// namespace of its own when one can be made; the first network's rows need it and are skipped
// without it.
#include "SimHttpServer.h"
#include "SimNamespace.h"
#include "SimProbeResolver.h"
#include "SimSpeedNetworks.h"
#include "SpeedTestRun.h"
#include "SpeedTestSettings.h"
#include "Speed_test_dn.h"
#include "Speed_test_ws.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <string>

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

/// A node-query service and upload node whose answer bodies a row chooses: a body of `size`
/// bytes sent with its length, sent in chunks without one, or a large length declared and only
/// the first 70 KiB sent before the server goes silent (until it stops).
class BigAnswers {
public:
    enum Form { WithLength, Chunked, DeclaredThenSilent };

    BigAnswers(Form form, size_t size)
        : form_(form)
        , size_(size)
    {
        server_.raw().Get("/", [this](const httplib::Request&, httplib::Response& res) { Answer(res); });
        // An upload's body is read through (a form of this size is past what a plain route takes).
        server_.raw().Post("/chinanetcenter/dcjtest.flv",
                           [this](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
                               reader([](const char*, size_t) { return true; });
                               Answer(res);
                           });
    }

    bool start() { return server_.start(); }
    /// "127.0.0.1:<port>"
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(server_.port()); }
    int RequestCount() const { return requests_; }

private:
    void Answer(httplib::Response& res)
    {
        ++requests_;
        if (form_ == WithLength) {
            res.set_content(std::string(size_, '\n'), "text/plain");
            return;
        }
        if (form_ == Chunked) {
            const size_t size = size_;
            res.set_chunked_content_provider("text/plain", [size](size_t offset, httplib::DataSink& sink) {
                if (offset >= size) {
                    sink.done();
                    return true;
                }
                const std::string chunk(std::min<size_t>(16 * 1024, size - offset), '\n');
                return sink.write(chunk.data(), chunk.size());
            });
            return;
        }
        res.set_content_provider(size_, "text/plain", [this](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset >= 70 * 1024) {
                server_.waitFor(std::chrono::minutes(2)); // silent until the server stops
                return false;
            }
            const std::string chunk(70 * 1024, '\n');
            return sink.write(chunk.data(), chunk.size());
        });
    }

    Form form_;
    size_t size_;
    std::atomic<int> requests_{0};
    SimHttpServer server_;
};

} // namespace

Q_DECLARE_METATYPE(BigAnswers::Form)

class SpeedTestAnswersTest : public QObject {
    Q_OBJECT
private:
    SimSpeedNetworks sim_;
    SimProbeResolver probes_;
    SimHttpServer trap_; ///< where a node or key that moves the URL would send the request
    std::atomic<int> trapped_{0}; ///< requests that reached the trap
    bool inside_ = false;

    void requireNamespace()
    {
        if (!inside_)
            QSKIP(qPrintable(QStringLiteral("the first network's probes need a resolver of the test's own: %1")
                                 .arg(SimNamespace::WhyNot())));
    }

    QString Trap() const { return QStringLiteral("127.0.0.1:%1").arg(trap_.port()); }

    /// Nothing reached a node or the trap.
    void verifyNothingSent()
    {
        QCOMPARE(int(trapped_), 0);
        for (int n = 0; n < SimSpeedNetworks::kNodes; ++n) {
            QCOMPARE(int(sim_.WsNode(n).requests().size()), 0);
            QCOMPARE(int(sim_.DnNode(n).requests().size()), 0);
        }
    }

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        QVERIFY(sim_.Start(0));
        // Counted whatever they carry (an upload's form is past what a plain route reads).
        trap_.raw().Get("(.*)", [this](const httplib::Request&, httplib::Response& res) {
            ++trapped_;
            res.set_content("trap", "text/plain");
        });
        trap_.raw().Post("(.*)", [this](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
            ++trapped_;
            reader([](const char*, size_t) { return true; });
            res.set_content("trap", "text/plain");
        });
        QVERIFY(trap_.start());
        if (SimNamespace::Inside()) {
            QVERIFY2(probes_.Start(), "the namespace's DNS and web ports");
            inside_ = true;
        } else {
            qWarning("%s: the first network's rows are skipped", qPrintable(SimNamespace::WhyNot()));
        }
        VelmarBaseDataCenter::login_ip_ = QStringLiteral("10.1.2.3");
    }

    void init()
    {
        sim_.ResetAnswers();
        SpeedTestSettings::Store(sim_.Settings());
        sim_.ClearRequests();
        trapped_ = 0;
        probes_.Clear();
    }

    // A node-list line that is not "host", "host:port" or a bracketed IPv6 literal with a port ends
    // the test before any upload: none of the listed nodes gets the secret, good ones included.
    void badNodeLine_data()
    {
        QTest::addColumn<QString>("list"); // %1: the trap's "127.0.0.1:<port>", %2: a node's
        QTest::addColumn<int>("line");
        QTest::newRow("path and query after the port") << "%1/steal?" << 1;
        QTest::newRow("query after the port") << "%1?" << 1;
        QTest::newRow("fragment after the port") << "%1#" << 1;
        QTest::newRow("user name before the host") << "node.example@%1" << 1;
        QTest::newRow("good line, then a bad one") << "%2\n%1/x?\n" << 2;
        QTest::newRow("port 0") << "127.0.0.1:0" << 1;
        QTest::newRow("port 65536") << "127.0.0.1:65536" << 1;
        QTest::newRow("label of 64 characters") << QString(64, QLatin1Char('a')) + ".velmar-sim.test:80" << 1;
        QTest::newRow("IPv6 without its closing bracket") << "[::1:80" << 1;
    }
    void badNodeLine()
    {
        QFETCH(QString, list);
        QFETCH(int, line);
        sim_.SetNodeListAnswer(list.arg(Trap(), Q(sim_.WsNode(0).address())).toStdString());
        Speed_test_ws test;
        const SpeedTestRun run = SpeedTestRun::Of(test);
        QVERIFY(run.ended);
        QCOMPARE(run.errors, 1);
        QCOMPARE(run.overs, 0);
        QCOMPARE(run.progress, 0);
        QCOMPARE(test.error_text, QStringLiteral("测速节点地址无效：第%1行").arg(line));
        QVERIFY(test.nodes.isEmpty());
        QCOMPARE(int(sim_.WsQuery().requests().size()), 3); // the step's three attempts
        verifyNothingSent();
    }

    void acceptedNodeList_data()
    {
        QTest::addColumn<QString>("list"); // %1, %2: two nodes' "127.0.0.1:<port>"
        QTest::addColumn<int>("size");     // blank lines added up to this many bytes (0: none)
        QTest::addColumn<int>("nodes");    // nodes uploaded to, from the first
        QTest::newRow("lines ended by CR LF") << "%1\r\n%2\r\n" << 0 << 2;
        QTest::newRow("64 KiB, the largest answer taken") << "%1\n" << 65536 << 1;
    }
    void acceptedNodeList()
    {
        QFETCH(QString, list);
        QFETCH(int, size);
        QFETCH(int, nodes);
        std::string answer = list.arg(Q(sim_.WsNode(0).address()), Q(sim_.WsNode(1).address())).toStdString();
        if (size > 0)
            answer.resize(size_t(size), '\n');
        sim_.SetNodeListAnswer(answer);
        Speed_test_ws test;
        const SpeedTestRun run = SpeedTestRun::Of(test);
        QCOMPARE(run.errors, 0);
        QCOMPARE(run.overs, 1);
        for (int n = 0; n < SimSpeedNetworks::kNodes; ++n)
            QCOMPARE(int(sim_.WsNode(n).requests().size()), n < nodes ? 10 : 0);
    }

    // The first network's key names the ten probes and goes into the DNS test's query; its nodes
    // become the upload hosts (the network's port is added, so none may come with the answer).
    void badFirstNetworkAnswer_data()
    {
        QTest::addColumn<QJsonObject>("ipAnswer"); // "%1" in a string: the trap's "127.0.0.1:<port>"
        QTest::addColumn<QJsonObject>("dnsAnswer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("progress");
        const QJsonArray nodes{QStringLiteral("127.0.0.250"), QStringLiteral("127.0.0.251")};
        const QJsonObject dns{{QStringLiteral("DNSTest"), nodes}};
        auto ip = [&nodes](const QJsonValue& key, const QJsonArray& ipTest, const QJsonArray& bakTest) {
            QJsonObject answer{{QStringLiteral("IPTest"), ipTest}, {QStringLiteral("bakTest"), bakTest}};
            if (!key.isUndefined())
                answer.insert(QStringLiteral("UUKEY"), key);
            return answer;
        };
        QTest::newRow("key of two labels") << ip(QStringLiteral("k.1"), nodes, nodes) << dns << "测速密钥无效" << 1;
        QTest::newRow("key moving the probes to another host")
            << ip(QStringLiteral("@%1/k#"), nodes, nodes) << dns << "测速密钥无效" << 1;
        QTest::newRow("key adding to the query") << ip(QStringLiteral("k&iType=2"), nodes, nodes) << dns << "测速密钥无效" << 1;
        QTest::newRow("key of 64 characters") << ip(QString(64, QLatin1Char('k')), nodes, nodes) << dns << "测速密钥无效" << 1;
        QTest::newRow("no key") << ip(QJsonValue::Undefined, nodes, nodes) << dns << "没有获取到测速密钥" << 1;
        QTest::newRow("IPTest with a path")
            << ip(QStringLiteral("k1"), QJsonArray{QStringLiteral("%1/steal#"), QStringLiteral("127.0.0.250")}, nodes)
            << dns << "测速节点地址无效：IPTest" << 13;
        QTest::newRow("bakTest with a port")
            << ip(QStringLiteral("k1"), nodes, QJsonArray{QStringLiteral("%1"), QStringLiteral("127.0.0.250")}) << dns
            << "测速节点地址无效：bakTest" << 13;
        QTest::newRow("DNSTest with a user name")
            << ip(QStringLiteral("k1"), nodes, nodes)
            << QJsonObject{{QStringLiteral("DNSTest"), QJsonArray{QStringLiteral("x@127.0.0.1"), QStringLiteral("127.0.0.250")}}}
            << "测速节点地址无效：DNSTest" << 13;
    }
    void badFirstNetworkAnswer()
    {
        requireNamespace();
        QFETCH(QJsonObject, ipAnswer);
        QFETCH(QJsonObject, dnsAnswer);
        QFETCH(QString, error);
        QFETCH(int, progress);
        // The trap's address wherever a row asks for it.
        const QByteArray json = QJsonDocument(ipAnswer).toJson().replace("%1", Trap().toLatin1());
        sim_.SetIpTestAnswer(QJsonDocument::fromJson(json).object());
        sim_.SetDnsTestAnswer(dnsAnswer);
        Speed_test_dn test;
        const SpeedTestRun run = SpeedTestRun::Of(test);
        QVERIFY(run.ended);
        QCOMPARE(run.errors, 1);
        QCOMPARE(run.overs, 0);
        QCOMPARE(run.progress, progress);
        QCOMPARE(test.error_text, error);
        verifyNothingSent();
        if (progress == 1) {
            // Refused with the IP test's answer (three attempts): no probe, no DNS test.
            QVERIFY(test.test_key.isEmpty());
            QVERIFY(probes_.dns->Asked().isEmpty());
            QCOMPARE(int(probes_.sink->requests().size()), 0);
            QCOMPARE(int(sim_.DnTools().requests().size()), 3);
        }
    }

    // An answer body past 64 KiB, with its length or without, fails its step as too large.
    void oversizedAnswer_data()
    {
        QTest::addColumn<QString>("where"); // "node list" or "upload"
        QTest::addColumn<BigAnswers::Form>("form");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("error"); // %1: the node's address
        QTest::newRow("node list of 65,537 bytes") << "node list" << BigAnswers::WithLength << 65537
                                                   << "没有获取到测速节点：应答过大（超过64 KiB）";
        QTest::newRow("node list of 1 MiB without a length") << "node list" << BigAnswers::Chunked << (1 << 20)
                                                            << "没有获取到测速节点：应答过大（超过64 KiB）";
        QTest::newRow("node list declaring 10 MiB, then silent")
            << "node list" << BigAnswers::DeclaredThenSilent << (10 << 20) << "没有获取到测速节点：应答过大（超过64 KiB）";
        QTest::newRow("upload answered with 65,537 bytes") << "upload" << BigAnswers::WithLength << 65537
                                                           << "上传测速失败：%1，应答过大（超过64 KiB）";
    }
    void oversizedAnswer()
    {
        QFETCH(QString, where);
        QFETCH(BigAnswers::Form, form);
        QFETCH(int, size);
        QFETCH(QString, error);
        BigAnswers big(form, size_t(size));
        QVERIFY(big.start());
        if (where == QLatin1String("upload")) {
            sim_.SetNodeListAnswer(big.Address().toStdString() + "\n");
        } else {
            QJsonObject settings = sim_.Settings();
            settings.insert(QStringLiteral("ws_query_host"), big.Address());
            SpeedTestSettings::Store(settings);
        }
        Speed_test_ws test;
        const SpeedTestRun run = SpeedTestRun::Of(test);
        QVERIFY(run.ended);
        QCOMPARE(run.errors, 1);
        QCOMPARE(run.overs, 0);
        QCOMPARE(test.error_text, error.arg(big.Address()));
        QCOMPARE(big.RequestCount(), 3); // the step's three attempts
        QCOMPARE(test.speed, 0.0);
    }

    void oversizedIpTestAnswer()
    {
        requireNamespace();
        // The DNS-tools service's port is the network's: a host of its own on 127.0.0.1.
        SimSpeedServer tools;
        tools.get("/CustomerToolsServlet", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(65537, ' '), "application/json");
        });
        QVERIFY(tools.listen("127.0.0.1", Speed_test_dn::kToolsPort));
        QJsonObject settings = sim_.Settings();
        settings.insert(QStringLiteral("dn_tools_host"), QStringLiteral("127.0.0.1"));
        SpeedTestSettings::Store(settings);
        Speed_test_dn test;
        const SpeedTestRun run = SpeedTestRun::Of(test);
        QVERIFY(run.ended);
        QCOMPARE(run.errors, 1);
        QCOMPARE(run.progress, 1);
        QCOMPARE(test.error_text, QStringLiteral("IP测试失败：应答过大（超过64 KiB）"));
        QCOMPARE(int(tools.requests().size()), 3);
        QVERIFY(probes_.dns->Asked().isEmpty());
    }
};

int main(int argc, char** argv)
{
    SimNamespace::EnterOrStay(argc, argv);
    QCoreApplication app(argc, argv);
    SpeedTestAnswersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_speedtestanswers.moc"
