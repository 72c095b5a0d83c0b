// The host's way onto a platform: a platform file (addresses, account, and a password only from an
// owner-only file or the environment), the settings and trusted CA it configures, and the sign-in
// that ends with the chat logged in, against the simulated platform on loopback.
#include "ChatSettings.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "HttpManager.h"
#include "PlatformSession.h"
#include "PlatformTarget.h"
#include "SessionWatch.h"
#include "SimPlatform.h"
#include "NestedLoopProbe.h"
#include "TestEnvironment.h"
#include "VelmarApiSettings.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"
#include "VelmarRegedits.h"
#include "VidUdaSettings.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Opens with Truncate, writes everything and closes before setting the permissions. An open
// failure or short write returns false. The permission bits decide whether the platform file's
// password is honoured.
bool WriteFile(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}

/// Signs in and runs the event loop until the session answered (bounded).
bool LoginAndWait(PlatformSession& session, const QString& account, const QString& password, QString* error)
{
    // The callback captures these locals by reference, and they live only for this call. The loop
    // below therefore waits for the answer, but for no longer than 20 s.
    QObject context;
    bool answered = false, ok = false;
    session.Login(account, password, &context, [&](bool signedIn, const QString& why) {
        answered = true;
        ok = signedIn;
        *error = why;
    });
    QElapsedTimer bound;
    bound.start();
    while (!answered && bound.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!answered)
        *error = QStringLiteral("no answer within 20 s");
    return answered && ok;
}

// Owner read/write only. kShared adds group and other read, the case in which the platform file's
// password must be ignored.
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions kShared = kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;

} // namespace

class PlatformSessionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        // Clears any password variable from the shell running the tests, so rows expecting no
        // password get none.
        qunsetenv(PlatformTarget::kPasswordVariable);
    }

    // Runs after each row: it drops a password set by the row, stops and releases the chat
    // singleton and releases HttpManager. Several tests assert that no chat instance exists when
    // they start.
    void cleanup()
    {
        qunsetenv(PlatformTarget::kPasswordVariable);
        if (VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(false))
            chat->Stop();
        Singleton<VelmarDanmuSystem>::Release();
        Singleton<HttpManager>::Release();
    }

    // Traces: an owner-only file gives "from file"; a shared file gives no password; the
    // environment value beats even an owner-only file; a preset account "other" survives a file
    // naming "streamer", with the password from the environment.
    void readsThePlatformFile_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("presetAccount");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("account");
        QTest::newRow("owner-only file gives its password") << int(kOwnerOnly) << QString() << QString()
                                                            << QStringLiteral("from file") << QStringLiteral("streamer");
        QTest::newRow("a file others can read keeps its password to itself")
            << int(kShared) << QString() << QString() << QString() << QStringLiteral("streamer");
        QTest::newRow("the environment wins over the file")
            << int(kOwnerOnly) << QStringLiteral("from env") << QString() << QStringLiteral("from env") << QStringLiteral("streamer");
        QTest::newRow("an account given as an option wins over the file")
            << int(kShared) << QStringLiteral("from env") << QStringLiteral("other") << QStringLiteral("from env")
            << QStringLiteral("other");
    }

    void readsThePlatformFile()
    {
        QFETCH(int, permissions);
        QFETCH(QString, environment);
        QFETCH(QString, presetAccount);
        QFETCH(QString, password);
        QFETCH(QString, account);
        QTemporaryDir dir;
        // Every value is compared verbatim afterwards except ca_file, which is relative and
        // expected resolved against the file's folder.
        const QJsonObject object{{"http_base_url", "https://127.0.0.1:1/"}, {"base_url", "https://127.0.0.1:1/site/"},
            {"download_base_url", "http://127.0.0.1:1"}, {"beta_api_base_url", "https://127.0.0.1:1/api/"},
            {"statis_url", "https://127.0.0.1:1/s?c=1"}, {"chat_servers", "c2VydmVycw=="}, {"ca_file", "ca.pem"},
            {"account", "streamer"}, {"password", "from file"}, {"accel_address", "127.0.0.1:2"}};
        const QString path = dir.filePath(QStringLiteral("platform.json"));
        QVERIFY(WriteFile(path, QJsonDocument(object).toJson(), QFileDevice::Permissions(permissions)));
        if (!environment.isEmpty())
            qputenv(PlatformTarget::kPasswordVariable, environment.toUtf8());

        PlatformTarget target;
        target.account = presetAccount;
        QString error;
        // ReadPasswordFromEnvironment runs after ReadFile, so an environment value replaces the
        // file's password.
        QVERIFY2(target.ReadFile(path, &error), qPrintable(error));
        target.ReadPasswordFromEnvironment();
        QCOMPARE(target.password, password);
        QCOMPARE(target.account, account);
        QCOMPARE(target.httpBaseUrl, QStringLiteral("https://127.0.0.1:1/"));
        QCOMPARE(target.betaApiBaseUrl, QStringLiteral("https://127.0.0.1:1/api/"));
        QCOMPARE(target.statisUrl, QStringLiteral("https://127.0.0.1:1/s?c=1"));
        QCOMPARE(target.chatServers, QStringLiteral("c2VydmVycw=="));
        QCOMPARE(target.accelAddress, QStringLiteral("127.0.0.1:2"));
        QCOMPARE(target.caFile, dir.filePath(QStringLiteral("ca.pem"))); // next to the file
        QVERIFY(target.HasAddresses());
    }

    // Two different failures: a missing file reports "cannot read", and valid JSON that is an
    // array reports "not a JSON object".
    void refusesFilesThatAreNotPlatformFiles()
    {
        QTemporaryDir dir;
        PlatformTarget target;
        QString error;
        QVERIFY(!target.ReadFile(dir.filePath(QStringLiteral("missing.json")), &error));
        QVERIFY(error.contains(QStringLiteral("cannot read")));
        const QString path = dir.filePath(QStringLiteral("list.json"));
        QVERIFY(WriteFile(path, "[1, 2]", kOwnerOnly));
        QVERIFY(!target.ReadFile(path, &error));
        QVERIFY(error.contains(QStringLiteral("not a JSON object")));
    }

    // A start still fetching the room when the streamer signs out ends there: its caller hears so,
    // and the chat never starts on what came too late.
    void signingOutWithdrawsAStart()
    {
        // Accepts connections, counts them and never replies, so the start stays pending inside
        // its room request.
        QTcpServer silent; // takes the room's requests and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        int requests = 0;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            // Several connections may be pending per signal, so all of them are drained.
            while (silent.nextPendingConnection())
                ++requests;
        });
        // The base URL is static and shared. Tests that configure a platform later overwrite it
        // through Configure.
        VelmarBaseDataCenter::http_base_url_ = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());
        PlatformSession session;
        QObject context;
        int answers = 0;
        // Starts true, so the final check proves the callback actually delivered false.
        bool started = true;
        session.StartWithUser(QJsonObject{{"uid", 10086}, {"roomId", 520}, {"token", "t"}}, &context, [&](bool ok) {
            ++answers;
            started = ok;
        });
        QVERIFY(session.Starting());
        // Waits until a request has reached the server, so SignOut lands mid-fetch and not before
        // the request went out.
        QTRY_VERIFY_WITH_TIMEOUT(requests >= 1, 10000);
        // SignOut ends Starting at once. The callback then runs exactly once with false, no chat
        // singleton appears and the token is cleared.
        session.SignOut();
        QVERIFY(!session.Starting());
        QTRY_COMPARE(answers, 1);
        QVERIFY(!started);
        QVERIFY(!Singleton<VelmarDanmuSystem>::Instance(false));
        QVERIFY(VelmarBaseDataCenter::token_.isEmpty());
    }

    // An empty password column means the room's real password. The untrusted row leaves caFile
    // empty, so TLS to the simulated platform fails and the error reads "network error".
    void signsInAndStartsTheChat_data()
    {
        QTest::addColumn<bool>("trustCa");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("failure");
        QTest::newRow("right password, the platform's CA trusted") << true << QString() << true << QString();
        QTest::newRow("wrong password") << true << QStringLiteral("wrong horse 8") << false
                                        << QStringLiteral("refused the login");
        QTest::newRow("the platform's CA not trusted: TLS fails")
            << false << QString() << false << QStringLiteral("network error");
    }

    void signsInAndStartsTheChat()
    {
        QFETCH(bool, trustCa);
        QFETCH(QString, password);
        QFETCH(bool, signedIn);
        QFETCH(QString, failure);
        // Configure can change the process-wide default SSL configuration, as
        // aCaFileWithoutCertificatesIsRefused checks. It is saved here and restored at the end, so
        // later rows do not inherit trust in this CA.
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        QTemporaryDir dir;
        SimPlatform platform(true, 2);
        QVERIFY(platform.Start());
        SimApiServer& api = platform.Api();
        const QString caPath = dir.filePath(QStringLiteral("ca.pem"));
        // The CA is written owner-only. It is used only when the row trusts it.
        QVERIFY(WriteFile(caPath, QByteArray::fromStdString(api.caPem()), kOwnerOnly));

        PlatformTarget target;
        target.baseUrl = api.SiteBase();
        target.httpBaseUrl = api.ApiBase();
        target.downloadBaseUrl = api.DownloadBase();
        target.betaApiBaseUrl = api.BetaApiBase();
        target.statisUrl = api.StatisUrl();
        target.chatServers = platform.Room().serversText;
        target.caFile = trustCa ? caPath : QString();
        target.accelAddress = QStringLiteral("127.0.0.1:3");
        QString error;
        // Configure must put the addresses both into the persistent settings and into the
        // in-process statics, as the block below checks.
        QVERIFY2(PlatformSession::Configure(target, &error), qPrintable(error));

        // The addresses are in the settings and in the shared store.
        {
            VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
            QCOMPARE(settings.value(QLatin1String(VelmarApiSettings::kHttpBaseUrlKey)).toString(), api.ApiBase());
            QCOMPARE(settings.value(QLatin1String(VelmarApiSettings::kStatisUrlKey)).toString(), api.StatisUrl());
            QCOMPARE(settings.value(QLatin1String(ChatSettings::kServerListKey)).toString(), platform.Room().serversText);
            QCOMPARE(settings.value(QLatin1String(VidUdaSettings::kAddressKey)).toString(), QStringLiteral("127.0.0.1:3"));
        }
        QCOMPARE(VelmarBaseDataCenter::http_base_url_, api.ApiBase());
        QCOMPARE(VelmarApiSettings::BetaApiBaseUrl(), api.BetaApiBase());

        // An empty password column falls back to the room's own password, which the simulated
        // platform accepts.
        const QString secret = password.isEmpty() ? platform.Room().password : password;
        PlatformSession session;
        // Created before sign-in; Clean() reports whether signing in ran a nested event loop.
        VelmarTest::NestedLoopProbe probe;
        const bool ok = LoginAndWait(session, platform.Room().account, secret, &error);
        QCOMPARE(ok, signedIn);
        QVERIFY2(probe.Clean(), "signing in ran a nested event loop");
        if (signedIn) {
            QCOMPARE(VelmarBaseDataCenter::room_id_, 520);
            VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(false);
            QVERIFY(chat);
            // Waits up to 10 s for the chat status to reach 3, the status every chat check in
            // these tests expects while the chat runs.
            QTRY_COMPARE_WITH_TIMEOUT(chat->GetStatus(), 3, 10000);
            QVERIFY(platform.StreamerSession());
            session.StopChat();
        } else {
            QVERIFY2(error.contains(failure), qPrintable(error));
            QVERIFY(!Singleton<VelmarDanmuSystem>::Instance(false));
        }
        // In every row, neither the error text nor the log may contain the password that was used.
        QVERIFY(!error.contains(secret));
        QVERIFY(!VelmarTest::LogText().contains(secret));
        QSslConfiguration::setDefaultConfiguration(saved);
    }

    // A PEM holding no certificate is refused with "no certificate", and the default CA list keeps
    // its size.
    void aCaFileWithoutCertificatesIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("empty.pem"));
        QVERIFY(WriteFile(path, "not a certificate\n", kOwnerOnly));
        const int before = QSslConfiguration::defaultConfiguration().caCertificates().size();
        PlatformTarget target;
        target.caFile = path;
        QString error;
        QVERIFY(!PlatformSession::Configure(target, &error));
        QVERIFY(error.contains(QStringLiteral("no certificate")));
        QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates().size(), before);
    }

    void signingInNeedsAccountAndPassword_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no account") << QString() << QStringLiteral("x") << QStringLiteral("no account");
        // With no password, the error must name the variable VELMAR_PASSWORD.
        QTest::newRow("no password") << QStringLiteral("streamer") << QString() << QStringLiteral("VELMAR_PASSWORD");
    }

    void signingInNeedsAccountAndPassword()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, failure);
        // No simulated platform is started here. The row's text must still appear in the error,
        // and no chat may be created.
        PlatformSession session;
        QString error;
        QVERIFY(!LoginAndWait(session, account, password, &error));
        QVERIFY2(error.contains(failure), qPrintable(error));
        QVERIFY(!Singleton<VelmarDanmuSystem>::Instance(false));
    }

    // During a show the platform may let the token expire, fail or answer slowly. Only "not signed
    // in" asks the streamer to sign in again (in words, no dialog); errors and slow answers leave
    // the session as it is; signing in again (the new token only) ends the notice, and the chat
    // that ran meanwhile is the same connection.
    void aShowOutlivesTheSessionsTroubles_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("signInNeeded");
        QTest::newRow("token expired") << "expired" << true;
        QTest::newRow("server errors (503)") << "503" << false;
        QTest::newRow("slow answers (1.5 s)") << "slow" << false;
    }

    // Order: configure and sign in, wait for the chat, run the watch every 200 ms, inject the
    // row's fault, wait three more checks, check state and notices, clear the fault, and renew
    // when a sign-in was asked for.
    void aShowOutlivesTheSessionsTroubles()
    {
        QFETCH(QString, fault);
        QFETCH(bool, signInNeeded);
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        QTemporaryDir dir;
        SimPlatform platform(true, 1);
        QVERIFY(platform.Start());
        SimApiServer& api = platform.Api();
        const QString caPath = dir.filePath(QStringLiteral("ca.pem"));
        QVERIFY(WriteFile(caPath, QByteArray::fromStdString(api.caPem()), kOwnerOnly));
        PlatformTarget target;
        target.httpBaseUrl = api.ApiBase();
        target.chatServers = platform.Room().serversText;
        target.caFile = caPath;
        QString error;
        QVERIFY2(PlatformSession::Configure(target, &error), qPrintable(error));
        PlatformSession session;
        QVERIFY2(LoginAndWait(session, platform.Room().account, platform.Room().password, &error), qPrintable(error));
        VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(false);
        QTRY_COMPARE_WITH_TIMEOUT(chat->GetStatus(), 3, 10000);
        // Kept to prove that Renew installs a different token.
        const QString oldToken = VelmarBaseDataCenter::token_;

        SessionWatch watch;
        QSignalSpy asked(&watch, &SessionWatch::SignInNeeded);
        // The interval is set before Start; two healthy checks must pass in SignedIn before any
        // fault.
        watch.SetInterval(200);
        watch.Start();
        QTRY_VERIFY(watch.Checks() >= 2);
        QCOMPARE(watch.GetState(), SessionWatch::State::SignedIn);

        // Per the row names, Fault{503, 0} makes the API answer 503 and Fault{0, 1500} delays
        // answers by 1.5 s; expireToken invalidates the current token.
        if (fault == QLatin1String("expired"))
            api.expireToken();
        else if (fault == QLatin1String("503"))
            api.setFault(SimApiServer::Fault{503, 0});
        else
            api.setFault(SimApiServer::Fault{0, 1500});
        const int checksBefore = watch.Checks();
        // 15 s leaves room for slow answers: at 1.5 s each, three more checks need at least 4.5 s.
        QTRY_VERIFY_WITH_TIMEOUT(watch.Checks() >= checksBefore + 3, 15000);
        // A check starts only once the one before was answered: three begun, two read.
        if (signInNeeded)
            QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), 10000);
        QCOMPARE(watch.GetState(), signInNeeded ? SessionWatch::State::SignInNeeded : SessionWatch::State::SignedIn);
        // Several checks see the expired token, yet SignInNeeded is emitted exactly once.
        QCOMPARE(asked.size(), signInNeeded ? 1 : 0);
        // Only the 503 row must count troubles; slow answers need not.
        if (fault == QLatin1String("503"))
            QVERIFY(watch.Troubles() > 0);
        // The chat was never stopped for it.
        QCOMPARE(chat->GetStatus(), 3);
        // A default Fault clears the injection, so renewal and later checks get normal answers.
        api.setFault(SimApiServer::Fault{});

        if (signInNeeded) {
            QVERIFY(watch.Notice().contains(QStringLiteral("重新登录")));
            QSignalSpy back(&watch, &SessionWatch::SignedIn);
            QObject context;
            bool renewed = false;
            // Renew uses the same credentials. Its callback calls SignedInAgain, which must emit
            // SignedIn once and clear the notice.
            session.Renew(platform.Room().account, platform.Room().password, &context,
                          [&](bool ok, const QString& why) {
                              QVERIFY2(ok, qPrintable(why));
                              renewed = true;
                              watch.SignedInAgain();
                          });
            QTRY_VERIFY_WITH_TIMEOUT(renewed, 10000);
            QCOMPARE(back.size(), 1);
            QVERIFY(VelmarBaseDataCenter::token_ != oldToken);
            QVERIFY(watch.Notice().isEmpty());
            // The new token passes the checks again: no second notice.
            const int after = watch.Checks();
            // Two more checks with the new token: the notice count stays at 1 and the state stays
            // SignedIn.
            QTRY_VERIFY_WITH_TIMEOUT(watch.Checks() >= after + 2, 10000);
            QCOMPARE(asked.size(), 1);
            QCOMPARE(watch.GetState(), SessionWatch::State::SignedIn);
        }
        QCOMPARE(chat->GetStatus(), 3);
        QVERIFY(!VelmarTest::LogText().contains(platform.Room().password));
        // The watch is stopped before the chat and before the SSL configuration is restored.
        watch.Stop();
        session.StopChat();
        QSslConfiguration::setDefaultConfiguration(saved);
    }
};

QTEST_GUILESS_MAIN(PlatformSessionTest)
#include "tst_platformsession.moc"
