/*
 * Drives the phone-mirroring wizard: ShowPage switches among the four panels and the two tabs of
 * each phone panel, and the QR pages show the receiver's address and poll the receiver once a
 * second until a phone connects. The constructor starts the receiver at state 1 or below and
 * otherwise opens the page stored in the feed's user data, or the casting page above state 6. A
 * connection found by CheckConnection stores the page in the user data and finishes with 0; the
 * receiver's ThreadStop finishes with 1. Link clicks open the platform's pages or the AirPlay
 * program and count usage events.
 */
#include "UI_MirrorSetting.h"

#include "DataStatis.h"
#include "HostPaths.h"
#include "MirrorFeed.h"
#include "PhonecastKeys.h"
#include "QWarningWidget.h"
#include "QrCodeImage.h"
#include "RtmpHandler.h"
#include "VelmarApiSettings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVariant>

namespace {

void ShowWarning(const QString& text)
{
    // Every warning of the wizard goes through here with the same display time and size.
    QWarningWidget::showText(text, 2000, QWarningWidget::currentCenter, 300, 600);
}

// Receiver states the wizard compares against: 5 is the first at which the address is drawn as a
// QR code, 6 the first at which a phone counts as connected.
constexpr int kListening = 5;
constexpr int kConnected = 6;
constexpr int kPageCasting = 5;
constexpr int kConnectionCheckMs = 1000;
/// While the receiver is still starting (states 2-4) the QR code is tried again this often, this
/// many times, before the start is reported as failed.
constexpr int kQrRetryMs = 100;
constexpr int kQrRetries = 50;

} // namespace

UI_MirrorSetting::UI_MirrorSetting(XElement* element, bool creating, MirrorFeed* feed, QWidget* parent)
    : PluginSettingDialog(element, QStringLiteral("手机直播"), QSize(400, 476), DataElement::kUnused, parent,
                          StyleSheet())
    , creating_(creating)
    , feed_(feed ? feed : HandlerFeed())
{
    Q_INIT_RESOURCE(phonecast);
    setObjectName(QStringLiteral("win_mobilescreen_setting"));
    connect_timer_.setSingleShot(true);
    BuildLayout();
    ConnectControls();

    // Page starts at 0 with only the first panel visible, so ShowPage(0) from the user data
    // changes nothing and any other stored page replaces it.
    panel_1_->show();
    panel_android_->hide();
    panel_ios_->hide();
    panel_2_->hide();
    setProperty("page", 0);

    // The user data is the page last stored by CheckConnection or HandleNext, so the wizard
    // reopens on that phone's QR page and starts waiting again.
    const int state = feed_->GetCurrState();
    if (state <= 1) {
        feed_->StartServer();
        ShowPage(feed_->GetUserData());
    } else if (state > kConnected) {
        ShowPage(kPageCasting);
    } else {
        ShowPage(feed_->GetUserData());
    }
}

UI_MirrorSetting::~UI_MirrorSetting()
{
    // The feed outlives the dialog, so its connections to this dialog are cut here and no
    // ThreadStop reaches a dialog being destroyed.
    StopWaiting();
    disconnect(feed_, nullptr, this, nullptr);
}

QUrl UI_MirrorSetting::WebLink(const char* path)
{
    // Trailing slashes are chopped so the path's own leading slash joins with exactly one: a base
    // "B//" becomes "B", giving "B/download/tools/android".
    QString base = VelmarApiSettings::BaseUrl();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QString::fromLatin1(path));
}

int UI_MirrorSetting::Page() const
{
    return property("page").toInt();
}

