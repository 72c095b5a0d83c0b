#include "VelmarDockPanel.h"

#include "DockChatView.h"
#include "DockPlatform.h"
#include "HealthChart.h"
#include "HostLog.h"
#include "LiveSettings.h"
#include "LoginDialog.h"
#include "LoginFlow.h"
#include "SessionWatch.h"
#include "SignInNotice.h"
#include "NetworkCheckDialog.h"
#include "ObsLiveOutput.h"
#include "ProblemInk.h"
#include "ReportOffer.h"
#include "ShowWatch.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuMessage.h"
#include "VelmarDanmuSystem.h"

#include <QDir>
#include <obs.h>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString Name(const QString& nickname)
{
    return QStringLiteral("<span style=\"color:#5fb4f0;\">%1</span>").arg(nickname.toHtmlEscaped());
}

QString ChatStateText(int state)
{
    switch (state) {
    case 1:
        return QStringLiteral("弹幕：连接中…");
    case 2:
        return QStringLiteral("弹幕：已连接，正在登录…");
    case 3:
        return QStringLiteral("弹幕：已连接");
    default:
        return QStringLiteral("弹幕：未连接");
    }
}

QString LiveStateText(LiveSession::State state)
{
    switch (state) {
    case LiveSession::State::Idle:
        return QStringLiteral("未开播");
    case LiveSession::State::Starting:
        return QStringLiteral("正在开播…");
    case LiveSession::State::Connecting:
        return QStringLiteral("正在连接…");
    case LiveSession::State::OnAir:
        return QStringLiteral("直播中");
    case LiveSession::State::Reconnecting:
        return QStringLiteral("重连中…");
    case LiveSession::State::Stopping:
        return QStringLiteral("正在停播…");
    }
    return QString();
}

} // namespace

VelmarDockPanel::VelmarDockPanel(QWidget* parent)
    : VelmarDockPanel(new ObsLiveOutput, parent)
{
}

VelmarDockPanel::VelmarDockPanel(LiveOutput* output, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("velmar_dock_panel"));
    flow_ = new LoginFlow(platform_, this);
    session_watch_ = new SessionWatch(this);
    output_ = output;
    output_->setParent(this);
    live_ = new LiveSession(output_, nullptr, this);
    BuildLayout();
    ConfigurePlatform();

    connect(flow_, &LoginFlow::SignedIn, this, &VelmarDockPanel::HandleSignedIn);
    connect(live_, &LiveSession::StateChanged, this, &VelmarDockPanel::HandleSessionState);
    connect(live_, &LiveSession::Progress, this, &VelmarDockPanel::HandleProgress);
    connect(live_, &LiveSession::Problem, this, &VelmarDockPanel::HandleProblem);
    connect(output_, &LiveOutput::Stopped, this, &VelmarDockPanel::HandleOutputStopped);

    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
    connect(chat, &VelmarDanmuSystem::StatusChange, this, &VelmarDockPanel::HandleChatStatus);
    connect(chat, &VelmarDanmuSystem::ReceiveChatMessage, this, &VelmarDockPanel::HandleChat);
    connect(chat, &VelmarDanmuSystem::ReceiveGiftMessage, this, &VelmarDockPanel::HandleGift);
    connect(chat, &VelmarDanmuSystem::ReceiveUserCountMessage, this, &VelmarDockPanel::HandleUserCount);
    connect(chat, &VelmarDanmuSystem::ReceiveLiveStatusMessage, this, &VelmarDockPanel::HandleLiveStatus);

    ShowAccount();
    HandleChatStatus(chat->GetStatus());
    HandleSessionState(live_->GetState());
}

VelmarDockPanel::~VelmarDockPanel()
{
    // The session before its output, the output before OBS's frontend goes. A session still on stops
    // its output as it goes, whose Stopped comes from inside that Stop: not to this panel, which
    // would take it for the streamer's own stop and end the dying session once more.
    output_->disconnect(this);
    delete live_;
    live_ = nullptr;
    delete output_;
    output_ = nullptr;
}

