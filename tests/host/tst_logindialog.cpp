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
#include "PlatformSession.h"
#include "SimPlatform.h"
#include "TestEnvironment.h"
#include "VelmarApiSettings.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"
#include "VelmarRegedits.h"

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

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
