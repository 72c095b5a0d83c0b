// VidUda against the simulated acceleration service, which checks the signature and Authorization of
// every request with its own computation: the credentials on the wire, the exact session body, the
// service's answers (one route, two routes, error codes, missing members), how the ingest host is
// resolved, and that no credential reaches the log or the debug output. Every case runs twice: with
// the blocking GetFastIp and with RequestFastIp, which waits for nothing (no blocking wait is entered
// while it runs) and must send the same request and read the answer the same way.
#include "NestedLoopProbe.h"
#include "SimAccelServer.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarRegedits.h"
#include "VidUda.h"
#include "VidUdaSettings.h"
#include "VidUdaSigning.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTest>

#include <vector>

Q_DECLARE_METATYPE(SimAccelServer::Answer)

namespace {

using Answer = SimAccelServer::Answer;

QString Text(const std::string& s)
{
    return QString::fromStdString(s);
}

/// A service account unlike the one the kit ships with.
SimAccelServer::Account OtherAccount()
{
    SimAccelServer::Account account;
    account.accountId = "0123456789abcdef0123456789abcdef";
    account.authToken = "fedcba9876543210fedcba9876543210";
    account.appId = "00112233445566778899aabbccddeeff";
    return account;
}

/// The client's settings: the service at `address` with `account`'s credentials (the shipped
/// defaults when `account` is null).
void Configure(const QString& address, const SimAccelServer::Account* account)
{
    VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
    settings.clear();
    settings.setValue(QLatin1String(VidUdaSettings::kAddressKey), address);
    if (account) {
        settings.setValue(QLatin1String(VidUdaSettings::kAccountIdKey), Text(account->accountId));
        settings.setValue(QLatin1String(VidUdaSettings::kAuthTokenKey), Text(account->authToken));
        settings.setValue(QLatin1String(VidUdaSettings::kAppIdKey), Text(account->appId));
    }
    settings.sync();
}

/// A fresh client reading the settings as they are now.
VidUda* FreshClient()
{
    Singleton<VidUda>::Release();
    return Singleton<VidUda>::Instance(true);
}

QStringList LogLines()
{
    QStringList lines = VelmarTest::LogText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.trimmed();
    return lines;
}

/// Every message of the process (all categories, debug included) while it lives.
class MessageCapture {
public:
    MessageCapture()
    {
        messages().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        previous_ = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        messages() << QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + text;
    }
    QtMessageHandler previous_ = nullptr;
};

} // namespace

class VidUdaTest : public QObject {
    Q_OBJECT
public:
    /// `async`: every case asks through RequestFastIp instead of GetFastIp.
    explicit VidUdaTest(bool async)
        : async_(async)
    {
    }

private:
    SimAccelServer sim_;
    const bool async_;

    /// GetFastIp, or RequestFastIp waited for by its callback. The asynchronous form answers once,
    /// never inside the call, and enters no blocking wait.
    QString FastIp(VidUda* client, const QString& rtmpUrl, const QString& sessionId)
    {
        if (!async_)
            return client->GetFastIp(rtmpUrl, sessionId);
        VelmarTest::NestedLoopProbe probe;
        QObject context;
        int answers = 0;
        QString result;
        client->RequestFastIp(rtmpUrl, sessionId, &context, [&](const QString& accessPoint) {
            ++answers;
            result = accessPoint;
        });
        if (answers != 0)
            return QStringLiteral("<answered inside the call>");
        if (!QTest::qWaitFor([&] { return answers > 0; }, 30000))
            return QStringLiteral("<no answer>");
        QCoreApplication::processEvents(); // a second answer would come now
        if (answers != 1 || probe.BlockingWaits() != 0)
            return QStringLiteral("<answered %1 times, %2 blocking waits>").arg(answers).arg(probe.BlockingWaits());
        return result;
    }