void VelmarDockPanel::BuildLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    auto* accountRow = new QHBoxLayout;
    account_label_ = new QLabel(this);
    account_label_->setObjectName(QStringLiteral("account_label"));
    account_label_->setWordWrap(true);
    sign_btn_ = new QPushButton(this);
    sign_btn_->setObjectName(QStringLiteral("sign_btn"));
    connect(sign_btn_, &QPushButton::clicked, this, &VelmarDockPanel::HandleSignInOut);
    accountRow->addWidget(account_label_, 1);
    accountRow->addWidget(sign_btn_);
    layout->addLayout(accountRow);
    // An expired token: a line with "重新登录", while the show and the chat go on.
    sign_in_notice_ = new SignInNotice(*session_watch_, *flow_, live_, this);
    layout->addWidget(sign_in_notice_);

    room_label_ = new QLabel(this);
    room_label_->setObjectName(QStringLiteral("room_label"));
    layout->addWidget(room_label_);
    chat_label_ = new QLabel(this);
    chat_label_->setObjectName(QStringLiteral("chat_state_label"));
    layout->addWidget(chat_label_);

    chat_view_ = new DockChatView(this);
    layout->addWidget(chat_view_, 1);

    auto* buttons = new QHBoxLayout;
    network_btn_ = new QPushButton(QStringLiteral("网络检测"), this);
    network_btn_->setObjectName(QStringLiteral("network_check_btn"));
    connect(network_btn_, &QPushButton::clicked, this, &VelmarDockPanel::HandleNetworkCheck);
    live_btn_ = new QPushButton(QStringLiteral("开播"), this);
    live_btn_->setObjectName(QStringLiteral("live_btn"));
    connect(live_btn_, &QPushButton::clicked, this, &VelmarDockPanel::HandleLiveButton);
    buttons->addWidget(network_btn_);
    buttons->addWidget(live_btn_);
    layout->addLayout(buttons);

    status_label_ = new QLabel(this);
    status_label_->setObjectName(QStringLiteral("status_label"));
    status_label_->setWordWrap(true);
    layout->addWidget(status_label_);

    // The show's health from OBS's own output figures (ObsLiveOutput::Stats polls OBS's totals), and
    // the report of a show that ended, kept with the user's data.
    show_watch_ = new ShowWatch(*live_, *output_, this);
    show_watch_->Attach(nullptr);
    show_watch_->SetReportFolder(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                     .filePath(QStringLiteral("velmar-obs/reports")));
    connect(live_, &LiveSession::StateChanged, this, [this](LiveSession::State state) {
        if (state != LiveSession::State::Starting)
            return;
        obs_video_info video; // OBS's frame rate; none without OBS (the dock's tests)
        if (obs_initialized() && obs_get_video_info(&video) && video.fps_den > 0)
            show_watch_->SetTargets(double(video.fps_num) / video.fps_den, 0);
        report_offer_->hide();
    });
    health_chart_ = new HealthChart(this);
    health_chart_->SetModel(&show_watch_->Health());
    layout->addWidget(health_chart_);
    report_offer_ = new ReportOffer(this);
    connect(show_watch_, &ShowWatch::ReportWritten, report_offer_, &ReportOffer::Offer);
    connect(show_watch_, &ShowWatch::ReportFailed, report_offer_, &ReportOffer::Failed);
    layout->addWidget(report_offer_);
}

void VelmarDockPanel::ConfigurePlatform()
{
    QString error;
    if (!DockPlatform::Read(&target_, &error)) {
        HostLogFailure("VelmarDockPanel::ConfigurePlatform %s", qUtf8Printable(error));
        ShowStatus(QStringLiteral("平台文件不可用：") + error, true);
        return;
    }
    if (target_.HasAddresses() && !PlatformSession::Configure(target_, &error)) {
        ShowStatus(error, true);
        return;
    }
    go_live_when_signed_in_ = DockPlatform::GoLive();
    if (go_live_when_signed_in_)
        live_seconds_ = DockPlatform::LiveSeconds();
}

