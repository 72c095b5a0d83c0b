// The phone-mirroring wizard on a receiver the test controls: which control leads to which page,
// the first page chosen at opening, the names and texts, the QR code read back with zbar, the wait
// for the phone, links, usage events (sent to the simulated platform) and screenshots.
#include "FakeMirrorFeed.h"
#include "HostPaths.h"
#include "OverlayTestSupport.h"
#include "PhonecastKeys.h"
#include "QWarningWidget.h"
#include "QrCodeReader.h"
#include "UI_MirrorSetting.h"

#include "DataStatis.h"
#include "SimApiServer.h"
#include "SimPlatform.h"
#include "VelmarApiSettings.h"
#include "VelmarRegedits.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocumentFragment>
#include <QtTest>

#include <functional>
#include <memory>

using Action = std::function<void(UI_MirrorSetting&)>;
// Registers the std::function action type with the meta-type system, so QTest::addColumn<Action>
// and QFETCH can carry a step to run on the dialog as a column of a data row.
Q_DECLARE_METATYPE(Action)

namespace {

// Looks a widget up by object name anywhere below the dialog, since findChild searches recursively
// by default; it returns null when nothing matches, and each caller checks that with QVERIFY2 so
// the failure message names the missing control.
template <typename T>
T* Child(QWidget& dialog, const char* name)
{
    return dialog.findChild<T*>(QString::fromLatin1(name));
}

// Builds a step that clicks the named button. Only the pointer is captured, so the name must
// outlive the action; every caller passes a string literal. A missing button records a failure and
// returns from this lambda only.
Action Click(const char* name)
{
    return [name](UI_MirrorSetting& d) {
        auto* button = Child<QAbstractButton>(d, name);
        QVERIFY2(button, name);
        button->click();
    };
}

// Runs two steps in order on the same dialog. The navigation rows use it to check a phone type
// first and then press next, because next depends on that choice.
Action Then(Action a, Action b)
{
    return [a, b](UI_MirrorSetting& d) {
        a(d);
        b(d);
    };
}

// Acts as if the label's first link had been clicked. It cuts out the text between href=" and the
// following quote: for <a href="x?p=1&amp;q=2"> it takes x?p=1&amp;q=2. fromHtml then turns &amp;
// back into &, as Qt would before emitting linkActivated.
Action Link(const char* name)
{
    return [name](UI_MirrorSetting& d) {
        auto* label = Child<QLabel>(d, name);
        QVERIFY2(label, name);
        const int start = label->text().indexOf(QLatin1String("href=\"")) + 6;
        const QString href = label->text().mid(start, label->text().indexOf(QLatin1Char('"'), start) - start);
        emit label->linkActivated(QTextDocumentFragment::fromHtml(href).toPlainText());
    };
}

// Base address written into the tool's settings in initTestCase; every link expected in links_data
// is built on it.
const char kWebSite[] = "https://web.velmar.test/";

/// Warnings of an earlier case are still fading out; each case starts without any.
void DropWarnings()
{
    // topLevelWidgets returns a copy of the list, so deleting widgets inside the loop does not
    // disturb the iteration.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QWarningWidget*>(w))
            delete w;
    }
}

} // namespace

// Each case builds the dialog as a local on a fresh FakeMirrorFeed. init sets the feed to state 5,
// so a dialog opened without further setup does not call StartServer.
class tst_MirrorSetting : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeMirrorFeed> feed_;
    // Started lazily by the first usageEvents row and kept for the later rows; it is released only
    // in cleanupTestCase.
    std::unique_ptr<OverlayTest::PlatformRig> platform_;
    // One element is shared by every dialog of every case; no case resets it.
    XElement element_{L"手机投屏插件"};
    // URLs that the dialog opened through QDesktopServices, as recorded by HandleUrl.
    QList<QUrl> opened_;

public slots:
    // Must stay a slot with this exact signature: setUrlHandler calls it by the name "HandleUrl"
    // with the QUrl being opened.
    void HandleUrl(const QUrl& url) { opened_ << url; }

