// The captcha page headless against the simulated platform (challenge endpoint) and the simulated
// vendor host (its captcha page talks back through the web channel): signals from the page's
// callbacks, the host fallback with the "host" header, the busy guard, and what navigation is let in,
// in the main frame and in sub-frames (pages with frames from FramePages), and where the web channel
// reaches.
#include "CaptchaSettings.h"
#include "FramePages.h"
#include "GeeTestPage.h"
#include "SimApiServer.h"
#include "SimCaptchaServer.h"
#include "TestEnvironment.h"
#include "VelmarApiSettings.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarHttpAPI.h"
#include "VelmarHttpManager.h"
#include "VelmarRegedits.h"

#include <QApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QMutex>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebEngineProfile>

#include <memory>

namespace {

const char kChallengePath[] = "/auth/user.geetest_str";

QString Text(const std::string& s)
{
    return QString::fromStdString(s);
}

/// Stands in for the system's browser: QDesktopServices hands it the addresses it would open.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

/// "127.0.0.1:<port>" of a port nobody listens on: a connection to it is refused at once.
QString ClosedHost()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return QString();
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

/// `text` as a JavaScript string literal.
QString JsString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact); // ["..."]
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

/// The value a script left, once its callback came (bounded by QTRY's time-out).
QVariant RunJs(QWebEnginePage& page, const QString& script)
{
    auto result = std::make_shared<QVariant>();
    auto done = std::make_shared<bool>(false);
    page.runJavaScript(script, [result, done](const QVariant& value) {
        *result = value;
        *done = true;
    });
    if (!QTest::qWaitFor([done] { return *done; }, 10000))
        qWarning("RunJs: no answer from the page within 10 s");
    return *result;
}

/// Every Qt message (debug traces included) while it lives, from any thread.
class MessageCapture {
public:
    MessageCapture()
    {
        s_messages.clear();
        previous_ = qInstallMessageHandler(&MessageCapture::Handle);
    }
    ~MessageCapture() { qInstallMessageHandler(previous_); }
    static QString Text()
    {
        QMutexLocker lock(&s_mutex);
        return s_messages.join(QLatin1Char('\n'));
    }

private:
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        QMutexLocker lock(&s_mutex);
        s_messages.append(text);
    }
    static QMutex s_mutex;
    static QStringList s_messages;
    QtMessageHandler previous_;
};
QMutex MessageCapture::s_mutex;
QStringList MessageCapture::s_messages;

} // namespace

class GeeTestPageTest : public QObject {
    Q_OBJECT
private:
    SimApiServer api_;
    SimCaptchaServer vendor_;
    QString closed_[3];
    FramePages listed_;   ///< a configured host with pages that hold frames
    FramePages listed2_;  ///< another configured host: another origin
    FramePages unlisted_; ///< a host no setting names

    /// Points the captcha at `hosts` (static host, then the three addresses).
    static void UseHosts(const QStringList& hosts)
    {
        VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
        const char* const keys[] = {CaptchaSettings::kStaticHostKey, CaptchaSettings::kAddress1Key,
                                    CaptchaSettings::kAddress2Key, CaptchaSettings::kAddress3Key};
        for (int i = 0; i < 4; ++i)
            settings.setValue(QString::fromLatin1(keys[i]), hosts.value(i));
        settings.sync();
    }

    /// The captcha page's requests the vendor host received.
    std::vector<SimHttpServer::Request> PageRequests() const { return vendor_.requestsTo(SimCaptchaServer::kPagePath); }

