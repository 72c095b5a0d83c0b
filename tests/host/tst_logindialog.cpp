// Signing in through the host's login window against the simulated platform (HTTPS, its own CA):
// the plain password login, the captcha the platform asks for (passed and failed on the simulated
// vendor's page, as a person clicks), the lockout, and what a person reads when the network, the
// certificate or the platform's answer is wrong. The password must not reach the log, the settings
// or the standard output.
#include "CaptchaDialog.h"
#include "CaptchaSettings.h"
#include "GeeTestPage.h"
#include "LoginDialog.h"
#include "LoginFlow.h"
#include "NestedLoopProbe.h"
#include "PlatformSession.h"
#include "JsonReaders.h"
#include "SimCaptchaProof.h"
#include "SimPlatform.h"
#include "TestEnvironment.h"
#include "VelmarApiSettings.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"
#include "VelmarHttpAPI.h"
#include "VelmarHttpManager.h"
#include "VelmarRegedits.h"

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <functional>

#include <cstdio>
#include <unistd.h>

namespace {

QString Message(const LoginDialog& dialog)
{
    return dialog.findChild<QLabel*>(QStringLiteral("message_label"))->text();
}

/// Types into the window and presses "登录", as a person does.
void SignIn(LoginDialog& dialog, const QString& account, const QString& password)
{
    auto* accountEdit = dialog.findChild<QLineEdit*>(QStringLiteral("account_edit"));
    auto* passwordEdit = dialog.findChild<QLineEdit*>(QStringLiteral("password_edit"));
    accountEdit->clear();
    QTest::keyClicks(accountEdit, account);
    passwordEdit->clear();
    QTest::keyClicks(passwordEdit, password);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("login_btn")), Qt::LeftButton);
}

/// The captcha window's page, once it is ready for a click; null when none came.
GeeTestPage* ReadyCaptcha(LoginDialog& dialog)
{
    if (!QTest::qWaitFor([&] { return dialog.Captcha() && dialog.Captcha()->Page(); }, 20000))
        return nullptr;
    GeeTestPage* page = dialog.Captcha()->Page();
    bool ready = false;
    QObject::connect(page, &GeeTestPage::gtLoadReady, page, [&ready] { ready = true; });
    // The page may have been ready before the connection: ask it.
    page->runJavaScript(QStringLiteral("window.captchaSim && window.captchaSim.ready"),
                        [&ready](const QVariant& v) { ready = ready || v.toBool(); });
    return QTest::qWaitFor([&] { return ready; }, 20000) ? page : nullptr;
}

/// Runs `action` from the event loop once `condition` holds, polling every 10 ms: a way to act in
/// the middle of a platform call whatever loop the code under test runs meanwhile.
void WhenTrue(QObject* owner, std::function<bool()> condition, std::function<void()> action)
{
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, condition, action] {
        if (!condition())
            return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start(10);
}

/// Reads a file whole; empty when missing.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class LoginDialogTest : public QObject {
    Q_OBJECT
private:
    SimPlatform platform_{true, 1};
    SimPlatform untrusted_{true, 0}; ///< its CA is never trusted
    PlatformSession session_;
    QString account_;
    QString password_;
    QString stdout_file_;
    int saved_stdout_ = -1;

    void UseApiBase(const QString& base)
    {
        VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
        settings.setValue(QLatin1String(VelmarApiSettings::kHttpBaseUrlKey), base);
        settings.sync();
        VelmarApiSettings::Load();
    }

    /// A challenge the platform issued and the vendor's proof for it, as the captcha page hands it
    /// over (gtResultSended's text): good for one captcha login.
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

    size_t Logins() { return platform_.Api().requestsTo("/auth/user.login").size(); }

    /// The flow holds no password: a good captcha proof handed to it now ends in Failed without a
    /// login reaching the platform.
    void ExpectNoPasswordKept(LoginFlow& flow)
    {
        QVERIFY(!flow.Busy());
        const QString proof = IssuedProof();
        const size_t logins = Logins();
        QSignalSpy failed(&flow, &LoginFlow::Failed);
        QSignalSpy signedIn(&flow, &LoginFlow::SignedIn);
        flow.SubmitCaptcha(proof);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count() + signedIn.count(), 1, 20000);
        QCOMPARE(signedIn.count(), 0);
        QCOMPARE(Logins(), logins);
        QVERIFY(VelmarBaseDataCenter::token_.isEmpty());
    }

