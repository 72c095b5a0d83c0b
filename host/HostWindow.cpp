/*
 * Builds the host's window on top of HostApp: a canvas view repainted after each rendered frame,
 * and a side panel whose list mirrors the scene's items and whose buttons add, configure, remove
 * and reorder them through HostScene. The same panel signs in and out, goes live or stops, opens
 * the network check, and shows the show's state, health chart and end report. LiveSession's
 * signals keep the live label and button current, and signing out or closing during a show waits
 * on StopThen so the platform hears of the end first.
 */
#include "HostWindow.h"

#include "CanvasView.h"
#include "HealthChart.h"
#include "HostApp.h"
#include "KitVersion.h"
#include "LoginDialog.h"
#include "LoginFlow.h"
#include "NetworkCheckDialog.h"
#include "OBSApi.h"
#include "ProblemInk.h"
#include "ReportOffer.h"
#include "SessionWatch.h"
#include "ShowWatch.h"
#include "SignInNotice.h"
#include "SourceClasses.h"
#include "VelmarBaseDataCenter.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

HostWindow::HostWindow(HostApp& app, QWidget* parent)
    : QWidget(parent)
    , app_(app)
    , canvas_(new CanvasView(this))
    , list_(new QListWidget(this))
    , classes_(new QComboBox(this))
{
    setObjectName(QStringLiteral("velmar_host_window"));
    setWindowTitle(QStringLiteral("Velmar 主播工具 %1").arg(KitVersion()));
    auto* side = new QVBoxLayout;
    list_->setObjectName(QStringLiteral("source_list"));
    classes_->setObjectName(QStringLiteral("class_combo"));
    // The display name is shown; the class name rides as item data and is what HandleAdd passes to
    // the scene.
    for (const SourceClass& cls : RegisteredSourceClasses())
        classes_->addItem(cls.displayName, cls.className);
    side->addWidget(list_, 1);
    side->addWidget(classes_);
    // Captures `side` by reference, so it is only usable while the constructor runs.
    auto addButton = [&](const char* name, const QString& text, void (HostWindow::*slot)()) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        connect(button, &QPushButton::clicked, this, slot);
        side->addWidget(button);
    };
    addButton("add_btn", QStringLiteral("添加"), &HostWindow::HandleAdd);
    addButton("config_btn", QStringLiteral("设置"), &HostWindow::HandleConfigure);
    addButton("remove_btn", QStringLiteral("移除"), &HostWindow::HandleRemove);
    addButton("up_btn", QStringLiteral("上移"), &HostWindow::HandleUp);
    addButton("down_btn", QStringLiteral("下移"), &HostWindow::HandleDown);
    side->addSpacing(12);
    addButton("network_check_btn", QStringLiteral("网络检测"), &HostWindow::HandleNetworkCheck);
    side->addSpacing(12);
    account_label_ = new QLabel(this);
    account_label_->setObjectName(QStringLiteral("account_label"));
    account_label_->setWordWrap(true);
    side->addWidget(account_label_);
    sign_btn_ = new QPushButton(this);
    sign_btn_->setObjectName(QStringLiteral("sign_btn"));
    connect(sign_btn_, &QPushButton::clicked, this, &HostWindow::HandleSignInOut);
    side->addWidget(sign_btn_);
    // An expired token: a line with "重新登录", while the show and the chat go on.
    login_flow_ = new LoginFlow(app_.Session(), this);
    session_watch_ = new SessionWatch(this);
    sign_in_notice_ = new SignInNotice(*session_watch_, *login_flow_, &app_.Live(), this);
    side->addWidget(sign_in_notice_);
    side->addSpacing(12);
    live_status_ = new QLabel(QStringLiteral("未开播"), this);
    live_status_->setObjectName(QStringLiteral("live_status"));
    live_status_->setWordWrap(true);
    side->addWidget(live_status_);
    live_btn_ = new QPushButton(this);
    live_btn_->setObjectName(QStringLiteral("live_btn"));
    connect(live_btn_, &QPushButton::clicked, this, &HostWindow::HandleGoLive);
    side->addWidget(live_btn_);
    LiveSession& live = app_.Live();
    connect(&live, &LiveSession::StateChanged, this, &HostWindow::ShowLiveState);
    connect(&live, &LiveSession::Progress, this, [this](const QString& text) {
        // Progress clears the problem style that Problem sets, so the label's look follows the
        // latest message.
        live_status_->setStyleSheet(QString());
        live_status_->setText(text);
    });
    connect(&live, &LiveSession::Problem, this, [this](const QString& text) {
        live_status_->setStyleSheet(ProblemInk::StyleFor(live_status_));
        live_status_->setText(text);
    });
    // The show's health under its state, and the report of a show that ended.
    show_watch_ = new ShowWatch(live, app_.LiveOut(), this);
    show_watch_->Attach(&app_.Plugins());
    // Connected after ShowLiveState, so on each change the button is updated first. The lambda
    // reads report_offer_, assigned further down, so no Starting state may arrive before then.
    connect(&live, &LiveSession::StateChanged, this, [this](LiveSession::State state) {
        if (state == LiveSession::State::Starting) { // what this show's pusher aims for
            show_watch_->SetTargets(app_.Driver().FrameRate(), LiveSettings::VideoKbps());
            report_offer_->hide();
        }
    });
    health_chart_ = new HealthChart(this);
    health_chart_->SetModel(&show_watch_->Health());
    side->addWidget(health_chart_);
    report_offer_ = new ReportOffer(this);
    connect(show_watch_, &ShowWatch::ReportWritten, report_offer_, &ReportOffer::Offer);
    connect(show_watch_, &ShowWatch::ReportFailed, report_offer_, &ReportOffer::Failed);
    side->addWidget(report_offer_);
    // Signals fire only on change, so the button and account line are set once from the current
    // state; with --go-live and a token already held, ShowSignedIn starts the show here.
    ShowLiveState();
    ShowSignedIn(!VelmarBaseDataCenter::token_.isEmpty());
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(canvas_, 1);
    layout->addLayout(side);
    // QOverload picks the argument-less update, so the canvas repaints once per FrameRendered.
    connect(&app_.Driver(), &FrameDriver::FrameRendered, canvas_, QOverload<>::of(&QWidget::update));
    RefreshList();
}