void UI_MirrorSetting::ConnectControls()
{
    using namespace PhonecastKeys;
    // Buttons and links are found by object name among the built panels, so these names must match
    // the ones the panels were built with.
    auto button = [this](const char* name) { return findChild<QPushButton*>(QString::fromLatin1(name)); };
    auto link = [this](const char* name) { return findChild<QLabel*>(QString::fromLatin1(name)); };

    connect(android_radio_, &QRadioButton::clicked, this, []() { AddStatistic(kStatAndroidRadio); });
    connect(apple_radio_, &QRadioButton::clicked, this, []() { AddStatistic(kStatAppleRadio); });
    // Next goes to the QR page of the checked phone type; with neither type checked it does
    // nothing.
    connect(button("panel_1_next_btn"), &QPushButton::clicked, this, [this]() {
        if (android_radio_->isChecked())
            ShowPage(1);
        else if (apple_radio_->isChecked())
            ShowPage(3);
    });
    connect(android_tab1_, &QRadioButton::clicked, this, [this]() { ShowPage(1); });
    connect(android_tab2_, &QRadioButton::clicked, this, [this]() {
        AddStatistic(kStatAndroidTab2);
        ShowPage(2);
    });
    connect(ios_tab1_, &QRadioButton::clicked, this, [this]() { ShowPage(3); });
    connect(ios_tab2_, &QRadioButton::clicked, this, [this]() {
        AddStatistic(kStatIosTab2);
        ShowPage(4);
    });
    // Back stops the waiting before returning to page 0, so no pending check can finish the wizard
    // from the first page.
    for (const char* name : {"panel_android_before_btn", "panel_ios_before_btn"}) {
        connect(button(name), &QPushButton::clicked, this, [this]() {
            StopWaiting();
            ShowPage(0);
        });
    }
    connect(button("panel_android_next_btn"), &QPushButton::clicked, this, [this]() { HandleNext(false); });
    connect(button("panel_ios_next_btn"), &QPushButton::clicked, this, [this]() { HandleNext(true); });

    connect(link("panel_1_open_help_label"), &QLabel::linkActivated, this, [](const QString& url) {
        AddStatistic(kStatHelp);
        OpenLink(QUrl(url));
    });
    connect(link("panel_android_open_help_label"), &QLabel::linkActivated, this,
        [](const QString& url) { OpenLink(QUrl(url)); });
    connect(link("panel_android_download_app_label"), &QLabel::linkActivated, this, [](const QString& url) {
        AddStatistic(kStatAndroidDownload);
        OpenLink(QUrl(url));
    });
    connect(link("panel_ios_download_app_label"), &QLabel::linkActivated, this, [](const QString& url) {
        AddStatistic(kStatIosDownload);
        OpenLink(QUrl(url));
    });
    // Each step's link ignores the URL it carries and opens the AirPlay program instead.
    for (int step = 1; step <= 3; ++step) {
        connect(link(QStringLiteral("panel_ios_airplay_%1_link").arg(step).toLatin1().constData()), &QLabel::linkActivated,
            this, [](const QString&) {
                AddStatistic(kStatAirPlayStep);
                // A program beside the host's own files, found through the host's paths.
                OpenLink(QUrl::fromLocalFile(QFileInfo(HostPaths::Data(QString::fromLatin1(kAirPlayProgram))).absoluteFilePath()));
            });
    }
    // Steps 1 and 2 have a next button and steps 2 and 3 a back button, each showing the
    // neighbouring step.
    for (int step = 1; step <= 2; ++step) {
        connect(button(QStringLiteral("panel_ios_airplay_%1_next").arg(step).toLatin1().constData()),
            &QPushButton::clicked, this, [this, step]() { ShowAirPlayStep(step + 1); });
    }
    for (int step = 2; step <= 3; ++step) {
        connect(button(QStringLiteral("panel_ios_airplay_%1_front").arg(step).toLatin1().constData()),
            &QPushButton::clicked, this, [this, step]() { ShowAirPlayStep(step - 1); });
    }
    // The stop button only stops the receiver; the dialog closes when ThreadStop then arrives,
    // with 1.
    connect(button("panel_2_stop_btn"), &QPushButton::clicked, this, [this]() { feed_->Stop(); });
    connect(feed_, &MirrorFeed::ThreadStop, this, [this]() { done(1); });
    // Both the timer and direct calls reach CheckConnection, which tells them apart by sender().
    connect(&connect_timer_, &QTimer::timeout, this, &UI_MirrorSetting::CheckConnection);
}

void UI_MirrorSetting::ShowPage(int page)
{
    // The current page and pages outside 0 to 5 are ignored, so clicking the tab already shown
    // neither redraws the QR code nor resets its retries.
    if (page == Page() || page < 0 || page > kPageCasting)
        return;
    panel_1_->setVisible(page == 0);
    panel_android_->setVisible(page == 1 || page == 2);
    panel_ios_->setVisible(page == 3 || page == 4);
    panel_2_->setVisible(page == kPageCasting);
    // Each phone page checks its tab, picks its stack page and checks the matching phone-type
    // radio, so page 0 shows the last phone type when the user goes back.
    switch (page) {
    case 1:
        android_tab1_->setChecked(true);
        android_stack_->setCurrentIndex(0);
        android_radio_->setChecked(true);
        break;
    case 2:
        android_tab2_->setChecked(true);
        android_stack_->setCurrentIndex(1);
        android_radio_->setChecked(true);
        break;
    case 3:
        ios_tab1_->setChecked(true);
        ios_stack_->setCurrentIndex(0);
        apple_radio_->setChecked(true);
        break;
    case 4:
        ios_tab2_->setChecked(true);
        ios_stack_->setCurrentIndex(1);
        ShowAirPlayStep(1);
        apple_radio_->setChecked(true);
        break;
    default:
        break;
    }
    // The QR pages reset the retry budget and begin waiting; the second tabs stop it, so only a
    // shown QR code picks up a connection. Pages 0 and 5 leave the waiting as it was.
    if (page == 1 || page == 3) {
        qr_retries_left_ = kQrRetries;
        ShowQrCode(page);
        StartWaiting();
    } else if (page == 2 || page == 4) {
        StopWaiting();
    }
    setProperty("page", page);
}