private slots:
    // The base address is stored before any dialog is built, because the dialog's links are
    // derived from it. Routing http, https and file URLs to this object means no browser or
    // program starts, and links can compare the URL that was recorded.
    void initTestCase()
    {
        OverlayTest::InitEnvironment();
        VelmarRegedits(QString::fromLatin1(VelmarRegedits::kToolName))
            .setValue(QString::fromLatin1(VelmarApiSettings::kBaseUrlKey), QString::fromLatin1(kWebSite));
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "HandleUrl");
    }

    // Removes the handlers that initTestCase registered, then shuts down the simulated platform if
    // usageEvents started it.
    void cleanupTestCase()
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        platform_.reset();
    }

    // A new feed per case keeps the starts, stops and stateReads counters at zero. client_ver_ is
    // cleared because aConnectingPhoneFinishesTheWizard checks that the dialog set it.
    void init()
    {
        feed_ = std::make_unique<FakeMirrorFeed>();
        feed_->state = 5;
        opened_.clear();
        RtmpData::client_ver_.clear();
        DropWarnings();
    }

    // Dialogs are locals of the test functions and are destroyed before cleanup runs, so no dialog
    // outlives the feed it was given.
    void cleanup()
    {
        feed_.reset();
    }

    // The row name doubles as the object name that is looked up; the text is the plain text the
    // control must show.
    void namesAndTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        auto row = [](const char* name, const QString& text) { QTest::newRow(name) << QString::fromLatin1(name) << text; };
        row("title_label", QStringLiteral("手机直播"));
        row("panel_1_title_label", QStringLiteral("请选择手机类型"));
        row("android_radio_label", QStringLiteral("仅支持5.0及以上的安卓系统"));
        row("apple_radio_label", QStringLiteral("仅支持9.0及以上iOS系统"));
        row("panel_1_next_btn", QStringLiteral("下一步"));
        row("panel_1_open_help_label", QStringLiteral("《Velmar-手机直播教程》"));
        row("panel_android_tab1_radio", QStringLiteral("工具APP扫码"));
        row("panel_android_tab2_radio", QStringLiteral("第三方投屏"));
        row("panel_ios_tab1_radio", QStringLiteral("工具APP扫码"));
        row("panel_ios_tab2_radio", QStringLiteral("AirPlay连接"));
        row("panel_android_hint_label",
            QStringLiteral("提示：全程保持电脑与手机同局域网下，使用APPVelmar主播工具扫描上方二维码进行连接。"));
        row("panel_android_download_app_label", QStringLiteral("下载APPVelmar主播工具>"));
        row("panel_ios_download_app_label", QStringLiteral("下载APPVelmar主播工具>"));
        row("panel_android_others_label", QStringLiteral("网络上有关于第三方投屏的方法，此处只介绍三种。"));
        row("panel_android_methods_label", QStringLiteral("1. Total control\n2. 360演示功能\n3. 安卓模拟器，如夜神"));
        row("panel_android_open_help_label", QStringLiteral("《Velmar-手机直播教程》"));
        row("panel_2_label", QStringLiteral("投屏连接成功请正常开播吧"));
        row("panel_2_stop_btn", QStringLiteral("停止投屏"));
        row("panel_android_before_btn", QStringLiteral("上一步"));
        row("panel_ios_next_btn", QStringLiteral("下一步"));
    }

    // The window name, size and title are checked again on every row, together with one control's
    // text.
    void namesAndTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        UI_MirrorSetting dialog(&element_, false, feed_.get());
        QCOMPARE(dialog.objectName(), QStringLiteral("win_mobilescreen_setting"));
        QCOMPARE(dialog.size(), QSize(400, 476));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("手机直播"));
        QWidget* widget = dialog.findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        QString shown;
        // Rich-text labels are compared on their plain text, so markup and entities such as &gt;
        // do not count. A widget that is neither a label nor a button yields an empty string.
        if (auto* label = qobject_cast<QLabel*>(widget))
            shown = label->textFormat() == Qt::RichText ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                                        : label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            shown = button->text();
        QCOMPARE(shown, text);
    }

    // Controls that have no text row still have to exist under these object names.
    void everyNamedControlExists()
    {
        UI_MirrorSetting dialog(&element_, false, feed_.get());
        const char* const names[] = {"close_btn", "panel_1", "android_radio", "apple_radio", "panel_android",
            "android_qrshow_label", "panel_ios", "ios_qrshow_label", "panel_ios_airplay_1", "panel_ios_airplay_2",
            "panel_ios_airplay_3", "panel_2", "panel_android_next_btn", "panel_ios_before_btn",
            "panel_ios_airplay_1_next", "panel_ios_airplay_2_next", "panel_ios_airplay_2_front",
            "panel_ios_airplay_3_front", "panel_ios_airplay_1_link", "panel_ios_airplay_2_link",
            "panel_ios_airplay_3_link"};
        for (const char* name : names)
            QVERIFY2(Child<QWidget>(dialog, name), name);
        for (int step = 1; step <= 3; ++step) {
            // The temporary QByteArray lives until the end of the full expression, so constData
            // stays valid for the lookup.
            auto* link = Child<QLabel>(dialog, QStringLiteral("panel_ios_airplay_%1_link").arg(step).toLatin1().constData());
            // The raw label text is checked, so the closing sign appears escaped here, as &gt;.
            QVERIFY(link->text().endsWith(QStringLiteral("打开Airplay&gt;</a>")));
        }
    }

    // The receiver states used by these rows are 0 (not started), 5 (listening), 6 (phone
    // connected) and 7 (casting). Pages 1 and 2 are the Android tabs, 3 and 4 the iOS tabs, and 5
    // is the casting panel.
    void navigation_data()
    {
        QTest::addColumn<int>("state");    // receiver state at opening
        QTest::addColumn<int>("remembered"); // GetUserData at opening
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("warning");
        // An empty warning means the row checks for no warning text.
        const QString none;
        auto nothing = Action([](UI_MirrorSetting&) {});
        QTest::newRow("opens on page 0") << 5 << 0 << nothing << 0 << "panel_1" << none;
        QTest::newRow("opens on the remembered page") << 5 << 3 << nothing << 3 << "panel_ios" << none;
        QTest::newRow("not started: starts, remembered page") << 0 << 1 << nothing << 1 << "panel_android" << none;
        QTest::newRow("casting: page 5 at once") << 7 << 1 << nothing << 5 << "panel_2" << none;
        QTest::newRow("connected, not casting: remembered page") << 6 << 3 << nothing << 3 << "panel_ios" << none;
        QTest::newRow("android, next") << 5 << 0 << Then(Click("android_radio"), Click("panel_1_next_btn")) << 1
                                       << "panel_android" << none;
        QTest::newRow("apple, next") << 5 << 0 << Then(Click("apple_radio"), Click("panel_1_next_btn")) << 3
                                     << "panel_ios" << none;
        QTest::newRow("next without a choice") << 5 << 0 << Click("panel_1_next_btn") << 0 << "panel_1" << none;
        QTest::newRow("android second tab") << 5 << 1 << Click("panel_android_tab2_radio") << 2 << "panel_android"
                                            << none;
        QTest::newRow("android first tab") << 5 << 2 << Click("panel_android_tab1_radio") << 1 << "panel_android"
                                           << none;
        QTest::newRow("ios second tab") << 5 << 3 << Click("panel_ios_tab2_radio") << 4 << "panel_ios" << none;
        QTest::newRow("ios first tab") << 5 << 4 << Click("panel_ios_tab1_radio") << 3 << "panel_ios" << none;
        QTest::newRow("android before") << 5 << 1 << Click("panel_android_before_btn") << 0 << "panel_1" << none;
        QTest::newRow("ios before") << 5 << 4 << Click("panel_ios_before_btn") << 0 << "panel_1" << none;
        // On the second tab, next stays on the same page and only warns. On page 1 it warns too,
        // because the feed is listening (state 5) and no phone has connected.
        QTest::newRow("android next, second tab") << 5 << 2 << Click("panel_android_next_btn") << 2
                                                  << "panel_android" << QStringLiteral("没有更多了");
        QTest::newRow("ios next, second tab") << 5 << 4 << Click("panel_ios_next_btn") << 4 << "panel_ios"
                                              << QStringLiteral("请打开AirPlay进行投屏连接");
        QTest::newRow("android next, no phone yet") << 5 << 1 << Click("panel_android_next_btn") << 1
                                                    << "panel_android" << QStringLiteral("请使用APPVelmar主播工具扫码连接");
    }

    // Opens the dialog in the row's receiver state, with the row's page remembered in the feed,
    // runs the action, and checks the page, panel, radio buttons, warning and waiting flag that
    // result.
    void navigation()
    {
        QFETCH(int, state);
        QFETCH(int, remembered);
        QFETCH(Action, action);
        QFETCH(int, page);
        QFETCH(QString, panel);
        QFETCH(QString, warning);
        feed_->state = state;
        feed_->userData = remembered;
        UI_MirrorSetting dialog(&element_, false, feed_.get());
        dialog.show();
        // StartServer is expected only when the receiver is not running: a row with state 0
        // expects one start, and every row with state 5, 6 or 7 expects none.
        QCOMPARE(feed_->starts, state <= 1 ? 1 : 0);
        action(dialog);
        QCOMPARE(dialog.Page(), page);
        QCOMPARE(dialog.property("page").toInt(), page);
        // Exactly one of the four panels may be visible. isVisible is only meaningful because the
        // dialog was shown.
        for (const char* name : {"panel_1", "panel_android", "panel_ios", "panel_2"})
            QCOMPARE(Child<QWidget>(dialog, name)->isVisible(), panel == QLatin1String(name));
        const bool android = page == 1 || page == 2, ios = page == 3 || page == 4;
        if (android || ios)
            QCOMPARE(Child<QRadioButton>(dialog, android ? "android_radio" : "apple_radio")->isChecked(), true);
        if (page == 1 || page == 2)
            QVERIFY(Child<QRadioButton>(dialog, page == 1 ? "panel_android_tab1_radio" : "panel_android_tab2_radio")
                        ->isChecked());
        if (page == 3 || page == 4)
            QVERIFY(Child<QRadioButton>(dialog, page == 3 ? "panel_ios_tab1_radio" : "panel_ios_tab2_radio")->isChecked());
        if (!warning.isEmpty())
            QVERIFY2(OverlayTest::WarningTexts().contains(warning), qPrintable(OverlayTest::WarningTexts().join('|')));
        QVERIFY(dialog.isVisible());
        // Waiting for a phone holds only on the two QR pages, 1 and 3.
        QCOMPARE(dialog.Waiting(), page == 1 || page == 3);
    }

    // One row per platform: the page opened on and the next button pressed there.
    void nextWhileCastingAcceptsAndRemembersThePanel_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("next");
        QTest::newRow("android") << 1 << "panel_android_next_btn";
        QTest::newRow("ios") << 3 << "panel_ios_next_btn";
    }

    // A phone connects after the dialog has opened: state goes to 6. Pressing next then closes the
    // dialog with result 0, keeps the remembered page unchanged and warns that casting is in
    // progress.
    void nextWhileCastingAcceptsAndRemembersThePanel()
    {
        QFETCH(int, page);
        QFETCH(QString, next);
        feed_->userData = page;
        UI_MirrorSetting dialog(&element_, true, feed_.get());
        dialog.show();
        feed_->state = 6;
        dialog.findChild<QPushButton*>(next)->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(feed_->userData, page);
        QVERIFY(OverlayTest::WarningTexts().contains(QStringLiteral("正在投屏中")));
    }

    // Page 4 shows the three AirPlay steps one at a time. The front buttons go back one step each,
    // and leaving the tab and returning to it starts over at step 1.
    void airPlayStepsMoveBackAndForth()
    {
        feed_->userData = 4;
        UI_MirrorSetting dialog(&element_, false, feed_.get());
        dialog.show();
        auto visible = [&dialog]() {
            QList<bool> v;
            for (const char* n : {"panel_ios_airplay_1", "panel_ios_airplay_2", "panel_ios_airplay_3"})
                v << Child<QWidget>(dialog, n)->isVisible();
            return v;
        };
        QCOMPARE(visible(), (QList<bool>{true, false, false}));
        Click("panel_ios_airplay_1_next")(dialog);
        QCOMPARE(visible(), (QList<bool>{false, true, false}));
        Click("panel_ios_airplay_2_next")(dialog);
        QCOMPARE(visible(), (QList<bool>{false, false, true}));
        Click("panel_ios_airplay_3_front")(dialog);
        Click("panel_ios_airplay_2_front")(dialog);
        QCOMPARE(visible(), (QList<bool>{true, false, false}));
        Click("panel_ios_airplay_1_next")(dialog);
        Click("panel_ios_tab1_radio")(dialog);
        Click("panel_ios_tab2_radio")(dialog); // page 4 again starts at step 1
        QCOMPARE(visible(), (QList<bool>{true, false, false}));
    }

    // Each row gives the page to open on, its QR label and the phone type the dialog must report.
    void qrCodeCarriesTheServerAddress_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("phone");
        QTest::newRow("android") << 1 << "android_qrshow_label" << "Android";
        QTest::newRow("ios") << 3 << "ios_qrshow_label" << "iOS";
    }

    // The code is read twice: from the pixmap, and from a grab of the parent widget as it is
    // painted. Both must give GetServerUrl, which for the feed in state 5 is its url.
    void qrCodeCarriesTheServerAddress()
    {
        QFETCH(int, page);
        QFETCH(QString, label);
        QFETCH(QString, phone);
        feed_->userData = page;
        UI_MirrorSetting dialog(&element_, false, feed_.get());
        dialog.show();
        auto* qr = dialog.findChild<QLabel*>(label);
        QVERIFY(qr->pixmap() && !qr->pixmap()->isNull());
        QCOMPARE(qr->pixmap()->size(), qr->size()); // scaled to the label
        QCOMPARE(ReadQrCode(qr->pixmap()->toImage()), feed_->GetServerUrl());
        QCOMPARE(ReadQrCode(qr->parentWidget()->grab().toImage()), feed_->GetServerUrl()); // as shown on screen
        QCOMPARE(dialog.PhoneType(), phone);
    }

    // With the address empty, GetServerUrl returns nothing even in state 5. No QR picture is drawn
    // and the start-failure warning appears.
    void qrCodeWithoutAddressWarns()
    {
        feed_->userData = 1;
        feed_->url.clear();
        UI_MirrorSetting dialog(&element_, false, feed_.get());
        auto* qr = Child<QLabel>(dialog, "android_qrshow_label");
        QVERIFY(!qr->pixmap() || qr->pixmap()->isNull());
        QVERIFY(OverlayTest::WarningTexts().contains(QStringLiteral("手机录屏启动失败，请重启主播工具再试！")));
        QCOMPARE(dialog.PhoneType(), QStringLiteral("Android")); // listening all the same
    }

    // In state 3 the feed returns no address, since GetServerUrl answers only from state 5 on. The
    // dialog has to keep checking and draw the code once the state becomes 5; QTRY keeps the event
    // loop running so its timers can fire.
    void qrCodeWaitsForAStartingReceiver()
    {
        feed_->state = 3; // starting: the address comes once it listens
        feed_->userData = 1;
        UI_MirrorSetting dialog(&element_, false, feed_.get());
        auto* qr = Child<QLabel>(dialog, "android_qrshow_label");
        QVERIFY(!qr->pixmap() || qr->pixmap()->isNull());
        feed_->state = 5;
        QTRY_VERIFY_WITH_TIMEOUT(qr->pixmap() && !qr->pixmap()->isNull(), 3000);
        QCOMPARE(ReadQrCode(qr->pixmap()->toImage()), feed_->GetServerUrl());
        QVERIFY(!OverlayTest::WarningTexts().contains(QStringLiteral("手机录屏启动失败，请重启主播工具再试！")));
    }

    // Waiting is opened on the iOS QR page, so the phone type recorded on connection is iOS.
    void aConnectingPhoneFinishesTheWizard()
    {
        feed_->userData = 3;
        UI_MirrorSetting dialog(&element_, true, feed_.get());
        dialog.show();
        QVERIFY(dialog.Waiting());
        // A check made while the receiver only listens leaves the wizard open and schedules the next.
        const int reads = feed_->stateReads;
        // A rise in stateReads shows that the dialog polled GetCurrState. Since the state was
        // still 5, it must stay open with another check pending.
        QTRY_VERIFY_WITH_TIMEOUT(feed_->stateReads > reads, 5000);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.ConnectionCheckPending());
        // State 6 makes the next check close the wizard with result 0, record the phone type in
        // RtmpData::client_ver_ and leave the remembered page at 3.
        feed_->state = 6;
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 5000);
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(RtmpData::client_ver_, QStringLiteral("iOS"));
        QCOMPARE(feed_->userData, 3);
        QVERIFY(!dialog.Creating());
    }

    // Opening on page 1 starts a connection check at once; going back to page 0 must cancel it.
    void leavingTheQrPageStopsWaiting()
    {
        feed_->userData = 1;
        UI_MirrorSetting dialog(&element_, false, feed_.get());
        dialog.show();
        QVERIFY(dialog.ConnectionCheckPending());
        Click("panel_android_before_btn")(dialog);
        QVERIFY(!dialog.Waiting());
        // No check is left that could find a phone connecting now and finish the wizard.
        QVERIFY(!dialog.ConnectionCheckPending());
    }

    // The fake's Stop emits ThreadStop directly, not queued, so the dialog is already hidden with
    // result 1 when the click returns.
    void stopButtonStopsTheReceiverAndItsEndClosesTheWizard()
    {
        feed_->state = 7;
        UI_MirrorSetting dialog(&element_, false, feed_.get());
        dialog.show();
        QCOMPARE(dialog.Page(), 5);
        Click("panel_2_stop_btn")(dialog);
        QCOMPARE(feed_->stops, 1);
        QVERIFY(!dialog.isVisible()); // ThreadStop
        QCOMPARE(dialog.result(), 1);
    }

    // Closing with the title-bar button finishes the dialog with result 1, the same result as
    // stopping a cast.
    void closeButtonFinishesWithOne()
    {
        UI_MirrorSetting dialog(&element_, false, feed_.get());
        dialog.show();
        Click("close_btn")(dialog);
        QCOMPARE(dialog.result(), 1);
    }

    // The tutorial, app download and AirPlay links. Without a host data folder, AirPlayer.exe is
    // expected in the current directory.
    void links_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QUrl>("url");
        const QString site = QString::fromLatin1(kWebSite);
        QTest::newRow("tutorial") << 0 << "panel_1_open_help_label" << QUrl(site + "help/56.html?p=1");
        QTest::newRow("tutorial, android") << 2 << "panel_android_open_help_label" << QUrl(site + "help/56.html?p=1");
        QTest::newRow("android app") << 1 << "panel_android_download_app_label" << QUrl(site + "download/tools/android");
        QTest::newRow("ios app") << 3 << "panel_ios_download_app_label" << QUrl(site + "download/tools/iosScreen");
        QTest::newRow("airplay") << 4 << "panel_ios_airplay_2_link"
                                 << QUrl::fromLocalFile(QDir::current().absoluteFilePath("AirPlayer.exe"));
    }

    // The dialog is not shown: the links work from the label text alone, and exactly one URL must
    // be opened.
    void links()
    {
        QFETCH(int, page);
        QFETCH(QString, label);
        QFETCH(QUrl, url);
        feed_->userData = page;
        UI_MirrorSetting dialog(&element_, false, feed_.get());
        Link(label.toLatin1().constData())(dialog);
        QCOMPARE(opened_, QList<QUrl>{url});
    }

    // An absolute data folder replaces the current directory in the AirPlayer path.
    void airPlayerIsLookedUpWithTheHostsData()
    {
        // A host that set its data folder (velmar_host, the OBS module) has the program looked for there.
        HostPaths::SetDataFolder(QStringLiteral("/opt/velmar-data"));
        // Resets the data folder when the function returns, including an early return after a
        // failed check, so later cases see the default again.
        const auto unset = qScopeGuard([] { HostPaths::SetDataFolder(QString()); });
        feed_->userData = 4;
        UI_MirrorSetting dialog(&element_, false, feed_.get());
        Link("panel_ios_airplay_2_link")(dialog);
        QCOMPARE(opened_, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/opt/velmar-data/AirPlayer.exe"))});
    }

    // Each row's event number is turned into its key through DataStatis::Key and must be the only
    // key sent after the action.
    void usageEvents_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("event");
        QTest::newRow("android radio") << 0 << Click("android_radio") << 37;
        QTest::newRow("apple radio") << 0 << Click("apple_radio") << 41;
        QTest::newRow("android second tab") << 1 << Click("panel_android_tab2_radio") << 35;
        QTest::newRow("ios second tab") << 3 << Click("panel_ios_tab2_radio") << 39;
        QTest::newRow("tutorial") << 0 << Link("panel_1_open_help_label") << 42;
        QTest::newRow("android app") << 1 << Link("panel_android_download_app_label") << 36;
        QTest::newRow("ios app") << 3 << Link("panel_ios_download_app_label") << 40;
        QTest::newRow("airplay step") << 4 << Link("panel_ios_airplay_1_link") << 38;
    }

    // Each row runs twice on the same pages: with the statistics flag at 0 nothing may be sent,
    // and with it at 1 exactly one key.
    void usageEvents()
    {
        QFETCH(int, page);
        QFETCH(Action, action);
        QFETCH(int, event);
        // The platform is started only once; later rows find platform_ set and reuse it.
        if (!platform_) {
            platform_ = std::make_unique<OverlayTest::PlatformRig>();
            QVERIFY(platform_->Start());
        }
        // Collects the etype parameter of every request to "/"; requests without one give an empty
        // string and are dropped.
        auto sent = [this]() {
            QStringList keys;
            for (const SimApiServer::Request& r : platform_->Platform().Api().requestsTo("/"))
                keys << QString::fromStdString(r.param("etype"));
            keys.removeAll(QString());
            return keys;
        };
        DataStatis* statis = Singleton<DataStatis>::Instance(true);
        feed_->userData = page;
        for (int allowed : {0, 1}) {
            statis->SetUserData(PhonecastKeys::kStatAllowedFlag, allowed);
            // Only the requests sent after this point are compared, so keys from earlier rows and
            // runs do not count.
            const int before = sent().size();
            UI_MirrorSetting dialog(&element_, false, feed_.get());
            dialog.show();
            action(dialog);
            const QStringList keys = sent().mid(before);
            QCOMPARE(keys, allowed ? QStringList{statis->Key(event)} : QStringList());
        }
    }

    // State and page at opening; page 5 needs state 7, because only casting opens the dialog on
    // that panel.
    void screenshots_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("page");
        QTest::newRow("page 0") << 5 << 0;
        QTest::newRow("page 1") << 5 << 1;
        QTest::newRow("page 5") << 7 << 5;
    }

    // Saves each page as a picture for inspection, then checks the size, the title-bar colour and
    // the white page background at fixed pixels.
    void screenshots()
    {
        QFETCH(int, state);
        QFETCH(int, page);
        feed_->state = state;
        feed_->userData = page;
        UI_MirrorSetting dialog(&element_, false, feed_.get());
        dialog.show();
        QCOMPARE(dialog.Page(), page);
        const QImage shot = dialog.grab().toImage();
        QVERIFY(shot.save(OverlayTest::OutputDir() + QStringLiteral("/phonecast_wizard_page%1.png").arg(page)));
        QCOMPARE(shot.size(), QSize(400, 476));
        QCOMPARE(QColor(shot.pixel(4, 20)), QColor(0x2F, 0x3A, 0x48)); // title bar
        QCOMPARE(QColor(shot.pixel(200, 460)), QColor(Qt::white));     // page background
        if (page == 1) {
            // The label's geometry is relative to its parent. Shifting it by the offset of
            // android_qrshow_label_back in the dialog gives the code's rectangle in the shot,
            // which holds when that widget is the label's parent.
            const QRect qr = Child<QLabel>(dialog, "android_qrshow_label")->geometry().translated(
                Child<QWidget>(dialog, "android_qrshow_label_back")->mapTo(&dialog, QPoint(0, 0)));
            QCOMPARE(ReadQrCode(shot.copy(qr)), feed_->GetServerUrl());
        }
        if (page == 5) {
            auto* stop = Child<QPushButton>(dialog, "panel_2_stop_btn");
            const QPoint centre = stop->mapTo(&dialog, stop->rect().center());
            // A point 40 pixels left of the stop button's centre must still have the button's blue
            // fill.
            QCOMPARE(QColor(shot.pixel(centre.x() - 40, centre.y())), QColor(0x3C, 0x96, 0xFF));
        }
    }
};

// Creates the application object and runs the private slots. The moc include is needed because
// this Q_OBJECT class is declared in the .cpp file.
QTEST_MAIN(tst_MirrorSetting)
#include "tst_mirrorsetting.moc"