private slots:
    void initTestCase()
    {
        // Everything the process prints goes to a file, searched for the password at the end.
        stdout_file_ = VelmarTest::PrivateDir() + QStringLiteral("/stdout.txt");
        std::fflush(stdout);
        saved_stdout_ = dup(STDOUT_FILENO);
        FILE* captured = std::freopen(qPrintable(stdout_file_), "w", stdout);
        QVERIFY(captured);
        setvbuf(stdout, nullptr, _IONBF, 0);

        VelmarTest::UsePrivateEnvironment();
        QVERIFY(platform_.Start());
        QVERIFY(untrusted_.Start());
        account_ = platform_.Room().account;
        password_ = platform_.Room().password;
        VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
        settings.setValue(QLatin1String(CaptchaSettings::kStaticHostKey), platform_.Captcha().Host());
        settings.sync();
    }

    void init()
    {
        platform_.ConfigureClient();
        platform_.Api().resetLoginChecks();
        platform_.Api().clearScripts();
        VelmarBaseDataCenter::token_.clear();
        VelmarBaseDataCenter::room_id_ = 0;
    }

    void cleanup()
    {
        if (auto* chat = Singleton<VelmarDanmuSystem>::Instance(false))
            chat->Stop();
    }

    void plainPasswordLogin()
    {
        LoginFlow flow(session_);
        LoginDialog dialog(flow);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        SignIn(dialog, account_, password_);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QCOMPARE(flow.LastPath(), LoginFlow::Path::Password);
        QCOMPARE(VelmarBaseDataCenter::room_id_, platform_.Room().roomId);
        QVERIFY(!dialog.Captcha());
    }

    void captchaAskedPassedSignedIn()
    {
        platform_.Api().requireCaptcha(account_);
        LoginFlow flow(session_);
        LoginDialog dialog(flow);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        SignIn(dialog, account_, password_);
        GeeTestPage* page = ReadyCaptcha(dialog);
        QVERIFY2(page, qPrintable(Message(dialog)));
        page->runJavaScript(QStringLiteral("captchaSim.pass()"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QCOMPARE(flow.LastPath(), LoginFlow::Path::Captcha);
        QCOMPARE(VelmarBaseDataCenter::room_id_, platform_.Room().roomId);
    }

    void captchaFailedThenANewOne()
    {
        platform_.Api().requireCaptcha(account_);
        LoginFlow flow(session_);
        LoginDialog dialog(flow);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        SignIn(dialog, account_, password_);
        GeeTestPage* page = ReadyCaptcha(dialog);
        QVERIFY(page);
        page->runJavaScript(QStringLiteral("captchaSim.fail()"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Captcha(), 20000);
        QVERIFY2(Message(dialog).contains(QStringLiteral("验证未通过")), qPrintable(Message(dialog)));
        QCOMPARE(finished.count(), 0);
        const size_t challenges = platform_.Api().requestsTo("/auth/user.geetest_str").size();

        // The window is back; signing in again brings a new captcha, which passes.
        SignIn(dialog, account_, password_);
        page = ReadyCaptcha(dialog);
        QVERIFY(page);
        QCOMPARE(platform_.Api().requestsTo("/auth/user.geetest_str").size(), challenges + 1);
        page->runJavaScript(QStringLiteral("captchaSim.pass()"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(flow.LastPath(), LoginFlow::Path::Captcha);
    }

    void threeWrongPasswordsBringTheCaptcha()
    {
        LoginFlow flow(session_);
        LoginDialog dialog(flow);
        dialog.open();
        for (int i = 0; i < 3; ++i) {
            SignIn(dialog, account_, QStringLiteral("wrong %1").arg(i));
            QTRY_COMPARE_WITH_TIMEOUT(Message(dialog), QStringLiteral("账号或密码错误"), 20000);
            dialog.findChild<QLabel*>(QStringLiteral("message_label"))->clear();
        }
        QVERIFY(!dialog.Captcha());
        SignIn(dialog, account_, password_);
        QVERIFY(ReadyCaptcha(dialog));
    }

    void failuresInWords_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("words");
        QTest::newRow("account locked") << "locked" << "账号已被锁定";
        QTest::newRow("network down") << "closed port" << "无法连接到平台";
        QTest::newRow("certificate refused") << "untrusted CA" << "证书未通过验证";
        QTest::newRow("answer not JSON") << "html answer" << "平台的回答无法识别";
        QTest::newRow("empty password") << "no password" << "请输入密码";
    }
    void failuresInWords()
    {
        QFETCH(QString, fault);
        QFETCH(QString, words);
        QString password = password_;
        if (fault == QLatin1String("locked")) {
            platform_.Api().lockAccount(account_);
        } else if (fault == QLatin1String("closed port")) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const quint16 port = probe.serverPort();
            probe.close();
            UseApiBase(QStringLiteral("https://127.0.0.1:%1/").arg(port));
        } else if (fault == QLatin1String("untrusted CA")) {
            UseApiBase(untrusted_.Api().ApiBase());
        } else if (fault == QLatin1String("html answer")) {
            SimApiServer::Script html;
            html.body = "<html><body>维护中</body></html>";
            html.contentType = "text/html";
            platform_.Api().script("/auth/user.login", html);
        } else {
            password.clear();
        }
        LoginFlow flow(session_);
        LoginDialog dialog(flow);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        const QString logBefore = VelmarTest::LogText();
        SignIn(dialog, account_, password);
        QTRY_VERIFY2_WITH_TIMEOUT(Message(dialog).contains(words), qPrintable(Message(dialog)), 20000);
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("login_btn"))->isEnabled());
        // One log line for a refusal on the way (none for the empty field, which never left).
        const int lines = VelmarTest::LogText().mid(logBefore.size()).count(QStringLiteral("LoginFlow"));
        QCOMPARE(lines, fault == QLatin1String("no password") ? 0 : 1);
    }

    void rememberedAccountIsRestored()
    {
        LoginFlow flow(session_);
        {
            LoginDialog dialog(flow);
            dialog.open();
            dialog.findChild<QCheckBox*>(QStringLiteral("remember_check"))->setChecked(true);
            SignIn(dialog, account_, QStringLiteral("typo"));
            QTRY_VERIFY_WITH_TIMEOUT(!Message(dialog).isEmpty(), 20000);
        }
        {
            LoginDialog dialog(flow);
            QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("account_edit"))->text(), account_);
            QVERIFY(dialog.findChild<QLineEdit*>(QStringLiteral("password_edit"))->text().isEmpty());
            dialog.findChild<QCheckBox*>(QStringLiteral("remember_check"))->setChecked(false);
            SignIn(dialog, account_, QStringLiteral("typo"));
            QTRY_VERIFY_WITH_TIMEOUT(!Message(dialog).isEmpty(), 20000);
        }
        LoginDialog dialog(flow);
        QVERIFY(dialog.findChild<QLineEdit*>(QStringLiteral("account_edit"))->text().isEmpty());
        QVERIFY(!dialog.findChild<QCheckBox*>(QStringLiteral("remember_check"))->isChecked());
    }

    // The window that asked for the password goes away: the flow forgets the password then, so a
    // captcha proof that comes later cannot sign in with it.
    void passwordForgottenWithTheWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("login window closed during the password login") << "close login mid-call";
        QTest::newRow("login window destroyed during the password login") << "destroy login mid-call";
        QTest::newRow("captcha window closed") << "close captcha";
        QTest::newRow("captcha window destroyed") << "destroy captcha";
        QTest::newRow("login window closed with the captcha up") << "close login";
        QTest::newRow("login window destroyed with the captcha up") << "destroy login";
    }
    void passwordForgottenWithTheWindow()
    {
        QFETCH(QString, how);
        platform_.Api().requireCaptcha(account_);
        QObject scope; // the poll below goes with the test's locals
        LoginFlow flow(session_);
        QPointer<LoginDialog> dialog = new LoginDialog(flow);
        dialog->open();
        if (how.endsWith(QLatin1String("mid-call"))) {
            // The platform takes its time to ask for the captcha; the window goes meanwhile.
            SimApiServer::Script slow;
            slow.body = R"({"code":1003,"message":"请完成安全验证"})";
            slow.delayMs = 1500;
            platform_.Api().script("/auth/user.login", slow);
            const size_t before = Logins();
            bool gone = false;
            WhenTrue(&scope, [this, before] { return Logins() > before; }, [this, dialog, how, &gone] {
                platform_.Api().clearScripts(); // the captcha login after this goes to the platform itself
                gone = true;
                if (how.startsWith(QLatin1String("close")))
                    dialog->findChild<QPushButton*>(QStringLiteral("close_btn"))->click();
                else
                    delete dialog.data();
            });
            SignIn(*dialog, account_, password_);
            QTRY_VERIFY_WITH_TIMEOUT(gone, 20000);
            WaitPastALateAnswer(slow.delayMs);
        } else {
            SignIn(*dialog, account_, password_);
            QVERIFY(ReadyCaptcha(*dialog));
            if (how == QLatin1String("close captcha"))
                dialog->Captcha()->findChild<QPushButton*>(QStringLiteral("close_btn"))->click();
            else if (how == QLatin1String("destroy captcha"))
                delete dialog->Captcha();
            else if (how == QLatin1String("close login"))
                dialog->findChild<QPushButton*>(QStringLiteral("close_btn"))->click();
            else
                delete dialog.data();
        }
        ExpectNoPasswordKept(flow);
        delete dialog.data();
    }

    // The captcha window closed (its close button, or Esc) while the platform still works on its
    // challenge: the window and its page go, nothing reaches them afterwards, and the sign-in ends
    // with the password forgotten.
    void captchaClosedWhileItsChallengeIsFetched_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("close button") << false;
        QTest::newRow("Esc") << true;
    }
    void captchaClosedWhileItsChallengeIsFetched()
    {
        QFETCH(bool, escape);
        platform_.Api().requireCaptcha(account_);
        SimApiServer::Script late;
        late.body = R"({"success":1,"gt":"0f1e2d3c4b5a69788796a5b4c3d2e1f0","challenge":"9a8b7c6d5e4f30211203f4e5d6c7b8a9"})";
        late.delayMs = 2000;
        platform_.Api().script("/auth/user.geetest_str", late);
        const size_t challenges = platform_.Api().requestsTo("/auth/user.geetest_str").size();

        LoginFlow flow(session_);
        LoginDialog dialog(flow);
        QSignalSpy failed(&flow, &LoginFlow::Failed);
        QPointer<CaptchaDialog> captcha;
        QPointer<GeeTestPage> page;
        bool closed = false;
        QObject scope; // the poll below goes with the test's locals
        dialog.open();
        WhenTrue(&scope,
                 [&] {
                     return dialog.Captcha()
                            && platform_.Api().requestsTo("/auth/user.geetest_str").size() > challenges;
                 },
                 [&, escape] {
                     captcha = dialog.Captcha();
                     page = captcha->Page();
                     closed = true;
                     if (escape)
                         QTest::keyClick(captcha.data(), Qt::Key_Escape);
                     else
                         captcha->findChild<QPushButton*>(QStringLiteral("close_btn"))->click();
                 });
        SignIn(dialog, account_, password_);
        QTRY_VERIFY_WITH_TIMEOUT(closed, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(captcha.isNull() && page.isNull(), 20000);
        QVERIFY2(Message(dialog).contains(QStringLiteral("验证已取消")), qPrintable(Message(dialog)));
        QVERIFY(!dialog.Captcha());
        QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("login_btn"))->isEnabled());

        // Nothing of the late challenge reaches the page, which is gone.
        WaitPastALateAnswer(late.delayMs);
        QCOMPARE(failed.count(), 1);
        platform_.Api().clearScripts();
        ExpectNoPasswordKept(flow);
    }

    // Signing in runs no nested event loop on the GUI thread: not for the platform's calls, not for
    // the captcha, not when a window is closed in the middle of a call.
    void noNestedEventLoop_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("password, then captcha: signed in") << "captcha passed";
        QTest::newRow("login window closed during the password login") << "close login mid-password";
        QTest::newRow("captcha window closed during its challenge") << "close captcha mid-challenge";
        QTest::newRow("captcha window closed with the captcha up") << "close captcha";
        QTest::newRow("login window closed during the captcha login") << "close login mid-captcha";
    }
    void noNestedEventLoop()
    {
        QFETCH(QString, how);
        platform_.Api().requireCaptcha(account_);
        SimApiServer::Script slow;
        slow.delayMs = 1000;
        if (how == QLatin1String("close login mid-password")) {
            slow.body = R"({"code":1003,"message":""})";
            platform_.Api().script("/auth/user.login", slow);
        } else if (how == QLatin1String("close captcha mid-challenge")) {
            slow.body = R"({"success":1,"gt":"0f1e2d3c4b5a69788796a5b4c3d2e1f0","challenge":"9a8b7c6d5e4f30211203f4e5d6c7b8a9"})";
            platform_.Api().script("/auth/user.geetest_str", slow);
        }
        const size_t logins = Logins();
        const size_t challenges = platform_.Api().requestsTo("/auth/user.geetest_str").size();

        VelmarTest::NestedLoopProbe probe;
        LoginFlow flow(session_);
        LoginDialog dialog(flow);
        QSignalSpy finished(&dialog, &QDialog::finished);
        QSignalSpy signedIn(&flow, &LoginFlow::SignedIn);
        QSignalSpy failed(&flow, &LoginFlow::Failed);
        dialog.open();
        SignIn(dialog, account_, password_);
        if (how == QLatin1String("close login mid-password")) {
            QTRY_VERIFY_WITH_TIMEOUT(Logins() > logins, 20000);
            dialog.findChild<QPushButton*>(QStringLiteral("close_btn"))->click();
        } else if (how == QLatin1String("close captcha mid-challenge")) {
            QTRY_VERIFY_WITH_TIMEOUT(
                dialog.Captcha() && platform_.Api().requestsTo("/auth/user.geetest_str").size() > challenges, 20000);
            QTest::keyClick(dialog.Captcha(), Qt::Key_Escape);
        } else {
            GeeTestPage* page = ReadyCaptcha(dialog);
            QVERIFY(page);
            if (how == QLatin1String("close captcha")) {
                dialog.Captcha()->findChild<QPushButton*>(QStringLiteral("close_btn"))->click();
            } else {
                if (how == QLatin1String("close login mid-captcha")) {
                    slow.body = R"({"code":1003,"message":"验证码已过期"})";
                    platform_.Api().script("/auth/user.login", slow);
                }
                const size_t beforeCaptchaLogin = Logins();
                page->runJavaScript(QStringLiteral("captchaSim.pass()"));
                if (how == QLatin1String("close login mid-captcha")) {
                    QTRY_VERIFY_WITH_TIMEOUT(Logins() > beforeCaptchaLogin && flow.Busy(), 20000);
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                }
            }
        }
        const bool passes = how == QLatin1String("captcha passed");
        QTRY_VERIFY_WITH_TIMEOUT(passes ? finished.count() == 1 : failed.count() == 1, 20000);
        QVERIFY(!flow.Busy());
        QCOMPARE(finished.count(), passes || how.startsWith(QLatin1String("close login")) ? 1 : 0);
        if (passes) {
            QCOMPARE(signedIn.count(), 1);
            QCOMPARE(finished.at(0).at(0).toInt(), 0);
            QCOMPARE(VelmarBaseDataCenter::room_id_, platform_.Room().roomId);
        } else {
            QCOMPARE(signedIn.count(), 0);
            QVERIFY(!flow.HoldsPassword());
        }
        QVERIFY2(probe.Clean(), qPrintable(QStringLiteral("nested events %1, blocking waits %2")
                                               .arg(probe.NestedEvents())
                                               .arg(probe.BlockingWaits())));
        platform_.Api().clearScripts();
    }

    void cleanupTestCase()
    {
        platform_.Stop();
        untrusted_.Stop();
        std::fflush(stdout);
        // Restores the real standard output, and repeats there what was captured.
        const QByteArray printed = ReadAll(stdout_file_);
        dup2(saved_stdout_, STDOUT_FILENO);
        std::fwrite(printed.constData(), 1, size_t(printed.size()), stdout);

        // The password was typed many times above: it is nowhere on disk or on the output.
        const QByteArray secret = password_.toUtf8();
        QVERIFY(!VelmarTest::LogText().toUtf8().contains(secret));
        QVERIFY(!printed.contains(secret));
        int files = 0;
        QDirIterator it(VelmarTest::PrivateDir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            QVERIFY2(!ReadAll(path).contains(secret), qPrintable(path));
        }
        QVERIFY(files > 0);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    LoginDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logindialog.moc"