SceneItem* HostWindow::Selected() const
{
    // List rows match scene item indices because RefreshList adds them in scene order; -1, nothing
    // selected, gives null.
    const int row = list_->currentRow();
    return row >= 0 ? app_.SceneFile().GetScene()->GetSceneItem(UINT(row)) : nullptr;
}

void HostWindow::RefreshList(SceneItem* select)
{
    // Rebuilt from scratch after every change; the row of `select` becomes current, and a null
    // `select` leaves no row selected.
    list_->clear();
    Scene* scene = app_.SceneFile().GetScene();
    for (UINT i = 0; i < scene->NumSceneItems(); ++i) {
        SceneItem* item = scene->GetSceneItem(i);
        list_->addItem(QString::fromWCharArray(item->GetName()));
        if (item == select)
            list_->setCurrentRow(int(i));
    }
}

void HostWindow::HandleAdd()
{
    // -1 when the combo is empty, as with no registered classes.
    if (classes_->currentIndex() < 0)
        return;
    // Passes true where the --add path in HostApp::Init, described as adding without a dialog,
    // passes false; a null result leaves the list as it was.
    if (SceneItem* item = app_.SceneFile().Add(classes_->currentData().toString(), true))
        RefreshList(item);
}

void HostWindow::HandleConfigure()
{
    if (SceneItem* item = Selected())
        app_.SceneFile().Configure(item);
}

void HostWindow::HandleRemove()
{
    if (SceneItem* item = Selected()) {
        app_.SceneFile().Remove(item);
        RefreshList();
    }
}

void HostWindow::HandleUp()
{
    if (SceneItem* item = Selected()) {
        // The item pointer outlives the move, so the same source is reselected at its new row.
        app_.SceneFile().MoveUp(item);
        RefreshList(item);
    }
}

void HostWindow::HandleDown()
{
    if (SceneItem* item = Selected()) {
        app_.SceneFile().MoveDown(item);
        RefreshList(item);
    }
}

