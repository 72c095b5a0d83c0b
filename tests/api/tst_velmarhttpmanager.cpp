// The request layer: address completion, answer handling (error records, bodies that are not JSON
// objects), TLS without downgrade, and no secret in the log or the debug output.
#include "ApiTestHelpers.h"
#include "HttpManager.h"
#include "SimPlatform.h"
#include "TestEnvironment.h"
#include "VelmarHttpAPI.h"
#include "VelmarHttpManager.h"

#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QTest>

namespace {

QStringList g_messages;

// Ignores the message type and context and keeps only the text, so debug traces can be searched
// for secrets afterwards.
void CaptureMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages.append(text);
}

// Returns -1 when the answer has no "error" member. The answerHandling rows use -1 to mean that no
// error record is expected.
int ErrorOf(const QJsonObject& answer)
{
    return answer.contains(QLatin1String("error")) ? answer.value(QLatin1String("error")).toInt() : -1;
}

} // namespace

class VelmarHttpManagerTest : public QObject {
    Q_OBJECT
private:
    // The first argument picks plain http here; httpsTrusted passes true for a TLS platform.
    SimPlatform platform_{false, 0};
    // The default SSL configuration as it was before any test ran. cleanup restores it, so a CA
    // trusted by handshakeFailureKeepsHttps does not carry over into later tests.
    QSslConfiguration saved_ssl_;

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateLog(); // read back by noSecretInLogOrDebugOutput
        // Taken before the platform starts and before any TrustCa call, so it holds the untouched
        // default.
        saved_ssl_ = QSslConfiguration::defaultConfiguration();
        QVERIFY(platform_.Start());
    }

    void init()
    {
        // Runs before every test function, so each one starts from the client state ResetClientFor
        // sets for platform_. This matters because several tests assign the data center's base
        // addresses and token.
        at::ResetClientFor(platform_);
    }

    void cleanup()
    {
        QSslConfiguration::setDefaultConfiguration(saved_ssl_);
        // Dropping the singleton makes the next request build a new access manager. That manager
        // starts with the SSL configuration restored on the line above.
        Singleton<HttpManager>::Release();
    }

    void completion_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("relative path gets the API base") << "static/x.json" << QByteArray("/static/x.json");
        QTest::newRow("absolute address used as it is") << "ABSOLUTE/abs/y.json" << QByteArray("/abs/y.json");
        // Only the text "http" counts, in any place: a path holding it is not completed.
        QTest::newRow("'http' inside a path") << "static/http_help.json" << QByteArray();
    }

    void completion()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, target);
        // Turns the row into an absolute address. For example, "ABSOLUTE/abs/y.json" becomes the
        // API base followed by "abs/y.json", and the server then sees /abs/y.json.
        url.replace(QLatin1String("ABSOLUTE/"), platform_.Api().ApiBase());
        VelmarHttpManager::Velmar_Get(url, 5000);
        // An empty target marks the row where no completion happens. CompleteUrl returns the text
        // unchanged even with a base given, and no request reaches the server.
        if (target.isEmpty()) {
            QCOMPARE(VelmarHttpManager::CompleteUrl(url, QStringLiteral("https://b/")), url);
            QCOMPARE(platform_.Api().requestCount(), size_t(0));
        } else {
            QCOMPARE(at::Bytes(platform_.Api().lastRequest().target), target);
        }
    }

    void downloadBase()
    {
        // A path given to the download call is appended to the download base, so the server sees
        // exactly this path and query.
        VelmarHttpManager::Velmar_Download_Get(QStringLiteral("/velmar_tool/config_file/gameCaptureConfig?1"), 5000);
        QCOMPARE(at::Bytes(platform_.Api().lastRequest().target), QByteArray("/velmar_tool/config_file/gameCaptureConfig?1"));
        // The download base is its own setting.
        VelmarBaseDataCenter::download_base_url_ = QStringLiteral("http://127.0.0.1:1");
        // Nobody listens on loopback port 1, so the refused connection yields error 1
        // (QNetworkReply::ConnectionRefusedError). Only the download base was changed, which shows
        // that this call follows that base alone.
        QCOMPARE(ErrorOf(VelmarHttpManager::Velmar_Download_Get(QStringLiteral("/x"), 5000)), 1);
    }

    void postSetsContentType()
    {
        // The content type passed is sent as Content-Type, and the body goes out as given.
        VelmarHttpManager::Velmar_Post(QStringLiteral("any/post"), QByteArray("a=1"), QStringLiteral("text/x-test"), 5000);
        const SimApiServer::Request r = platform_.Api().lastRequest();
        QCOMPARE(at::Text(r.method), QStringLiteral("POST"));
        QCOMPARE(at::Text(r.header("Content-Type")), QStringLiteral("text/x-test"));
        QCOMPARE(at::Bytes(r.body), QByteArray("a=1"));
    }

    void answerHandling_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("empty");
        // delay is how long the server waits before answering, and timeout is the client's limit
        // in ms. error is the expected "error" member (-1 for none), and empty says whether the
        // answer has no members.
        QTest::newRow("JSON object") << 200 << QByteArray("{\"code\":7}") << 0 << 5000 << -1 << false;
        QTest::newRow("HTML page gives an empty object") << 200 << QByteArray("<html>busy</html>") << 0 << 5000 << -1 << true;
        QTest::newRow("JSON array gives an empty object") << 200 << QByteArray("[1,2]") << 0 << 5000 << -1 << true;
        QTest::newRow("empty body gives an empty object") << 200 << QByteArray() << 0 << 5000 << -1 << true;
        // The server waits 3000 ms but the client gives up after 300 ms, so the answer carries
        // error 4.
        QTest::newRow("time-out gives error 4") << 200 << QByteArray("{\"code\":0}") << 3000 << 300 << 4 << false;
        // 203 is QNetworkReply::ContentNotFoundError, the number Qt gives a 404 reply.
        QTest::newRow("404 gives error 203") << 404 << QByteArray("{\"code\":0}") << 0 << 5000 << 203 << false;
    }

    void answerHandling()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, delay);
        QFETCH(int, timeout);
        QFETCH(int, error);
        QFETCH(bool, empty);
        SimApiServer::Script script;
        script.status = status;
        script.body = body.toStdString();
        script.delayMs = delay;
        // The script is keyed by the absolute path. The request below uses the relative form,
        // which completion turns into this path.
        platform_.Api().script("/static/v2.2/game/lists/1/app.json", script);
        const QJsonObject answer = VelmarHttpManager::Velmar_Get(QStringLiteral("static/v2.2/game/lists/1/app.json"), timeout);
        QCOMPARE(ErrorOf(answer), error);
        QCOMPARE(answer.isEmpty(), empty);
        // Only the JSON-object row has neither an error nor an empty answer, and its body carries
        // code 7.
        if (error < 0 && !empty)
            QCOMPARE(answer.value(QLatin1String("code")).toInt(), 7);
    }

    void refusedConnection()
    {
        // The server is started and then stopped, which leaves a port that was just in use and now
        // refuses connections.
        SimApiServer gone;
        QVERIFY(gone.start());
        const QString base = QString::fromStdString(gone.baseUrl()) + QLatin1Char('/');
        gone.stop();
        VelmarBaseDataCenter::http_base_url_ = base;
        const QJsonObject answer = VelmarHttpAPI::Http_GetLiveClassify();
        // A refused connection comes back as the QNetworkReply error number in "error", together
        // with a "notice" member.
        QCOMPARE(ErrorOf(answer), int(QNetworkReply::ConnectionRefusedError));
        QVERIFY(answer.contains(QLatin1String("notice")));
    }

    void httpsTrusted()
    {
        SimPlatform secure(true, 0);
        QVERIFY(secure.Start());
        secure.ConfigureClient();
        QVERIFY(VelmarBaseDataCenter::http_base_url_.startsWith(QLatin1String("https://127.0.0.1:")));
        const QJsonObject answer = VelmarHttpAPI::Http_Login(QStringLiteral("velmar_streamer"), QStringLiteral("correct horse 7"));
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
        // Login sends form fields, and the spaces in the password are percent-encoded as %20
        // rather than '+'.
        QCOMPARE(at::Bytes(secure.Api().lastRequest().body), QByteArray("account=velmar_streamer&password=correct%20horse%207"));
    }

    void handshakeFailureKeepsHttps()
    {
        // A platform whose certificate nobody trusts: the handshake fails with error 6.
        SimApiServer untrusted(true);
        // This server speaks TLS with a certificate the client has not been told to trust.
        QVERIFY(untrusted.start());
        const QString base = QString::fromStdString(untrusted.baseUrl()) + QLatin1Char('/');
        VelmarBaseDataCenter::http_base_url_ = base;
        const QJsonObject answer = VelmarHttpAPI::Http_GetLiveClassify();
        QCOMPARE(ErrorOf(answer), int(QNetworkReply::SslHandshakeFailedError));
        // The handshake fails before any HTTP request is read, so the server counts none.
        QCOMPARE(untrusted.requestCount(), size_t(0));
        // No fall-back to plain http: the next request still asks for https and nothing reaches the
        // server in the clear.
        QCOMPARE(VelmarBaseDataCenter::http_base_url_, base);
        VelmarBaseDataCenter::token_ = QStringLiteral("session-secret");
        // With a token now set, this second request also fails at the handshake. The server still
        // counts no request, so the token never travelled in the clear.
        QCOMPARE(ErrorOf(VelmarHttpAPI::Http_StopLive()), int(QNetworkReply::SslHandshakeFailedError));
        QCOMPARE(untrusted.requestCount(), size_t(0));
        // Trusting its CA through configuration makes it work.
        SimPlatform::TrustCa(untrusted.caPem());
        Singleton<HttpManager>::Release(); // the access manager keeps the configuration it started with
        // A fresh manager with the CA trusted completes the same request with code 0.
        QCOMPARE(VelmarHttpAPI::Http_GetLiveClassify().value(QLatin1String("code")).toInt(-1), 0);
    }

    void noSecretInLogOrDebugOutput()
    {
        const QString password = QStringLiteral("pw-Zq81-secret");
        const QString token = QStringLiteral("tok-Jx55-secret");
        // Enables debug output for the velmar categories, so the traces that might print request
        // data actually run and get captured.
        QLoggingCategory::setFilterRules(QStringLiteral("velmar.*.debug=true"));
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(CaptureMessage);

        // The room's password is set to the secret, so the login below succeeds and the platform
        // issues a real token to search for.
        platform_.UpdateRoom([&](SimRoom& room) { room.password = password; });
        const QJsonObject login = VelmarHttpAPI::Http_Login(QStringLiteral("velmar_streamer"), password);
        QCOMPARE(login.value(QLatin1String("code")).toInt(-1), 0);
        VelmarBaseDataCenter::token_ = token;
        SimApiServer::Script failing;
        failing.status = 500;
        platform_.Api().script("/anchor/live_user.stoplive", failing);
        // The scripted 500 is reported as 401, QNetworkReply::InternalServerError.
        QCOMPARE(ErrorOf(VelmarHttpAPI::Http_StopLive()), 401);                 // a failure that is logged
        // Nobody listens on port 1, so the next two calls fail with error 1 and exercise the
        // failure logging of a login that carries the password.
        VelmarBaseDataCenter::http_base_url_ = QStringLiteral("http://127.0.0.1:1/");
        QCOMPARE(ErrorOf(VelmarHttpAPI::Http_Login(QStringLiteral("velmar_streamer"), password)), 1);
        QCOMPARE(ErrorOf(VelmarHttpAPI::Http_GetCoverStatus()), 1);

        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());

        // The private log file set up by UsePrivateLog in initTestCase.
        const QByteArray logged = VelmarTest::LogText().toUtf8();
        QVERIFY2(logged.contains("VelmarHttpManager"), logged.constData()); // the failures were logged
        const QString issued = platform_.Room().token;
        // The secrets searched for are the password, the set token, the token the platform issued,
        // and the password as percent-encoded in a form body. For "pw-Zq81-secret" the encoded
        // form is the same text, because letters, digits and '-' are left as they are.
        for (const QString& secret : {password, token, issued, QString::fromLatin1(password.toUtf8().toPercentEncoding())}) {
            QVERIFY2(!logged.contains(secret.toUtf8()), qPrintable(secret));
            for (const QString& line : qAsConst(g_messages))
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
        // A non-empty capture proves the traces were produced, so the absence checks above were
        // not vacuous.
        QVERIFY(!g_messages.isEmpty()); // the traces ran
    }
};

QTEST_GUILESS_MAIN(VelmarHttpManagerTest)
#include "tst_velmarhttpmanager.moc"