    /// `page` (made after this call's UseHosts) showing the frame collector of listed_, the hosts
    /// listed_ and listed2_ configured.
    bool LoadOuter(GeeTestPage& page)
    {
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(listed_.Url("/outer.html")));
        return finished.wait(20000) && finished.at(0).at(0).toBool();
    }
    void UseFrameHosts() { UseHosts({listed_.Host(), listed2_.Host(), closed_[0], closed_[1]}); }

    /// A page of the vendor host loaded and ready (gtReady arrived).
    bool LoadReady(GeeTestPage& page)
    {
        QSignalSpy ready(&page, &GeeTestPage::gtLoadReady);
        return page.loadGeeTest(false, 320) && (ready.count() > 0 || ready.wait(20000));
    }

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        QVERIFY(api_.start());
        vendor_.setKey(api_.captchaKey());
        QVERIFY(vendor_.start());
        QVERIFY(listed_.start());
        QVERIFY(listed2_.start());
        QVERIFY(unlisted_.start());
        for (QString& host : closed_) {
            host = ClosedHost();
            QVERIFY(!host.isEmpty());
        }
        VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
        settings.setValue(QString::fromLatin1(VelmarApiSettings::kHttpBaseUrlKey), api_.ApiBase());
        settings.sync();
        VelmarApiSettings::Load();
    }

    void init()
    {
        UseHosts({vendor_.Host(), closed_[0], closed_[1], closed_[2]});
        api_.clearScripts();
        api_.clearRequests();
        vendor_.clearRequests();
    }

    void cleanup()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void interfaceAsTheHostSeesIt()
    {
        // The host connects by name and the page calls by name through the channel: the order of
        // the meta-object's own methods is part of the interface.
        const QMetaObject& meta = GeeTestPage::staticMetaObject;
        QStringList methods;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
            methods << QString::fromLatin1(meta.method(i).methodSignature());
        QCOMPARE(methods, QStringList({"gtTimeout()", "gtLoadReady()", "gtError(QString)", "gtResultSended(QString)",
                                       "gtReady()", "gtCloseWindow()", "gtCallBack(QString,QString,QString)"}));

        GeeTestPage page;
        QVERIFY(page.webChannel());
        QVERIFY(page.webChannel()->registeredObjects().value(QStringLiteral("JSInterface")));
    }

    // The page's script reaches the three callbacks under "JSInterface" and nothing else of the
    // page: no property (url would let it navigate the page anywhere), no signal. The channel has
    // nothing to warn about when the script takes the object: QWebEnginePage's own properties have
    // no notify signal, and its lifecycle signals carry a type the channel cannot pass on. And the
    // page keeps nothing on disk: its profile is off the record.
    void scriptReachesOnlyTheCallbacks()
    {
        GeeTestPage page;
        QCOMPARE(page.profile(), GeeTestPage::Profile());
        QVERIFY(page.profile()->isOffTheRecord());
        const QObject* published = page.webChannel()->registeredObjects().value(QStringLiteral("JSInterface"));
        QVERIFY(published && published != &page);
        const QMetaObject* meta = published->metaObject();
        QStringList reachable;
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i)
            reachable << QString::fromLatin1(meta->method(i).methodSignature());
        QCOMPARE(reachable, QStringList({"gtReady()", "gtCloseWindow()", "gtCallBack(QString,QString,QString)"}));
        QCOMPARE(meta->propertyCount(), QObject::staticMetaObject.propertyCount()); // objectName only

        QString messages;
        {
            MessageCapture capture;
            QVERIFY(LoadReady(page)); // the vendor's script called gtReady through the channel
            messages = MessageCapture::Text();
        }
        for (const char* warning : {"has no notify signal", "qRegisterMetaType"})
            QVERIFY2(!messages.contains(QLatin1String(warning)), qPrintable(messages));
        QSignalSpy result(&page, &GeeTestPage::gtResultSended);
        RunJs(page, QStringLiteral("captchaSim.pass()"));
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 10000);
    }

    void readyPageCarriesTheChallenge()
    {
        // The platform issues a fresh challenge each time: this one is fixed, to be looked for.
        SimApiServer::Script fixed;
        fixed.body =
            R"({"success":1,"gt":"0f1e2d3c4b5a69788796a5b4c3d2e1f0","challenge":"9a8b7c6d5e4f30211203f4e5d6c7b8a9"})";
        api_.script(kChallengePath, fixed);
        GeeTestPage page;
        QSignalSpy ready(&page, &GeeTestPage::gtLoadReady);
        QVERIFY(page.loadGeeTest(false, 320));
        QVERIFY(ready.wait(20000));
        QCOMPARE(ready.count(), 1);

        // The challenge the platform handed out, on the first host, asked for by its own name.
        const std::vector<SimHttpServer::Request> pages = PageRequests();
        QCOMPARE(int(pages.size()), 1);
        QCOMPARE(Text(pages[0].param("gt")), QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0"));
        QCOMPARE(Text(pages[0].param("challenge")), QStringLiteral("9a8b7c6d5e4f30211203f4e5d6c7b8a9"));
        QCOMPARE(Text(pages[0].param("width")), QStringLiteral("320"));
        QCOMPARE(Text(pages[0].header("Host")), vendor_.Host());
        QCOMPARE(page.url().host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(api_.requestsTo(kChallengePath).size(), size_t(1));
    }

    void callBackSignals_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("solved");
        QTest::newRow("\"1\": solved") << "1" << true;
        QTest::newRow("\"0\": failed") << "0" << false;
        QTest::newRow("empty code: failed") << "" << false;
        QTest::newRow("other text: failed") << "success" << false;
    }

    void callBackSignals()
    {
        QFETCH(QString, code);
        QFETCH(bool, solved);
        GeeTestPage page;
        QVERIFY(LoadReady(page));
        QSignalSpy result(&page, &GeeTestPage::gtResultSended);
        QSignalSpy error(&page, &GeeTestPage::gtError);

        const QString text = QStringLiteral("{\"geetest_challenge\":\"c\",\"geetest_validate\":\"v 1\"}");
        RunJs(page, QStringLiteral("captchaSim.callBack(%1, %2, 'message')").arg(JsString(code), JsString(text)));
        // Both signals would be emitted in the same call, so once one has come the other cannot follow.
        QTRY_COMPARE_WITH_TIMEOUT(result.count() + error.count(), 1, 10000);
        QSignalSpy& fired = solved ? result : error;
        QCOMPARE(fired.count(), 1);
        QCOMPARE(fired.at(0).at(0).toString(), text);
    }

    void vendorPageButtons()
    {
        // The simulated vendor page's two buttons, clicked as a person would: passing hands over the
        // challenge with the vendor's proof, which the platform then takes at a captcha login;
        // failing ends in gtError.
        GeeTestPage page;
        QVERIFY(LoadReady(page));
        QSignalSpy result(&page, &GeeTestPage::gtResultSended);
        QSignalSpy error(&page, &GeeTestPage::gtError);
        RunJs(page, QStringLiteral("captchaSim.fail()"));
        QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 10000);
        QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("验证失败"));

        RunJs(page, QStringLiteral("captchaSim.pass()"));
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 10000);
        QCOMPARE(error.count(), 1);
        const QJsonObject proof = QJsonDocument::fromJson(result.at(0).at(0).toString().toUtf8()).object();
        const std::vector<SimHttpServer::Request> pages = PageRequests();
        QCOMPARE(int(pages.size()), 1);
        QCOMPARE(proof.value(QStringLiteral("geetest_challenge")).toString(), Text(pages[0].param("challenge")));
        VelmarBaseDataCenter::token_.clear();
        api_.requireCaptcha(api_.room().account);
        const QJsonObject login =
            VelmarHttpAPI::Http_Login_Geetest(api_.room().account, api_.room().password, proof);
        api_.resetLoginChecks();
        QCOMPARE(login.value(QStringLiteral("code")).toInt(-99), 0);
    }

    // The proof a solved captcha hands over signs a login: the page's traces (debug output on) say
    // what happened with its values masked, and the log holds none of them either.
    void callBackTraceHidesTheProof()
    {
        GeeTestPage page;
        QVERIFY(LoadReady(page));
        QSignalSpy result(&page, &GeeTestPage::gtResultSended);
        QLoggingCategory::setFilterRules(QStringLiteral("velmar.*.debug=true"));
        QString traced;
        {
            MessageCapture capture;
            RunJs(page, QStringLiteral("captchaSim.pass()"));
            QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 10000);
            traced = MessageCapture::Text();
        }
        QLoggingCategory::setFilterRules(QString());

        QVERIFY2(traced.contains(QLatin1String("gtCallBack")), qPrintable(traced));
        QVERIFY2(traced.contains(QLatin1String("****")), qPrintable(traced));
        const QJsonObject proof = QJsonDocument::fromJson(result.at(0).at(0).toString().toUtf8()).object();
        const QString logged = VelmarTest::LogText();
        for (const char* key : {"geetest_challenge", "geetest_validate", "geetest_seccode"}) {
            const QString value = proof.value(QLatin1String(key)).toString();
            QVERIFY2(value.size() >= 32, key);
            QVERIFY2(!traced.contains(value), key);
            QVERIFY2(!logged.contains(value), key);
        }
    }

    void closeWindowDeletesThePage()
    {
        QPointer<GeeTestPage> page = new GeeTestPage;
        QVERIFY(LoadReady(*page));
        page->runJavaScript(QStringLiteral("captchaSim.close()"));
        QTRY_VERIFY_WITH_TIMEOUT(page.isNull(), 10000);
    }

    void firstHostFailingFallsBackToTheFirstAddress()
    {
        UseHosts({closed_[0], vendor_.Host(), closed_[1], closed_[2]});
        GeeTestPage page;
        QSignalSpy ready(&page, &GeeTestPage::gtLoadReady);
        QVERIFY(page.loadGeeTest(false, 280));
        QVERIFY(ready.wait(20000));

        const std::vector<SimHttpServer::Request> pages = PageRequests();
        QCOMPARE(int(pages.size()), 1);
        QCOMPARE(Text(pages[0].header("Host")), CaptchaSettings::MobileStaticHost());
        QCOMPARE(Text(pages[0].param("width")), QStringLiteral("280"));
        QCOMPARE(page.url().authority(), vendor_.Host());
    }

    void everyHostFailingLeavesThePageQuiet()
    {
        UseHosts({closed_[0], closed_[1], closed_[2], ClosedHost()});
        VelmarTest::ClearLog();
        GeeTestPage page;
        QSignalSpy ready(&page, &GeeTestPage::gtLoadReady);
        QSignalSpy error(&page, &GeeTestPage::gtError);
        QVERIFY(page.loadGeeTest(true, 300));
        // Each host tried once, in order, then nothing more.
        QTRY_VERIFY_WITH_TIMEOUT(VelmarTest::LogText().contains(QLatin1String("host 4 of 4 failed")), 20000);
        const QString log = VelmarTest::LogText();
        for (int host = 1; host <= 4; ++host)
            QCOMPARE(log.count(QStringLiteral("GeeTestPage::HandleLoadFinished host %1 of 4 failed").arg(host)), 1);
        QCOMPARE(page.requestedUrl().scheme(), QStringLiteral("https"));
        QCOMPARE(page.requestedUrl().authority(), closed_[0]);
        QCOMPARE(ready.count(), 0);
        QCOMPARE(error.count(), 0);
    }

    // The form for a page in a window: the challenge comes without a wait, the outcome from the
    // event loop; a second call meanwhile is refused, and the page takes one again afterwards.
    void fetchWithoutWaiting_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("challenge: page loads") << "" << true;
        QTest::newRow("no challenge: reported, next call fetches again") << R"({"success":0})" << false;
    }
    void fetchWithoutWaiting()
    {
        QFETCH(QString, answer);
        QFETCH(bool, loaded);
        if (!answer.isEmpty()) {
            SimApiServer::Script failing;
            failing.body = answer.toStdString();
            api_.script(kChallengePath, failing);
        }
        GeeTestPage page;
        QSignalSpy ready(&page, &GeeTestPage::gtLoadReady);
        QList<bool> outcomes;
        QVERIFY(page.fetchGeeTest(false, 300, [&outcomes](bool ok) { outcomes << ok; }));
        QVERIFY(outcomes.isEmpty()); // never from inside the call
        QVERIFY(!page.fetchGeeTest(false, 300, [&outcomes](bool ok) { outcomes << ok; }));
        QVERIFY(!page.loadGeeTest(false, 300));
        QTRY_COMPARE_WITH_TIMEOUT(outcomes, QList<bool>{loaded}, 20000);
        QCOMPARE(api_.requestsTo(kChallengePath).size(), size_t(1));
        if (loaded) {
            QVERIFY(ready.count() > 0 || ready.wait(20000));
            const std::vector<SimHttpServer::Request> pages = PageRequests();
            QCOMPARE(int(pages.size()), 1);
            QCOMPARE(Text(pages[0].param("width")), QStringLiteral("300"));
        } else {
            QVERIFY(VelmarTest::LogText().contains(QLatin1String("GeeTestPage::loadGeeTest no challenge")));
        }
        api_.clearScripts();
        QVERIFY(page.fetchGeeTest(false, 300, [&outcomes](bool ok) { outcomes << ok; }));
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 20000);
        QCOMPARE(outcomes.last(), true);
    }

    // A page destroyed while its challenge is on the way (its window closed) withdraws the call:
    // nothing of the answer reaches it, and the vendor's page is never asked for.
    void pageDestroyedWhileFetching()
    {
        SimApiServer::Script late;
        late.body =
            R"({"success":1,"gt":"0f1e2d3c4b5a69788796a5b4c3d2e1f0","challenge":"9a8b7c6d5e4f30211203f4e5d6c7b8a9"})";
        late.delayMs = 1000;
        api_.script(kChallengePath, late);
        auto* page = new GeeTestPage;
        bool called = false;
        QVERIFY(page->fetchGeeTest(false, 320, [&called](bool) { called = true; }));
        QTRY_COMPARE_WITH_TIMEOUT(api_.requestsTo(kChallengePath).size(), size_t(1), 20000);
        delete page;

        // A second challenge with the same delay, asked for now: once it is answered, the first
        // one would have been too.
        QObject context;
        bool answered = false;
        VelmarHttpManager::Send(VelmarHttpAPI::Requests::Geetest_Info(), &context,
                                [&answered](const QJsonObject&) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
        QVERIFY(!called);
        QVERIFY(PageRequests().empty());
    }

    // The blocking form runs events while it waits: a page deleted by one of them (its window
    // closed) is not written to when the wait ends.
    void pageDeletedInsideTheBlockingWait()
    {
        SimApiServer::Script late;
        late.body =
            R"({"success":1,"gt":"0f1e2d3c4b5a69788796a5b4c3d2e1f0","challenge":"9a8b7c6d5e4f30211203f4e5d6c7b8a9"})";
        late.delayMs = 500;
        api_.script(kChallengePath, late);
        GeeTestPage* page = new GeeTestPage;
        QPointer<GeeTestPage> watch(page);
        QTimer poll;
        connect(&poll, &QTimer::timeout, &poll, [&] {
            if (api_.requestsTo(kChallengePath).empty())
                return;
            poll.stop();
            delete watch.data();
        });
        poll.start(10);
        QVERIFY(!page->loadGeeTest(false, 320));
        QVERIFY(watch.isNull());
        QVERIFY(PageRequests().empty());
    }

    void secondLoadWhileFetchingIsRefused()
    {
        // The challenge comes late, so the second call arrives from the nested event loop.
        SimApiServer::Script slow;
        slow.body =
            R"({"success":1,"gt":"0f1e2d3c4b5a69788796a5b4c3d2e1f0","challenge":"9a8b7c6d5e4f30211203f4e5d6c7b8a9"})";
        slow.delayMs = 300;
        api_.script(kChallengePath, slow);

        GeeTestPage page;
        int second = -1;
        QTimer::singleShot(0, &page, [&] { second = page.loadGeeTest(false, 320) ? 1 : 0; });
        QVERIFY(page.loadGeeTest(false, 320));
        QCOMPARE(second, 0);
        QCOMPARE(api_.requestsTo(kChallengePath).size(), size_t(1));
        // Once the first call has returned the page takes a new challenge again.
        api_.clearScripts();
        QVERIFY(page.loadGeeTest(false, 320));
    }

    void newChallengeWhilePageLoads()
    {
        // The page of the first challenge is dropped half-way: that is not a failing host.
        VelmarTest::ClearLog();
        vendor_.setPageDelay(std::chrono::milliseconds(500));
        GeeTestPage page;
        QSignalSpy ready(&page, &GeeTestPage::gtLoadReady);
        QVERIFY(page.loadGeeTest(false, 320));
        QTRY_COMPARE_WITH_TIMEOUT(int(PageRequests().size()), 1, 10000);
        vendor_.setPageDelay(std::chrono::milliseconds(0));
        QVERIFY(page.loadGeeTest(false, 320));
        QVERIFY(ready.wait(20000));
        QVERIFY(!VelmarTest::LogText().contains(QLatin1String("GeeTestPage::HandleLoadFinished")));
        QCOMPARE(page.url().authority(), vendor_.Host());
    }

    void failedFetchLetsTheNextCallTry_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("server error") << 500 << "";
        QTest::newRow("success 0") << 200 << R"({"success":0})";
        QTest::newRow("no success member") << 200 << R"({"gt":"a","challenge":"b"})";
        QTest::newRow("not JSON") << 200 << "<html></html>";
    }

    void failedFetchLetsTheNextCallTry()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        SimApiServer::Script failing;
        failing.status = status;
        failing.body = body.toStdString();
        api_.script(kChallengePath, failing);

        GeeTestPage page;
        QVERIFY(!page.loadGeeTest(false, 320));
        QVERIFY(PageRequests().empty());
        QVERIFY(VelmarTest::LogText().contains(QLatin1String("GeeTestPage::loadGeeTest no challenge")));

        api_.clearScripts();
        QSignalSpy ready(&page, &GeeTestPage::gtLoadReady);
        QVERIFY(page.loadGeeTest(false, 320));
        QVERIFY(ready.wait(20000));
        QCOMPARE(api_.requestsTo(kChallengePath).size(), size_t(2));
    }

    void clickedLinkGoesToTheBrowser()
    {
        BrowserStandIn browser;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        GeeTestPage page;
        QVERIFY(LoadReady(page));
        QSignalSpy ready(&page, &GeeTestPage::gtLoadReady);
        QSignalSpy result(&page, &GeeTestPage::gtResultSended);
        const QUrl captcha = page.url();

        RunJs(page, QStringLiteral("captchaSim.clickHelp()"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.opened.size(), 1, 10000);
        QCOMPARE(browser.opened.at(0), QUrl(Text(vendor_.baseUrl()) + QLatin1String(SimCaptchaServer::kHelpPath)));

        // Still the captcha, still talking: the link was not loaded and the fallback did not move on.
        QCOMPARE(RunJs(page, QStringLiteral("location.pathname")).toString(),
                 QString::fromLatin1(SimCaptchaServer::kPagePath));
        RunJs(page, QStringLiteral("captchaSim.callBack('1', 'still here', '')"));
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 10000);
        QCOMPARE(page.url(), captcha);
        QVERIFY(vendor_.requestsTo(SimCaptchaServer::kHelpPath).empty());
        QCOMPARE(int(PageRequests().size()), 1);
        QCOMPARE(ready.count(), 0);
    }

    void otherNavigationLoadsInThePage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("reload") << "reload";
        QTest::newRow("address loaded by the program") << "load";
    }

    void otherNavigationLoadsInThePage()
    {
        QFETCH(QString, how);
        BrowserStandIn browser;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        GeeTestPage page;
        QVERIFY(LoadReady(page));
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        if (how == QLatin1String("reload"))
            page.triggerAction(QWebEnginePage::Reload);
        else
            page.load(QUrl(Text(vendor_.baseUrl()) + QLatin1String(SimCaptchaServer::kHelpPath)));
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        if (how == QLatin1String("reload"))
            QCOMPARE(int(PageRequests().size()), 2);
        else
            QCOMPARE(int(vendor_.requestsTo(SimCaptchaServer::kHelpPath).size()), 1);
        QVERIFY(browser.opened.isEmpty());
    }

    void pageFromAnUnlistedHostIsRefused_data()
    {
        QTest::addColumn<bool>("otherName");
        QTest::newRow("listed port, other host name") << true;
        QTest::newRow("listed address, other port") << false;
    }

    void pageFromAnUnlistedHostIsRefused()
    {
        QFETCH(bool, otherName);
        SimCaptchaServer other;
        QVERIFY(other.start());
        const QString authority =
            otherName ? QStringLiteral("localhost:%1").arg(QUrl(Text(vendor_.baseUrl())).port()) : other.Host();
        VelmarTest::ClearLog();

        GeeTestPage page;
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(QStringLiteral("http://%1%2").arg(authority, QLatin1String(SimCaptchaServer::kPagePath))));
        QVERIFY(finished.count() > 0 || finished.wait(20000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(vendor_.requests().empty());
        QVERIFY(other.requests().empty());
        QVERIFY(VelmarTest::LogText().contains(
            QLatin1String("GeeTestPage::acceptNavigationRequest refused a page from http://") + authority));
    }


    // A frame of the captcha page is held to the configured hosts as the page is; documents the page
    // makes itself stay possible. A refused frame is logged (that line is the marker waited for).
    void subFrameNavigation_data()
    {
        QTest::addColumn<QString>("how");     // "src": addFrame(frame), "srcdoc": addSrcdocFrame(frame)
        QTest::addColumn<QString>("frame");   // %1: listed2_'s base URL, %2: unlisted_'s
        QTest::addColumn<QString>("refused"); // the logged origin; empty: the frame loads and reports
        QTest::newRow("configured host of another origin: loaded") << "src" << "%1/inner.html" << "";
        QTest::newRow("unlisted host: refused") << "src" << "%2/inner.html" << "%2";
        QTest::newRow("data: URL: refused")
            << "src" << "data:text/html,<script>parent.postMessage(\"data\", \"*\")</script>" << "data:";
        QTest::newRow("about:srcdoc of the page: loaded")
            << "srcdoc" << "<script>parent.postMessage(\"srcdoc\", \"*\")</script>" << "";
    }

    void subFrameNavigation()
    {
        QFETCH(QString, how);
        QFETCH(QString, frame);
        QFETCH(QString, refused);
        auto fill = [this](QString text) {
            return text.replace(QLatin1String("%1"), listed2_.Url("")).replace(QLatin1String("%2"), unlisted_.Url(""));
        };
        UseFrameHosts();
        VelmarTest::ClearLog();
        GeeTestPage page;
        QVERIFY(LoadOuter(page));

        const QString call = how == QLatin1String("src") ? QStringLiteral("addFrame") : QStringLiteral("addSrcdocFrame");
        QCOMPARE(RunJs(page, QStringLiteral("%1('%2')").arg(call, fill(frame))), QVariant(true));
        if (refused.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(page.title(), QStringLiteral("reports 1"), 20000);
            QVERIFY(!VelmarTest::LogText().contains(QLatin1String("refused")));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(VelmarTest::LogText().contains(
                                         QLatin1String("GeeTestPage::acceptNavigationRequest refused a sub-frame from ")
                                         + fill(refused)),
                                     20000);
            QCOMPARE(unlisted_.RequestsTo("/inner.html"), 0);
            QCOMPARE(page.title(), QStringLiteral("reports 0"));
        }
        QCOMPARE(page.url(), QUrl(listed_.Url("/outer.html")));
    }

    // The page's web channel (qt.webChannelTransport) is there in the main frame only: a frame of
    // another origin, even a configured one, finds none and cannot take its parent's. The main-frame
    // row shows the probe finds a channel that is there.
    void channelReach_data()
    {
        QTest::addColumn<bool>("mainFrame");
        QTest::newRow("main frame: reaches JSInterface") << true;
        QTest::newRow("sub-frame of another origin: no channel") << false;
    }

    void channelReach()
    {
        QFETCH(bool, mainFrame);
        UseFrameHosts();
        GeeTestPage page;
        QSignalSpy result(&page, &GeeTestPage::gtResultSended);
        if (mainFrame) {
            page.load(QUrl(listed2_.Url("/inner.html")));
            QVERIFY(result.wait(20000));
            QCOMPARE(result.at(0).at(0).toString(), QStringLiteral("from a sub-frame"));
            return;
        }
        QVERIFY(LoadOuter(page));
        RunJs(page, QStringLiteral("addFrame('%1')").arg(listed2_.Url("/inner.html")));
        QTRY_COMPARE_WITH_TIMEOUT(page.title(), QStringLiteral("reports 1"), 20000);
        QCOMPARE(RunJs(page, QStringLiteral("reports[0]")).toString(),
                 QStringLiteral("inner {\"where\":\"%1\",\"transport\":false,\"parentTransport\":\"denied\"}")
                     .arg(listed2_.Url("")));
        QCOMPARE(result.count(), 0);
    }

    // A link clicked in a frame is never handed to the system's browser: it is a navigation of that
    // frame, loaded from a configured host and refused elsewhere.
    void linkClickedInSubFrame_data()
    {
        QTest::addColumn<bool>("listedTarget");
        QTest::newRow("link to a configured host: followed in the frame") << true;
        QTest::newRow("link to an unlisted host: refused") << false;
    }

    void linkClickedInSubFrame()
    {
        QFETCH(bool, listedTarget);
        BrowserStandIn browser;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        UseFrameHosts();
        VelmarTest::ClearLog();
        GeeTestPage page;
        QVERIFY(LoadOuter(page));
        const QString target = (listedTarget ? listed2_ : unlisted_).Url("/target.html");
        const QString frame = listed2_.Url("/inner.html?link=") + QString::fromLatin1(QUrl::toPercentEncoding(target));
        RunJs(page, QStringLiteral("addFrame('%1')").arg(frame));
        QTRY_COMPARE_WITH_TIMEOUT(page.title(), QStringLiteral("reports 1"), 20000);

        QCOMPARE(RunJs(page, QStringLiteral("sendToFrames('click')")), QVariant(1));
        if (listedTarget) {
            QTRY_COMPARE_WITH_TIMEOUT(page.title(), QStringLiteral("reports 2"), 20000);
            QCOMPARE(RunJs(page, QStringLiteral("reports[1]")).toString(), QStringLiteral("target"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(VelmarTest::LogText().contains(
                                         QLatin1String("GeeTestPage::acceptNavigationRequest refused a sub-frame from ")
                                         + unlisted_.Url("")),
                                     20000);
            QCOMPARE(unlisted_.RequestsTo("/target.html"), 0);
        }
        QVERIFY(browser.opened.isEmpty());
        QCOMPARE(page.url(), QUrl(listed_.Url("/outer.html")));
    }


    void javaScriptConfirmIsAnsweredYes()
    {
        GeeTestPage page;
        QVERIFY(LoadReady(page));
        QCOMPARE(RunJs(page, QStringLiteral("confirm('继续?')")), QVariant(true));
    }
};

int main(int argc, char** argv)
{
    // Qt WebEngine shares its OpenGL context with the application's; this must be said before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    GeeTestPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_geetestpage.moc"
