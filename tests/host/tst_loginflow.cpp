// The sign-in without a window, against the simulated platform: the password's buffer, and the
// sign-in ending with the object that asked for it (a window's stand-in) wherever it is when that
// object goes: in the password login, waiting for the captcha, in the captcha login, or while the
// session fetches the room's data.
#include "JsonReaders.h"
#include "LoginFlow.h"
#include "PasswordBuffer.h"
#include "PlatformSession.h"
#include "SimCaptchaProof.h"
#include "SimPlatform.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuConnection.h"
#include "VelmarDanmuSystem.h"
#include "VelmarHttpAPI.h"
#include "VelmarHttpManager.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class LoginFlowTest : public QObject {
    Q_OBJECT
private:
    SimPlatform platform_{false, 1};
    PlatformSession session_;

    size_t Requests(const char* path) { return platform_.Api().requestsTo(path).size(); }

    /// A challenge the platform issued and the vendor's proof for it, as the captcha page hands it over.
    QString IssuedProof()
    {
        const QJsonObject info = VelmarHttpAPI::Http_Geetest_Info();
        const QString challenge = GetJsonString(info, QStringLiteral("challenge"), QString());
        const QString validate = SimCaptchaProof::Validate(platform_.Api().captchaKey(), challenge);
        const QJsonObject proof{{"geetest_challenge", challenge},
                                {"geetest_validate", validate},
                                {"geetest_seccode", SimCaptchaProof::Seccode(validate)}};
        return QString::fromUtf8(QJsonDocument(proof).toJson(QJsonDocument::Compact));
    }

    /// Returns once an answer the platform delays by `delayMs` and sent before this call would have
    /// arrived: a request sent now with the same delay has been answered (absence shown by a marker).
    void WaitPastALateAnswer(int delayMs)
    {
        SimApiServer::Script marker;
        marker.body = R"({"success":0})";
        marker.delayMs = delayMs;
        platform_.Api().script("/auth/user.geetest_str", marker);
        QObject context;
        bool answered = false;
        VelmarHttpManager::Send(VelmarHttpAPI::Requests::Geetest_Info(), &context,
                                [&answered](const QJsonObject&) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
        platform_.Api().clearScripts();
    }

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        QVERIFY(platform_.Start());
    }

    void init()
    {
        platform_.ConfigureClient();
        platform_.Api().resetLoginChecks();
        platform_.Api().clearScripts();
        VelmarBaseDataCenter::token_.clear();
    }

    void cleanup()
    {
        if (auto* chat = Singleton<VelmarDanmuSystem>::Instance(false))
            chat->Stop();
    }

    void cleanupTestCase() { platform_.Stop(); }

    // The password's bytes are the buffer's own: the caller's string is copied, not shared; a
    // request is lent the same bytes, not a copy; and forgetting overwrites them where they are.
    void passwordBufferOverwritesItsOwnBytes()
    {
        const QString typed = QStringLiteral("pw-Zq81-secret");
        PasswordBuffer buffer;
        buffer.Set(typed);
        QCOMPARE(buffer.View(), typed);
        QVERIFY(buffer.Data() != typed.constData());
        QCOMPARE(buffer.View().constData(), buffer.Data());

        const QChar* bytes = buffer.Data();
        buffer.Set(QStringLiteral("short"));
        QCOMPARE(buffer.Data(), bytes); // the same block again, the longer password gone from it
        QCOMPARE(QString(bytes + 5, typed.size() - 5), QString(typed.size() - 5, QChar(0)));

        buffer.Wipe();
        QVERIFY(buffer.IsEmpty());
        QVERIFY(buffer.View().isEmpty());
        QCOMPARE(QString(bytes, typed.size()), QString(typed.size(), QChar(0)));
        QCOMPARE(typed, QStringLiteral("pw-Zq81-secret"));
    }

    // The object that asked for the sign-in (the login window) goes: the sign-in ends there, once,
    // with its call withdrawn and the password forgotten; a late answer changes nothing, and a
    // captcha proof handed over later cannot sign in.
    void askerGoneEndsTheSignIn_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("during the password login") << "password login";
        QTest::newRow("while the captcha is awaited") << "captcha awaited";
        QTest::newRow("during the captcha login") << "captcha login";
        QTest::newRow("while the session fetches the room") << "session start";
    }
    void askerGoneEndsTheSignIn()
    {
        QFETCH(QString, where);
        const SimRoom room = platform_.Room();
        if (where != QLatin1String("session start"))
            platform_.Api().requireCaptcha(room.account);
        const int delayMs = 1000;
        SimApiServer::Script slow;
        slow.delayMs = delayMs;
        slow.body = R"({"code":1003,"message":""})";
        if (where == QLatin1String("password login"))
            platform_.Api().script("/auth/user.login", slow);

        LoginFlow flow(session_);
        QSignalSpy failed(&flow, &LoginFlow::Failed);
        QSignalSpy signedIn(&flow, &LoginFlow::SignedIn);
        QSignalSpy captcha(&flow, &LoginFlow::CaptchaNeeded);
        auto asker = std::make_unique<QObject>();
        const size_t logins = Requests("/auth/user.login");

        if (where == QLatin1String("session start")) {
            const std::string roomPath = "/static/v2.1/room/" + std::to_string(room.roomId) + ".json";
            const size_t fetches = Requests(roomPath.c_str());
            slow.body = R"({"code":0})";
            platform_.Api().script(roomPath, slow);
            flow.SignIn(room.account, room.password, asker.get());
            QTRY_VERIFY_WITH_TIMEOUT(Requests(roomPath.c_str()) > fetches, 20000);
            QVERIFY(flow.Busy());
            QVERIFY(!VelmarBaseDataCenter::token_.isEmpty()); // signed in with the platform meanwhile
        } else {
            flow.SignIn(room.account, room.password, asker.get());
            if (where == QLatin1String("password login")) {
                QTRY_VERIFY_WITH_TIMEOUT(Requests("/auth/user.login") > logins, 20000);
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(captcha.count(), 1, 20000);
                if (where == QLatin1String("captcha login")) {
                    platform_.Api().script("/auth/user.login", slow);
                    flow.SubmitCaptcha(IssuedProof());
                    QTRY_VERIFY_WITH_TIMEOUT(Requests("/auth/user.login") > logins + 1, 20000);
                }
            }
        }
        QVERIFY(flow.HoldsPassword() == (where != QLatin1String("session start")));
        const int captchas = captcha.count();
        asker.reset();

        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("登录已取消"));
        QVERIFY(!flow.Busy());
        QVERIFY(!flow.HoldsPassword());
        if (where == QLatin1String("session start")) {
            // Signed out again: nobody is there to show the session.
            QVERIFY(VelmarBaseDataCenter::token_.isEmpty());
        }
        WaitPastALateAnswer(delayMs);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(signedIn.count(), 0);
        QCOMPARE(captcha.count(), captchas);
        VelmarDanmuConnection* chat = Singleton<VelmarDanmuSystem>::Instance(true)->Connection();
        QVERIFY(!chat || !chat->started);

        // A proof handed over now finds no password to sign in with.
        platform_.Api().clearScripts();
        const size_t before = Requests("/auth/user.login");
        flow.SubmitCaptcha(IssuedProof());
        QCOMPARE(failed.count(), 2);
        QCOMPARE(Requests("/auth/user.login"), before);
    }
};

QTEST_GUILESS_MAIN(LoginFlowTest)
#include "tst_loginflow.moc"