void VelmarDockPanel::AttachPlugins(const PluginLoader* plugins)
{
    show_watch_->Attach(plugins);
}

void VelmarDockPanel::HandleObsLoaded()
{
    if (DockPlatform::AutoLogin() && !SignedIn())
        OpenLogin(true);
}

void VelmarDockPanel::HandleObsExit()
{
    // Normally the show has ended by now (ObsCloseGuard ends it before OBS closes). One still on is
    // ended here: StopLive goes out, but OBS's exit may not leave it the time to arrive.
    if (live_ && live_->GetState() != LiveSession::State::Idle)
        live_->Stop();
}

bool VelmarDockPanel::SignedIn() const
{
    return !VelmarBaseDataCenter::token_.isEmpty();
}

void VelmarDockPanel::HandleSignInOut()
{
    if (signing_out_)
        return;
    if (!SignedIn()) {
        OpenLogin(false);
        return;
    }
    if (live_ && live_->GetState() != LiveSession::State::Idle) {
        // The platform hears of the show's end with the session token still valid (StopLive is built
        // and sent before the token goes); the sign-out follows once it has answered.
        signing_out_ = true;
        sign_btn_->setEnabled(false);
        live_->StopThen(LiveSession::kEndLimitMs, this, [this](bool) {
            signing_out_ = false;
            sign_btn_->setEnabled(true);
            SignOut();
        });
        return;
    }
    SignOut();
}

void VelmarDockPanel::SignOut()
{
    platform_.SignOut();
    ShowAccount();
    ShowRoom();
    ShowStatus(QStringLiteral("已退出登录"), false);
}

void VelmarDockPanel::OpenLogin(bool automatic)
{
    if (login_) {
        login_->raise();
        return;
    }
    login_ = new LoginDialog(*flow_, this);
    login_->setAttribute(Qt::WA_DeleteOnClose);
    login_->open(); // no nested event loop: OBS goes on drawing while the streamer types
    if (!automatic)
        return;
    // The platform file's account, typed in and sent as the streamer would; a captcha, when the
    // platform asks, is shown by the window for the streamer to pass.
    if (auto* account = login_->findChild<QLineEdit*>(QStringLiteral("account_edit")))
        account->setText(target_.account);
    if (auto* password = login_->findChild<QLineEdit*>(QStringLiteral("password_edit")))
        password->setText(target_.password);
    if (target_.account.isEmpty() || target_.password.isEmpty()) {
        ShowStatus(QStringLiteral("平台文件里没有账号或密码，请手动登录"), true);
        return;
    }
    login_->HandleSignIn();
}

void VelmarDockPanel::HandleSignedIn()
{
    if (flow_->Renewal())
        return; // only the token is new: the account, the room and the show stay as they are
    ShowAccount();
    ShowRoom();
    ShowStatus(QStringLiteral("已登录"), false);
    if (go_live_when_signed_in_ && live_ && live_->GetState() == LiveSession::State::Idle) {
        go_live_when_signed_in_ = false; // once: a later sign-in is the streamer's own
        HandleLiveButton();
    }
}

void VelmarDockPanel::HandleLiveButton()
{
    if (!live_ || signing_out_)
        return; // OBS is closing, or the streamer is signing out
    if (live_->GetState() != LiveSession::State::Idle) {
        live_->Stop();
        return;
    }
    if (!SignedIn()) {
        ShowStatus(QStringLiteral("请先登录"), true);
        return;
    }
    live_->Start(LiveSettings::Route()); // "live/route" of the tool's settings
}

void VelmarDockPanel::HandleNetworkCheck()
{
    if (!network_check_)
        network_check_ = new NetworkCheckDialog(this);
    network_check_->show();
    network_check_->raise();
    network_check_->HandleStart();
}

void VelmarDockPanel::HandleChatStatus(int state)
{
    chat_label_->setText(ChatStateText(state));
}

