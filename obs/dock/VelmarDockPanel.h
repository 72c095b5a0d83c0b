#pragma once

#include "LiveSession.h"
#include "PlatformSession.h"
#include "PlatformTarget.h"

#include <QPointer>
#include <QWidget>

class Danmu_ChatMessage;
class Danmu_GiftMessage;
class Danmu_LiveStatusMessage;
class Danmu_UserCountMessage;
class DockChatView;
class HealthChart;
class LoginDialog;
class LoginFlow;
class LiveOutput;
class NetworkCheckDialog;
class QLabel;
class QPushButton;
class ReportOffer;
class SessionWatch;
class PluginLoader;
class ShowWatch;
class SignInNotice;

/// What the Velmar dock shows inside OBS: the streamer's account with "登录"/"退出登录", the room
/// and its live state, the chat's connection and the room's chat, "网络检测", and "开播"/"停播",
/// which drive a LiveSession on OBS's own streaming output (ObsLiveOutput).
///
/// The platform comes from the platform file (DockPlatform); the sign-in is the host services'
/// LoginDialog and LoginFlow (captcha included). Nothing here blocks: the platform calls run in
/// the session and the login flow, dialogs open without a nested event loop. "退出登录" during a
/// show ends the show first, while the platform still takes the session token, and signs out once
/// the platform has heard.
class VelmarDockPanel : public QWidget {
    Q_OBJECT
public:
    explicit VelmarDockPanel(QWidget* parent = nullptr);
    /// The same panel pushing with `output` instead of OBS's streaming output (tests, which run
    /// without OBS); the panel owns it.
    VelmarDockPanel(LiveOutput* output, QWidget* parent);
    ~VelmarDockPanel() override;

    /// OBS has loaded its profile and scenes: signs in by itself when asked to (DockPlatform).
    void HandleObsLoaded();
    /// OBS is closing: a show on air is ended (the platform hears of it) before the output goes.
    void HandleObsExit();

    /// The show report also follows the votes and speech of these plug-ins (kept by the caller while
    /// the panel lives); without it, the chat, gifts and stream only.
    void AttachPlugins(const PluginLoader* plugins);

    LiveSession& Session() { return *live_; }
    /// The signed-in session's token check; its notice shows under the account line.
    SessionWatch& Watch() { return *session_watch_; }

public slots:
    void HandleSignInOut();
    void HandleLiveButton();
    void HandleNetworkCheck();

private slots:
    void HandleSignedIn();
    void HandleChatStatus(int state);
    void HandleChat(Danmu_ChatMessage& msg);
    void HandleGift(Danmu_GiftMessage& msg);
    void HandleUserCount(Danmu_UserCountMessage& msg);
    void HandleLiveStatus(Danmu_LiveStatusMessage& msg);
    void HandleSessionState(LiveSession::State state);
    void HandleProgress(const QString& text);
    void HandleProblem(const QString& text);
    void HandleOutputStopped();

private:
    void BuildLayout();
    void ConfigurePlatform();
    void OpenLogin(bool automatic);
    void ShowAccount();
    void ShowRoom();
    void ShowStatus(const QString& text, bool problem);
    bool SignedIn() const;
    /// Forgets the session and says so.
    void SignOut();

    PlatformSession platform_;
    PlatformTarget target_;
    LoginFlow* flow_ = nullptr;
    LiveOutput* output_ = nullptr;
    LiveSession* live_ = nullptr;
    QPointer<LoginDialog> login_;
    QPointer<NetworkCheckDialog> network_check_;
    bool go_live_when_signed_in_ = false;
    bool signing_out_ = false; ///< "退出登录" waits for the show to end on the platform
    int live_seconds_ = 0; ///< the automatic show's length, 0: until "停播"

    QLabel* account_label_ = nullptr;
    QPushButton* sign_btn_ = nullptr;
    QLabel* room_label_ = nullptr;
    QLabel* chat_label_ = nullptr;
    DockChatView* chat_view_ = nullptr;
    QPushButton* network_btn_ = nullptr;
    QPushButton* live_btn_ = nullptr;
    QLabel* status_label_ = nullptr;
    SessionWatch* session_watch_ = nullptr; ///< checks the token while signed in (child)
    SignInNotice* sign_in_notice_ = nullptr; ///< "登录已失效…" with "重新登录" (child)
    ShowWatch* show_watch_ = nullptr;     ///< the show's health and its report (child)
    HealthChart* health_chart_ = nullptr; ///< the live chart of the show's health
    ReportOffer* report_offer_ = nullptr; ///< "打开报告" once a show ended
    int audience_ = -1;
    int room_live_status_ = -1;
};