    QString Address() const { return Text(sim_.address()); }

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        QVERIFY(sim_.start());
    }

    void init()
    {
        sim_.clear();
        sim_.setAccount(SimAccelServer::Account());
        sim_.setAnswer(Answer::OneRoute);
        Configure(Address(), nullptr);
        VelmarBaseDataCenter::login_ip_ = QStringLiteral("10.1.2.3");
        Singleton<VidUda>::Release();
        VelmarTest::ClearLog();
    }

    void cleanupTestCase()
    {
        Singleton<VidUda>::Release();
        sim_.stop();
    }

    // Vectors computed apart from the kit with openssl:
    //   printf '%s' "<account id><auth token><t>" | openssl md5        (then upper case)
    //   printf '%s' "<account id>:<t>" | openssl base64 -A
    void signing_data()
    {
        QTest::addColumn<QString>("accountId");
        QTest::addColumn<QString>("authToken");
        QTest::addColumn<QString>("timeStamp");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QByteArray>("authorization");
        const QString shippedAccount = QStringLiteral("3f9a0c27e5b14d68a2c7f03e91b5d4a6");
        const QString shippedToken = QStringLiteral("b72e5d09c4a13f86e0d9a25b7c14f3e8");
        QTest::newRow("shipped account, 2026-12-13 08:30:00")
            << shippedAccount << shippedToken << QStringLiteral("20261213083000")
            << QStringLiteral("C5CBDCF58B826DBB4B9F0E34B403A097")
            << QByteArray("M2Y5YTBjMjdlNWIxNGQ2OGEyYzdmMDNlOTFiNWQ0YTY6MjAyNjEyMTMwODMwMDA=");
        QTest::newRow("shipped account, new year")
            << shippedAccount << shippedToken << QStringLiteral("20270101000000")
            << QStringLiteral("BE0FA83F729EF00B9D4745A2BE193EAE")
            << QByteArray("M2Y5YTBjMjdlNWIxNGQ2OGEyYzdmMDNlOTFiNWQ0YTY6MjAyNzAxMDEwMDAwMDA=");
        QTest::newRow("another account")
            << QStringLiteral("00000000000000000000000000000001") << QStringLiteral("ffffffffffffffffffffffffffffffff")
            << QStringLiteral("19991231235959") << QStringLiteral("87322DEAB629A4433948C611494C8505")
            << QByteArray("MDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDE6MTk5OTEyMzEyMzU5NTk=");
    }

    void signing()
    {
        QFETCH(QString, accountId);
        QFETCH(QString, authToken);
        QFETCH(QString, timeStamp);
        QFETCH(QString, signature);
        QFETCH(QByteArray, authorization);
        QCOMPARE(VidUdaSigning::Signature(accountId, authToken, timeStamp), signature);
        QCOMPARE(VidUdaSigning::Authorization(accountId, timeStamp), authorization);
    }

    // What the client sends, read off the wire and recomputed here with QCryptographicHash: t in the
    // Authorization is the creation time, and the same credentials serve every request of the object.
    void credentialsOnTheWire_data()
    {
        QTest::addColumn<bool>("fromSettings");
        QTest::newRow("shipped account") << false;
        QTest::newRow("account from the settings") << true;
    }

    void credentialsOnTheWire()
    {
        QFETCH(bool, fromSettings);
        const SimAccelServer::Account account = fromSettings ? OtherAccount() : SimAccelServer::Account();
        sim_.setAccount(account);
        Configure(Address(), fromSettings ? &account : nullptr);

        const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        VidUda* client = FreshClient();
        const QString after = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        QCOMPARE(FastIp(client, QStringLiteral("rtmp://localhost/live/one"), QStringLiteral("s1")),
                 QStringLiteral("127.0.0.11:19351"));
        QCOMPARE(FastIp(client, QStringLiteral("rtmp://localhost/live/two"), QStringLiteral("s2")),
                 QStringLiteral("127.0.0.11:19351"));
        QCOMPARE(sim_.rejected(), 0);

        const std::vector<SimHttpServer::Request> requests = sim_.requests();
        QCOMPARE(int(requests.size()), 2);
        const QByteArray authorization = QByteArray::fromStdString(requests[0].header("Authorization"));
        const QString decoded = QString::fromLatin1(QByteArray::fromBase64(authorization));
        QCOMPARE(decoded.section(QLatin1Char(':'), 0, 0), Text(account.accountId));
        const QString t = decoded.section(QLatin1Char(':'), 1);
        QVERIFY2(t.size() == 14 && t >= before && t <= after, qPrintable(t + " not in " + before + ".." + after));
        QCOMPARE(authorization, (Text(account.accountId) + QLatin1Char(':') + t).toLatin1().toBase64());
        const QByteArray signature =
            QCryptographicHash::hash((Text(account.accountId) + Text(account.authToken) + t).toUtf8(),
                                     QCryptographicHash::Md5)
                .toHex()
                .toUpper();
        QCOMPARE(QByteArray::fromStdString(requests[0].param("sig")), signature);
        QCOMPARE(Text(requests[0].path), QStringLiteral("/2017-03-28/Accounts/") + Text(account.accountId)
                     + QStringLiteral("/session/create"));
        // Fixed at construction: the second request carries the same values.
        QCOMPARE(requests[1].header("Authorization"), requests[0].header("Authorization"));
        QCOMPARE(requests[1].param("sig"), requests[0].param("sig"));
    }

    // The service's own check refuses a client whose auth token is not the account's.
    void wrongTokenRefused()
    {
        SimAccelServer::Account wrong = OtherAccount();
        sim_.setAccount(wrong);
        wrong.authToken = "ffffffffffffffffffffffffffffffff";
        Configure(Address(), &wrong);
        QCOMPARE(FastIp(FreshClient(), QStringLiteral("localhost"), QStringLiteral("s1")), QString());
        QCOMPARE(sim_.rejected(), 1);
        QCOMPARE(Text(sim_.lastRejection()), QStringLiteral("sig does not match"));
        // The refusal is a service error code: it is logged, as one line.
        const QStringList lines = LogLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith(QStringLiteral("快传 error : ") + QLatin1String(SimAccelServer::kBadSignature)),
                 qPrintable(lines[0]));
    }

    // The body, byte for byte (compact, members in the service's order), and the request's headers.
    void sessionRequest()
    {
        QCOMPARE(FastIp(FreshClient(), QStringLiteral("rtmp://localhost/live/room"), QStringLiteral("s-42")),
                 QStringLiteral("127.0.0.11:19351"));
        const std::vector<SimHttpServer::Request> requests = sim_.requests();
        QCOMPARE(int(requests.size()), 1);
        const SimHttpServer::Request& r = requests[0];
        QCOMPARE(Text(r.method), QStringLiteral("POST"));
        QCOMPARE(Text(r.body),
                 QStringLiteral("{\"sessionInfo\":{\"appId\":\"9c04e7a2f15b38d6c0a9e4b7d2f61a35\",\"protocol\":\"tcp\","
                                "\"srcIp\":\"10.1.2.3\",\"dstIp\":\"127.0.0.1\",\"dstPort\":\"1935\","
                                "\"sessionId\":\"s-42\"}}"));
        QCOMPARE(Text(r.header("Accept")), QStringLiteral("application/json"));
        QCOMPARE(Text(r.header("Content-Type")), QStringLiteral("application/json;charset=utf-8"));
        QCOMPARE(Text(r.header("Content-Length")), QString::number(r.body.size()));
        QCOMPARE(int(r.query.size()), 1);
        QCOMPARE(sim_.rejected(), 0);
    }

    void answers_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("sessionId");   // the client's SessionId() afterwards
        QTest::addColumn<QStringList>("logTails"); // how each log line ends, in order

        const QString first = QStringLiteral("127.0.0.11:19351");
        const QString created = Text(SimAccelServer::ServiceSessionId("s1"));
        const QString code = QStringLiteral("000001");
        QTest::newRow("one route: routes is an object") << Answer::OneRoute << code << first << created << QStringList();
        QTest::newRow("two routes: the first of the array") << Answer::TwoRoutes << code << first << created
                                                            << QStringList();
        QTest::newRow("routeSize as numeric text") << Answer::TwoRoutesAsText << code << first << created
                                                   << QStringList();
        QTest::newRow("routeSize 1 with an array") << Answer::OneRouteAsArray << code << QString() << created
                                                   << QStringList();
        QTest::newRow("respCode 000001") << Answer::ErrorCode << code << QString() << QString()
                                         << QStringList{QStringLiteral("快传 error : 000001")};
        QTest::newRow("respCode 112233") << Answer::ErrorCode << QStringLiteral("112233") << QString() << QString()
                                         << QStringList{QStringLiteral("快传 error : 112233")};
        QTest::newRow("respCode with a format directive")
            << Answer::ErrorCode << QStringLiteral("%s%n%d") << QString() << QString()
            << QStringList{QStringLiteral("快传 error : %s%n%d")};
        QTest::newRow("no respCode") << Answer::NoRespCode << code << QString() << QString()
                                     << QStringList{QStringLiteral("快传 error :")};
        QTest::newRow("no resp") << Answer::NoResp << code << QString() << QString() << QStringList();
        QTest::newRow("no routeSize") << Answer::NoRouteSize << code << QString() << created << QStringList();
        QTest::newRow("no routes") << Answer::NoRoutes << code << QString() << created << QStringList();
        QTest::newRow("routes an empty array") << Answer::EmptyRoutes << code << QString() << created << QStringList();
        QTest::newRow("route without srcApPort") << Answer::RouteWithoutPort << code << QString() << created
                                                 << QStringList();
        QTest::newRow("answer not JSON") << Answer::NotJson << code << QString() << QString() << QStringList();
        // The engine logs the failed transfer itself (address without its path and query).
        QTest::newRow("HTTP 503") << Answer::ServerError << code << QString() << QString()
                                  << QStringList{QStringLiteral("with http://") + Address() + QStringLiteral("/...")};
    }

    void answers()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, errorCode);
        QFETCH(QString, result);
        QFETCH(QString, sessionId);
        QFETCH(QStringList, logTails);
        sim_.setAnswer(answer, errorCode.toStdString());

        VidUda* client = FreshClient();
        QCOMPARE(FastIp(client, QStringLiteral("rtmp://localhost/live/room"), QStringLiteral("s1")), result);
        QCOMPARE(client->SessionId(), sessionId);
        QCOMPARE(sim_.rejected(), 0);
        QCOMPARE(int(sim_.sessions().size()), 1);

        const QStringList lines = LogLines();
        QCOMPARE(lines.size(), logTails.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith(logTails[i]), qPrintable(lines[i]));
    }

    // The ingest host of the RTMP address, resolved to the IPv4 address the session is asked for.
    void hosts_data()
    {
        QTest::addColumn<QString>("rtmpUrl");
        QTest::addColumn<QString>("dstIp"); // empty: nothing is asked of the service
        QTest::newRow("rtmp:// host and path") << QStringLiteral("rtmp://localhost/live/stream?key=1")
                                                << QStringLiteral("127.0.0.1");
        QTest::newRow("rtmp:// host without path") << QStringLiteral("rtmp://localhost") << QStringLiteral("127.0.0.1");
        QTest::newRow("bare host") << QStringLiteral("localhost") << QStringLiteral("127.0.0.1");
        QTest::newRow("bare host and path") << QStringLiteral("localhost/live") << QStringLiteral("127.0.0.1");
        QTest::newRow("rtmp:// IPv4 literal") << QStringLiteral("rtmp://127.0.0.5/app/s") << QStringLiteral("127.0.0.5");
        QTest::newRow("bare IPv4 literal") << QStringLiteral("127.0.0.7") << QStringLiteral("127.0.0.7");
        QTest::newRow("name that does not resolve") << QStringLiteral("rtmp://ingest.velmar.invalid/live") << QString();
        // An IPv6 result is never read as if it were IPv4.
        QTest::newRow("IPv6 literal only") << QStringLiteral("::1") << QString();
        QTest::newRow("empty address") << QString() << QString();
    }

    void hosts()
    {
        QFETCH(QString, rtmpUrl);
        QFETCH(QString, dstIp);
        const QString result = FastIp(FreshClient(), rtmpUrl, QStringLiteral("s1"));
        const std::vector<SimAccelServer::Session> sessions = sim_.sessions();
        if (dstIp.isEmpty()) {
            QCOMPARE(result, QString());
            QCOMPARE(int(sim_.requests().size()), 0);
        } else {
            QCOMPARE(result, QStringLiteral("127.0.0.11:19351"));
            QCOMPARE(int(sessions.size()), 1);
            QCOMPARE(Text(sessions[0].dstIp), dstIp);
            QCOMPARE(Text(sessions[0].srcIp), QStringLiteral("10.1.2.3"));
        }
        // A failed resolution is not the service's error: nothing reaches the log.
        QCOMPARE(LogLines(), QStringList());
    }

    // Values that hold JSON's own characters stay one string each: the service reads back exactly
    // what was given and no member is added or replaced.
    void quotesAndBackslashes_data()
    {
        QTest::addColumn<QString>("loginIp");
        QTest::addColumn<QString>("sessionId");
        QTest::newRow("quote") << QStringLiteral("10.0.0.1\"") << QStringLiteral("a\"b");
        QTest::newRow("backslash") << QStringLiteral("10.0.0.1\\") << QStringLiteral("a\\b\\");
        QTest::newRow("member injected")
            << QStringLiteral("1.2.3.4\",\"dstIp\":\"6.6.6.6") << QStringLiteral("x\",\"appId\":\"forged");
        QTest::newRow("object closed early") << QStringLiteral("1.2.3.4\"}}") << QStringLiteral("\\\"}},{\"");
        QTest::newRow("control characters and non-ASCII")
            << QStringLiteral("line\nbreak\ttab") << QStringLiteral("会话-\u0001-/");
    }

    void quotesAndBackslashes()
    {
        QFETCH(QString, loginIp);
        QFETCH(QString, sessionId);
        VelmarBaseDataCenter::login_ip_ = loginIp;
        QCOMPARE(FastIp(FreshClient(), QStringLiteral("rtmp://localhost/live"), sessionId),
                 QStringLiteral("127.0.0.11:19351"));
        QCOMPARE(sim_.rejected(), 0);
        const std::vector<SimAccelServer::Session> sessions = sim_.sessions();
        QCOMPARE(int(sessions.size()), 1);
        QCOMPARE(Text(sessions[0].srcIp), loginIp);
        QCOMPARE(Text(sessions[0].sessionId), sessionId);
        QCOMPARE(Text(sessions[0].dstIp), QStringLiteral("127.0.0.1"));
        QCOMPARE(Text(sessions[0].appId), QStringLiteral("9c04e7a2f15b38d6c0a9e4b7d2f61a35"));
        QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(sessions[0].body))
                     .object()
                     .value(QStringLiteral("sessionInfo"))
                     .toObject()
                     .keys()
                     .size(),
                 6);
    }

    // With every trace switched on, neither the log nor any message of the process holds a credential:
    // not the account id (also part of the URL's path), the auth token, the app id, the signature
    // (the URL's "sig") nor the Authorization value. Runs a session, a service error, a failed
    // transfer and a name that does not resolve.
    void noCredentialInLogOrDebugOutput()
    {
        const SimAccelServer::Account account = OtherAccount();
        sim_.setAccount(account);
        Configure(Address(), &account);
        QString closedAddress;
        {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            closedAddress = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        }

        {
            MessageCapture capture;
            VidUda* client = FreshClient();
            QCOMPARE(FastIp(client, QStringLiteral("rtmp://localhost/live"), QStringLiteral("s1")),
                     QStringLiteral("127.0.0.11:19351"));
            sim_.setAnswer(Answer::ErrorCode, "000001");
            QCOMPARE(FastIp(client, QStringLiteral("rtmp://localhost/live"), QStringLiteral("s2")), QString());
            QCOMPARE(FastIp(client, QStringLiteral("rtmp://ingest.velmar.invalid/live"), QStringLiteral("s3")),
                     QString());
            Configure(closedAddress, &account);
            QCOMPARE(FastIp(FreshClient(), QStringLiteral("localhost"), QStringLiteral("s4")), QString());
            Singleton<VidUda>::Release();
        }
        QCOMPARE(sim_.rejected(), 0);

        const std::vector<SimHttpServer::Request> requests = sim_.requests();
        QCOMPARE(int(requests.size()), 2);
        const QString sig = Text(requests[0].param("sig"));
        const QString authorization = Text(requests[0].header("Authorization"));
        QVERIFY(!sig.isEmpty() && !authorization.isEmpty());
        const QStringList secrets{Text(account.accountId), Text(account.authToken), Text(account.appId), sig,
                                  sig.toLower(), authorization};

        const QString messages = MessageCapture::messages().join(QLatin1Char('\n'));
        const QString log = VelmarTest::LogText();
        for (const QString& secret : secrets) {
            QVERIFY2(!messages.contains(secret, Qt::CaseInsensitive), qPrintable(secret + " in:\n" + messages));
            QVERIFY2(!log.contains(secret, Qt::CaseInsensitive), qPrintable(secret + " in:\n" + log));
        }
        // What is shown instead: the traces ran, and the log holds the service error and the failed transfer.
        QVERIFY2(messages.contains(QStringLiteral("/session/create?sig=<hidden>")), qPrintable(messages));
        QVERIFY2(messages.contains(QStringLiteral("\"appId\":\"<app id>\"")), qPrintable(messages));
        QVERIFY2(messages.contains(QStringLiteral("SDN error : 000001")), qPrintable(messages));
        QVERIFY2(messages.contains(QStringLiteral("目标域名转IP失败！")), qPrintable(messages));
        QVERIFY2(log.contains(QStringLiteral("快传 error : 000001")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("with http://") + closedAddress + QStringLiteral("/...")), qPrintable(log));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    VidUdaTest blocking(false);
    VidUdaTest async(true);
    const int failedBlocking = QTest::qExec(&blocking, argc, argv);
    const int failedAsync = QTest::qExec(&async, argc, argv);
    return failedBlocking + failedAsync;
}
#include "tst_viduda.moc"