void VelmarDockPanel::HandleChat(Danmu_ChatMessage& msg)
{
    chat_view_->AddLine(QStringLiteral("%1: %2").arg(Name(msg.fromname), msg.content.toHtmlEscaped()));
}

void VelmarDockPanel::HandleGift(Danmu_GiftMessage& msg)
{
    chat_view_->AddLine(QStringLiteral("<span style=\"color:#e879c6;\">%1 送出 %2 × %3</span>")
                            .arg(msg.nickname.toHtmlEscaped(), msg.gift.name.toHtmlEscaped())
                            .arg(msg.count));
}

void VelmarDockPanel::HandleUserCount(Danmu_UserCountMessage& msg)
{
    audience_ = msg.count;
    ShowRoom();
}

void VelmarDockPanel::HandleLiveStatus(Danmu_LiveStatusMessage& msg)
{
    room_live_status_ = msg.status;
    ShowRoom();
}

void VelmarDockPanel::HandleSessionState(LiveSession::State state)
{
    // A line per state, for whoever reads OBS's log (and the end-to-end test, which waits for Idle).
    qCInfo(lcHost, "VelmarDockPanel live state %s", QMetaEnum::fromType<LiveSession::State>().valueToKey(int(state)));
    const bool idle = state == LiveSession::State::Idle;
    live_btn_->setText(idle ? QStringLiteral("开播") : QStringLiteral("停播"));
    live_btn_->setEnabled(state != LiveSession::State::Stopping);
    ShowRoom();
    if (state == LiveSession::State::OnAir && live_seconds_ > 0) {
        QTimer::singleShot(live_seconds_ * 1000, this, [this]() {
            if (live_ && live_->GetState() != LiveSession::State::Idle)
                live_->Stop();
        });
        live_seconds_ = 0; // once: the automatic show only
    }
}

void VelmarDockPanel::HandleProgress(const QString& text)
{
    ShowStatus(text, false);
}

void VelmarDockPanel::HandleProblem(const QString& text)
{
    ShowStatus(text, true);
}

void VelmarDockPanel::HandleOutputStopped()
{
    // The streamer stopped the stream with OBS's own button: the show ends on the platform too.
    if (!live_)
        return;
    const LiveSession::State state = live_->GetState();
    if (state == LiveSession::State::OnAir || state == LiveSession::State::Connecting)
        live_->Stop();
}

void VelmarDockPanel::ShowAccount()
{
    const bool signedIn = SignedIn();
    // The token is checked while signed in; signing out ends the checks and any notice.
    if (!signedIn)
        session_watch_->Stop();
    else if (session_watch_->GetState() == SessionWatch::State::Idle)
        session_watch_->Start();
    sign_btn_->setText(signedIn ? QStringLiteral("退出登录") : QStringLiteral("登录"));
    account_label_->setText(signedIn ? QStringLiteral("<b>%1</b>").arg(VelmarBaseDataCenter::nick_name_.toHtmlEscaped())
                                     : QStringLiteral("未登录"));
}

void VelmarDockPanel::ShowRoom()
{
    if (!SignedIn()) {
        room_label_->setText(QStringLiteral("房间：—"));
        return;
    }
    const LiveSession::State state = live_ ? live_->GetState() : LiveSession::State::Idle;
    QString text = QStringLiteral("房间 %1 · %2").arg(VelmarBaseDataCenter::room_id_).arg(LiveStateText(state));
    if (audience_ >= 0)
        text += QStringLiteral(" · 观众 %1").arg(audience_);
    // What the platform itself says, from the chat's live-status notices.
    if (room_live_status_ >= 0)
        text += room_live_status_ ? QStringLiteral(" · 平台：直播中") : QStringLiteral(" · 平台：未开播");
    room_label_->setText(text);
}

void VelmarDockPanel::ShowStatus(const QString& text, bool problem)
{
    status_label_->setStyleSheet(problem ? ProblemInk::StyleFor(status_label_) : QString());
    status_label_->setText(text);
}