void UI_MirrorSetting::ShowQrCode(int page)
{
    QLabel* label = page == 1 ? android_qr_ : ios_qr_;
    label->clear();
    const int state = feed_->GetCurrState();
    const QString url = feed_->GetServerUrl();
    // The image is scaled to the label without smoothing, so the modules keep hard edges.
    if (state >= kListening && !url.isEmpty()) {
        const QImage code = MakeQrCodeImage(url.toUtf8());
        if (!code.isNull())
            label->setPixmap(QPixmap::fromImage(code.scaled(label->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    } else if (state >= 2 && state < kListening && qr_retries_left_-- > 0) {
        // Still starting: the address comes once the receiver listens.
        QTimer::singleShot(kQrRetryMs, this, [this, page]() {
            // A retry draws only while the same page is still shown; 50 retries 100 ms apart give
            // the receiver about five seconds to listen.
            if (Page() == page)
                ShowQrCode(page);
        });
        return;
    } else {
        // Reached below state 2, when the receiver listens without an address, or once the retries
        // are used up.
        ShowWarning(QStringLiteral("手机录屏启动失败，请重启主播工具再试！"));
    }
    // Only at exactly state 5 is the phone type recorded and a check started; at state 6 or above
    // the code is drawn but nothing here finishes the wizard.
    if (state == kListening) {
        phone_type_ = page == 1 ? QStringLiteral("Android") : QStringLiteral("iOS");
        CheckConnection();
    }
}

void UI_MirrorSetting::StartWaiting()
{
    waiting_ = true;
}

void UI_MirrorSetting::StopWaiting()
{
    waiting_ = false;
    connect_timer_.stop();
}

void UI_MirrorSetting::CheckConnection()
{
    // A timer tick that comes after StopWaiting is ignored; a call from elsewhere always checks.
    if (!waiting_ && sender() == &connect_timer_)
        return;
    // The timer is single-shot, so each pass below state 6 schedules the next one a second later.
    if (feed_->GetCurrState() < kConnected) {
        connect_timer_.start(kConnectionCheckMs);
        return;
    }
    // The phone type fills client_ver_ only when nothing set it before, and may itself still be
    // empty.
    if (RtmpData::client_ver_.isEmpty())
        RtmpData::client_ver_ = phone_type_;
    // Storing the page lets a later wizard reopen this phone's QR page.
    feed_->SetUserData(Page());
    creating_ = false;
    StopWaiting();
    done(0);
}

void UI_MirrorSetting::HandleNext(bool ios)
{
    QRadioButton* secondTab = ios ? ios_tab2_ : android_tab2_;
    // On the second tab Next only stops waiting and shows a hint.
    if (secondTab->isChecked()) {
        StopWaiting();
        ShowWarning(ios ? QStringLiteral("请打开AirPlay进行投屏连接") : QStringLiteral("没有更多了"));
        return;
    }
    // Above state 5 a phone already casts: that phone's QR page is stored for the next wizard and
    // the dialog is accepted; otherwise only a hint shows.
    if (feed_->GetCurrState() > kListening) {
        ShowWarning(QStringLiteral("正在投屏中"));
        StopWaiting();
        feed_->SetUserData(ios ? 3 : 1);
        accept();
    } else {
        ShowWarning(QStringLiteral("请使用APPVelmar主播工具扫码连接"));
    }
}

void UI_MirrorSetting::ShowAirPlayStep(int step)
{
    // Exactly one of the three step widgets stays visible; a step outside 1 to 3 hides all of
    // them.
    for (int i = 1; i <= 3; ++i)
        airplay_steps_[i - 1]->setVisible(i == step);
}

void UI_MirrorSetting::AddStatistic(int n)
{
    // The statistics singleton is made on first use; events are added only while its user data
    // under kStatAllowedFlag is nonzero.
    DataStatis* statis = Singleton<DataStatis>::Instance(true);
    if (statis->GetUserData(PhonecastKeys::kStatAllowedFlag) != 0)
        statis->Add(n);
}

void UI_MirrorSetting::OpenLink(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}
