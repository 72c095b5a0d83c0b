#pragma once

#include <QWidget>

class CanvasView;
class HealthChart;
class HostApp;
class LoginFlow;
class QLabel;
class NetworkCheckDialog;
class QComboBox;
class QListWidget;
class QPushButton;
class ReportOffer;
class SceneItem;
class SessionWatch;
class SignInNotice;
class ShowWatch;

/// The host's window: the canvas, the scene's sources (top first) and the buttons to add,
/// configure, remove and reorder them; signing in to the platform and out again; going live, with
/// the show's health as a live chart and, when the show ends, its report offered to open.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(HostApp& app, QWidget* parent = nullptr);

    /// The signed-in session's token check; its notice shows under the account line.
    SessionWatch& Watch() { return *session_watch_; }

public slots:
    void HandleAdd();
    void HandleConfigure();
    void HandleRemove();
    void HandleUp();
    void HandleDown();
    /// "网络检测": opens the speed-test window and runs both tests.
    void HandleNetworkCheck();
    /// "登录": the login window (signed out), or "退出登录": ends a live show, stops the chat and
    /// forgets the session.
    void HandleSignInOut();
    /// "开播": goes live by the chosen route; "停播" while a show is on: ends it.
    void HandleGoLive();

protected:
    /// Closing during a show ends the show on the platform first, then closes.
    void closeEvent(QCloseEvent* event) override;

private:
    void RefreshList(SceneItem* select = nullptr);
    SceneItem* Selected() const;

    HostApp& app_;
    CanvasView* canvas_;
    QListWidget* list_;
    QComboBox* classes_;
    NetworkCheckDialog* networkCheck_ = nullptr;
    LoginFlow* login_flow_ = nullptr; ///< owned (child)
    QPushButton* sign_btn_ = nullptr;
    SessionWatch* session_watch_ = nullptr; ///< checks the token while signed in (child)
    SignInNotice* sign_in_notice_ = nullptr; ///< "登录已失效…" with "重新登录" (child)
    QLabel* account_label_ = nullptr;
    QPushButton* live_btn_ = nullptr;
    QLabel* live_status_ = nullptr; ///< the show's progress and its problems
    ShowWatch* show_watch_ = nullptr;     ///< the show's health and its report (child)
    HealthChart* health_chart_ = nullptr; ///< the live chart of the show's health
    ReportOffer* report_offer_ = nullptr; ///< "打开报告" once a show ended
    bool ending_for_close_ = false; ///< a close waits for the show to end on the platform
    bool close_after_show_ = false; ///< the show has ended: the close goes through

    void ShowSignedIn(bool signedIn);
    void ShowLiveState();
};
