// Sign-in when the platform asks for a captcha: which logins the simulated platform sends to the
// captcha, the proof it accepts at the captcha login, and the captcha login of a first sign-in
// (no session yet) on the wire.
#include "ApiTestHelpers.h"
#include "SimCaptchaProof.h"
#include "SimPlatform.h"
#include "VelmarHttpAPI.h"

#include "HttpManager.h"
#include "JsonReaders.h"
#include "VelmarBaseDataCenter.h"

#include <QJsonObject>
#include <QTest>

namespace {

using namespace VelmarHttpAPI;

int Code(const QJsonObject& answer)
{
    return answer.value(QLatin1String("code")).toInt(-99);
}

} // namespace

class CaptchaLoginTest : public QObject {
    Q_OBJECT
private:
    SimPlatform platform_{false, 0};
    QString account_;
    QString password_;

    /// A challenge from the platform and the vendor's proof for it, as the page hands it over.
    QJsonObject SolvedCaptcha()
    {
        const QJsonObject info = Http_Geetest_Info();
        const QString challenge = GetJsonString(info, QStringLiteral("challenge"), QString());
        const QString validate = SimCaptchaProof::Validate(platform_.Api().captchaKey(), challenge);
        return QJsonObject{{"geetest_challenge", challenge},
                           {"geetest_validate", validate},
                           {"geetest_seccode", SimCaptchaProof::Seccode(validate)}};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(platform_.Start());
        account_ = platform_.Room().account;
        password_ = platform_.Room().password;
    }

    void init()
    {
        at::ResetClientFor(platform_);
        platform_.Api().resetLoginChecks();
        VelmarBaseDataCenter::token_.clear(); // a first sign-in: no session
    }

    void cleanupTestCase() { Singleton<HttpManager>::Release(); }

    void flaggedAccountNeedsTheCaptcha()
    {
        platform_.Api().requireCaptcha(account_);
        QCOMPARE(Code(Http_Login(account_, password_)), int(SimApiServer::kBadCaptcha));
        QCOMPARE(Code(Http_Login_Geetest(account_, password_, SolvedCaptcha())), 0);
    }

    void threeWrongPasswordsAskForTheCaptchaAndSixLock()
    {
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Code(Http_Login(account_, QStringLiteral("guess %1").arg(i))), int(SimApiServer::kBadLogin));
        // The right password alone no longer does; with the captcha it does, and the count starts over.
        QCOMPARE(Code(Http_Login(account_, password_)), int(SimApiServer::kBadCaptcha));
        QCOMPARE(Code(Http_Login_Geetest(account_, password_, SolvedCaptcha())), 0);
        QCOMPARE(Code(Http_Login(account_, password_)), 0);

        // Wrong passwords behind solved captchas count too; the sixth locks the account.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Code(Http_Login(account_, QStringLiteral("guess"))), int(SimApiServer::kBadLogin));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Code(Http_Login_Geetest(account_, QStringLiteral("guess"), SolvedCaptcha())),
                     int(SimApiServer::kBadLogin));
        QCOMPARE(Code(Http_Login_Geetest(account_, password_, SolvedCaptcha())), int(SimApiServer::kLocked));
        QCOMPARE(Code(Http_Login(account_, password_)), int(SimApiServer::kLocked));
        // Another account is not affected.
        QCOMPARE(Code(Http_Login(QStringLiteral("someone_else"), QStringLiteral("x"))), int(SimApiServer::kBadLogin));
    }

    void captchaProofIsChecked_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("solved") << QString() << QString();
        QTest::newRow("challenge never issued") << "geetest_challenge" << "00112233445566778899aabbccddeeff";
        QTest::newRow("no challenge") << "geetest_challenge" << "";
        QTest::newRow("validate of another challenge") << "geetest_validate" << "0123456789abcdef0123456789abcdef";
        QTest::newRow("seccode not of the validate") << "geetest_seccode" << "0123456789abcdef0123456789abcdef|jordan";
        QTest::newRow("no seccode") << "geetest_seccode" << "";
    }
    void captchaProofIsChecked()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        platform_.Api().requireCaptcha(account_);
        QJsonObject captcha = SolvedCaptcha();
        if (!field.isEmpty())
            captcha.insert(field, value);
        QCOMPARE(Code(Http_Login_Geetest(account_, password_, captcha)),
                 field.isEmpty() ? 0 : int(SimApiServer::kBadCaptcha));
    }

    void challengeIsGoodForOneLogin()
    {
        platform_.Api().requireCaptcha(account_);
        const QJsonObject captcha = SolvedCaptcha();
        QCOMPARE(Code(Http_Login_Geetest(account_, QStringLiteral("typo"), captcha)), int(SimApiServer::kBadLogin));
        QCOMPARE(Code(Http_Login_Geetest(account_, password_, captcha)), int(SimApiServer::kBadCaptcha));
        QCOMPARE(Code(Http_Login_Geetest(account_, password_, SolvedCaptcha())), 0);
    }

    void firstSignInPostsToThePlainAddress()
    {
        // Without a session the signed form of the address would be empty; the login goes to the
        // login address itself and the answer's token becomes the session.
        platform_.Api().requireCaptcha(account_);
        const QJsonObject answer = Http_Login_Geetest(account_, password_, SolvedCaptcha());
        QCOMPARE(Code(answer), 0);
        QCOMPARE(at::Bytes(platform_.Api().lastRequest().target), QByteArray("/auth/user.login"));
        QVERIFY(!platform_.Room().token.isEmpty());
    }

    void captchaLoginWithAStaleSessionIsRefused()
    {
        platform_.Api().requireCaptcha(account_);
        const QJsonObject captcha = SolvedCaptcha();
        VelmarBaseDataCenter::token_ = QStringLiteral("stale");
        QCOMPARE(Code(Http_Login_Geetest(account_, password_, captcha)), int(SimApiServer::kNotLoggedIn));
        QVERIFY(platform_.Api().lastRequest().target.find("sid=stale") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(CaptchaLoginTest)
#include "tst_captchalogin.moc"