void HostWindow::HandleNetworkCheck()
{
    // Made once and reused; each click shows it again and starts a new check.
    if (!networkCheck_)
        networkCheck_ = new NetworkCheckDialog(this);
    networkCheck_->show();
    networkCheck_->raise();
    networkCheck_->HandleStart();
}

void HostWindow::HandleSignInOut()
{
    if (!VelmarBaseDataCenter::token_.isEmpty()) {
        LiveSession& live = app_.Live();
        // Any state but Idle, Starting and Stopping included, counts as a show to end first.
        if (live.GetState() != LiveSession::State::Idle) {
            // The platform hears of the show's end while the session token is still valid: signing
            // out waits for it (StopLive is built and sent before the token goes).
            sign_btn_->setEnabled(false);
            live.StopThen(LiveSession::kEndLimitMs, this, [this](bool) {
                sign_btn_->setEnabled(true);
                app_.Session().SignOut();
                ShowSignedIn(false);
            });
            return;
        }
        app_.Session().SignOut();
        ShowSignedIn(false);
        return;
    }
    auto* dialog = new LoginDialog(*login_flow_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this](int result) { ShowSignedIn(result == 0); });
    dialog->open(); // no nested event loop: the window keeps drawing while the person types
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    LiveSession& live = app_.Live();
    // close_after_show_ lets through the close that the StopThen callback issues.
    if (close_after_show_ || live.GetState() == LiveSession::State::Idle) {
        QWidget::closeEvent(event);
        return;
    }
    // Quitting during a show ends it on the platform first; the window closes once the platform
    // has heard (or the bound passed), and the program with it.
    event->ignore();
    // Further close requests while the show is ending are ignored, so only one StopThen is queued.
    if (ending_for_close_)
        return;
    ending_for_close_ = true;
    // Both buttons stay disabled until the window closes; ShowLiveState also keeps the live button
    // off while ending_for_close_ is set.
    live_btn_->setEnabled(false);
    sign_btn_->setEnabled(false);
    live.StopThen(LiveSession::kEndLimitMs, this, [this](bool) {
        close_after_show_ = true;
        close();
    });
}

void HostWindow::HandleGoLive()
{
    // The same button stops any show that is not Idle; during Stopping ShowLiveState has it
    // disabled.
    if (app_.Live().GetState() != LiveSession::State::Idle) {
        app_.Live().Stop();
        return;
    }
    QString error;
    // Fails only when no session token is held; the reason shows in the problem style.
    if (!app_.GoLive(&error)) {
        live_status_->setStyleSheet(ProblemInk::StyleFor(live_status_));
        live_status_->setText(error);
    }
}

void HostWindow::ShowLiveState()
{
    const LiveSession::State state = app_.Live().GetState();
    live_btn_->setText(state == LiveSession::State::Idle ? QStringLiteral("开播") : QStringLiteral("停播"));
    // While the platform is being told that the show ended there is nothing to press.
    live_btn_->setEnabled(state != LiveSession::State::Stopping && !ending_for_close_);
}

// Called with the new sign-in state after the dialog, after a sign-out and once at construction;
// the session watch starts only from Idle, so a repeated true does not restart it.
void HostWindow::ShowSignedIn(bool signedIn)
{
    // The token is checked while signed in; signing out ends the checks and any notice.
    if (!signedIn)
        session_watch_->Stop();
    else if (session_watch_->GetState() == SessionWatch::State::Idle)
        session_watch_->Start();
    sign_btn_->setText(signedIn ? QStringLiteral("退出登录") : QStringLiteral("登录"));
    account_label_->setText(signedIn ? QStringLiteral("%1（房间 %2）").arg(VelmarBaseDataCenter::nick_name_).arg(VelmarBaseDataCenter::room_id_)
                                     : QStringLiteral("未登录"));
    // --go-live: the show starts as soon as the streamer has signed in.
    if (signedIn && app_.Options().goLive && app_.Live().GetState() == LiveSession::State::Idle) {
        // The Idle check keeps a later sign-in from starting a second show; the error is dropped
        // here, and the live signals report what follows.
        QString error;
        app_.GoLive(&error);
    }
}
