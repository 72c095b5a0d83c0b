#include "DemoDirector.h"

#include "CaptchaDialog.h"
#include "DialogAutomation.h"
#include "GeeTestPage.h"
#include "LoginDialog.h"
#include "LoginFlow.h"

#include "BlockingWaits.h"
#include "CanvasView.h"
#include "DemoChatPanel.h"
#include "DemoSignInAgain.h"
#include "DemoWindow.h"
#include "HostApp.h"
#include "HealthChart.h"
#include "HostLog.h"
#include "KitVersion.h"
#include "LiveDemo.h"
#include "NetworkCheckDemo.h"
#include "OBSApi.h"
#include "PhonecastDemo.h"
#include "SessionWatch.h"
#include "ShowWatch.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTextStream>

#include <cstdio>

namespace {

/// The chat system's state once the server took the login.
constexpr int kLoggedIn = 3;

bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        HostLogFailure("DemoDirector::WriteSummary cannot write %s", qUtf8Printable(path));
        return false;
    }
    return true;
}

} // namespace

DemoDirector::DemoDirector(HostApp& app, const DemoOptions& options, const QElapsedTimer& started, QObject* parent)
    : QObject(parent)
    , app_(app)
    , options_(options)
    , headless_(DemoOptions::RunsHeadless(app.Options()))
    , clock_(started)
    , moderator_(options.banWords.isEmpty() ? DemoModerator::KeywordsFromSettings() : options.banWords)
    , snapshots_(QDir(options.outDir).filePath(QStringLiteral("snapshots")))
    , soak_(DemoSoak::Options{options.EffectiveDuration(headless_), options.sampleSeconds,
                              options.EffectiveChatKills(options.EffectiveDuration(headless_)),
                              DemoSoak::SimulatorPid(app.Options().platformFile), options.faultLog})
{
    chat_wait_.setSingleShot(true);
    connect(&chat_wait_, &QTimer::timeout, this, [this]() { BlockingWaits::WhenIdle(this, [this]() { StartParts(); }); });
    connect(&snapshot_timer_, &QTimer::timeout, this, [this]() {
        snapshots_.Request(QStringLiteral("demo_%1s").arg(clock_.elapsed() / 1000, 3, 10, QLatin1Char('0')));
    });
}

DemoDirector::~DemoDirector() = default;

HostScene& DemoDirector::Scene()
{
    return app_.SceneFile();
}

const PluginLoader& DemoDirector::Plugins() const
{
    return app_.Plugins();
}

QSize DemoDirector::Canvas() const
{
    return app_.Options().canvasSize;
}

void DemoDirector::Print(const QString& text)
{
    std::fputs(QStringLiteral("velmar_demo: %1\n").arg(text).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

int DemoDirector::Run()
{
    const HostOptions& options = app_.Options();
    summary_.headless = headless_;
    summary_.canvas = QStringLiteral("%1x%2").arg(options.canvasSize.width()).arg(options.canvasSize.height());
    summary_.fps = options.fps;
    summary_.keywords = moderator_.Keywords();
    summary_.snapshotDir = snapshots_.Dir();
    snapshots_.Prepare();

    overlays_ = DemoOverlays::Build(*this, this, &backdrop_);
    // The soak notes when the chat reader plays (speech back after a sound server restart).
    for (const auto& plugin : app_.Plugins().Plugins()) {
        if (!plugin->library)
            continue;
        if (auto monitorFn = reinterpret_cast<QObject* (*)()>(plugin->library->resolve("SpeakchatMonitor")))
            connect(monitorFn(), SIGNAL(PlaybackStarted(QString, double)), &soak_, SLOT(HandleSpeechPlayed()));
        // ... and when the phone's picture is on screen (phone back after a fault).
        if (auto monitorFn = reinterpret_cast<QObject* (*)()>(plugin->library->resolve("PhonecastMonitor")))
            connect(monitorFn(), SIGNAL(PictureShown(QImage, quint32)), &soak_, SLOT(HandlePhonePicture()));
        // ... and the vote's counts (votes counted over each fault).
        if (auto monitorFn = reinterpret_cast<QObject* (*)()>(plugin->library->resolve("PollmarkMonitor"))) {
            vote_monitor_ = monitorFn();
            connect(vote_monitor_, SIGNAL(StateChange(bool)), &soak_, SLOT(HandleVoteState(bool)));
        }
    }
    // By property name, as a host without the plug-ins' headers reads them; -1 without the plug-in.
    soak_.SetCounters(
        [this]() {
            for (const DemoOverlays::Placed& placed : qAsConst(overlays_)) {
                ImageSource* source = placed.item && placed.className == QLatin1String("ThankeryPlugin")
                                          ? placed.item->GetSource()
                                          : nullptr;
                // The source's QObject part comes first in the object (the host holds the ImageSource part).
                if (auto* object = source ? static_cast<QObject*>(dynamic_cast<void*>(source)) : nullptr)
                    return object->property("thanksShown").toInt();
            }
            return -1;
        },
        [this]() {
            if (!vote_monitor_)
                return -1;
            int counted = 0;
            for (const QVariant& count : vote_monitor_->property("counts").toList())
                counted += count.toInt();
            return counted;
        });
    // The stand-in phone is the demo's: its part drops and resumes the push for the soak's faults.
    for (const DemoOverlays::Placed& placed : qAsConst(overlays_)) {
        if (auto* phone = qobject_cast<PhonecastDemo*>(placed.part)) {
            soak_.SetPhoneOwner([phone = QPointer<PhonecastDemo>(phone)](bool begin, QString* error) {
                if (!phone) {
                    *error = QStringLiteral("the phone's part is gone");
                    return false;
                }
                return phone->SetPushing(!begin, error);
            });
        }
    }
    layout_.Watch(Scene().GetScene(), Canvas());
    connect(&snapshots_, &DemoSnapshots::Taken, &layout_, &DemoLayoutWatch::HandleSnapshot);
    // The show's health and its report follow the show from its start; the report goes into the
    // output folder.
    show_watch_ = std::make_unique<ShowWatch>(app_.Live(), app_.LiveOut());
    show_watch_->SetReportFolder(options_.outDir, QStringLiteral("report.html"));
    show_watch_->SetTargets(options.fps, LiveSettings::VideoKbps());
    show_watch_->Attach(&app_.Plugins());
    // The show goes live first: the push connects while the network check and the overlays work.
    host_parts_ << new LiveDemo(*this, app_, this);
    host_parts_ << new NetworkCheckDemo(*this, nullptr, this); // "网络检测", once the room is live
    summary_.Start();
    moderator_.Start();
    sent_.Start(QString(), QString());
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
    connect(chat, &VelmarDanmuSystem::StatusChange, this, &DemoDirector::HandleChatStatus);
    connect(chat, &VelmarDanmuSystem::StatusChange, &soak_, &DemoSoak::HandleChatStatus);
    connect(chat, &VelmarDanmuSystem::ReceiveChatMessage, &soak_,
            [this](Danmu_ChatMessage& message) { soak_.HandleChatLine(message.content); });
    connect(chat, &VelmarDanmuSystem::ReceiveGiftMessage, &soak_, [this](Danmu_GiftMessage&) { soak_.HandleGift(); });
    connect(chat, &VelmarDanmuSystem::ReceiveUserCountMessage, this, [this](Danmu_UserCountMessage& msg) {
        if (backdrop_)
            backdrop_->GetSource()->SetInt(L"viewers", msg.count);
    });
    connect(&app_.Driver(), &FrameDriver::FrameRendered, this, &DemoDirector::HandleFrame);
    if (!headless_)
        ShowWindow();

    const int duration = options_.EffectiveDuration(headless_);
    if (duration > 0)
        QTimer::singleShot(duration * 1000, this, &DemoDirector::Finish);
    if (options_.snapshotSeconds > 0)
        snapshot_timer_.start(options_.snapshotSeconds * 1000);
    app_.Driver().Start();
    soak_.Start();
    QTimer::singleShot(0, this, &DemoDirector::SignIn);
    loop_.exec();

    // Frames and chat still run: the parts take their last looks.
    finishing_ = true;
    chat_wait_.stop();
    for (DemoPart* part : Parts())
        part->Finish();
    app_.Driver().Stop();
    soak_.Stop();
    snapshot_timer_.stop();
    snapshots_.SaveNow(QStringLiteral("demo_last"));
    app_.Session().StopChat();
    WriteSummary();
    window_.reset();
    return exit_code_;
}

void DemoDirector::WriteSummary()
{
    summary_.seconds = double(clock_.elapsed()) / 1000.0;
    // Counted on the wire: the moderator's lines and bans and those of the room manager plug-in.
    summary_.linesSent = sent_.ChatLines();
    summary_.bansSent = sent_.Bans();
    for (const DemoOverlays::Placed& placed : qAsConst(overlays_)) {
        // Where the item is now: a part may have placed it again after its dialog sized it.
        const Vect2 pos = placed.item->GetPos();
        const Vect2 size = placed.item->GetSize();
        summary_.overlays << qMakePair(placed.className,
            QRect(int(pos.x + 0.5f), int(pos.y + 0.5f), int(size.x + 0.5f), int(size.y + 0.5f)));
    }
    for (DemoPart* part : Parts()) {
        if (!part->ReportKey().isEmpty())
            summary_.AddSection(part->ReportKey(), part->ReportJson(), part->ReportLines());
    }
    summary_.AddSection(QStringLiteral("layout"), layout_.Json(), layout_.Lines());
    summary_.AddSection(QStringLiteral("soak"), soak_.Json(), soak_.Lines());
    if (const auto* again = findChild<DemoSignInAgain*>(QString(), Qt::FindDirectChildrenOnly)) {
        summary_.AddSection(QStringLiteral("session"),
                            QJsonObject{{QStringLiteral("expired"), again->Expiries()},
                                        {QStringLiteral("signed_in_again"), again->Renewals()}},
                            {QStringLiteral("  ") + again->Line()});
    }
    {
        // The show's report: written when the show ended, or now for a show still on.
        QString error, report = show_watch_->LastReport();
        if (report.isEmpty())
            report = show_watch_->WriteReport(&error);
        summary_.AddSection(QStringLiteral("report"),
                            QJsonObject{{QStringLiteral("path"), report}, {QStringLiteral("error"), error}},
                            {report.isEmpty() ? QStringLiteral("  report: not written (%1)").arg(error)
                                              : QStringLiteral("  report: %1").arg(report)});
    }
    summary_.snapshots = snapshots_.Written();
    const QString text = summary_.Text();
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    const QDir out(options_.outDir);
    WriteFile(out.filePath(QStringLiteral("summary.txt")), text.toUtf8() + '\n');
    WriteFile(out.filePath(QStringLiteral("summary.json")), QJsonDocument(summary_.Json()).toJson());
}

QList<DemoPart*> DemoDirector::Parts() const
{
    // The host's own first: they start asynchronous work, while an overlay's Start may hold a
    // dialog open for a long time.
    QList<DemoPart*> parts = host_parts_;
    for (const DemoOverlays::Placed& placed : overlays_) {
        if (placed.part)
            parts << placed.part;
    }
    return parts;
}

void DemoDirector::ShowWindow()
{
    window_ = std::make_unique<DemoWindow>(QStringLiteral("Velmar 演示 %1").arg(KitVersion()));
    connect(window_.get(), &DemoWindow::Closed, this, &DemoDirector::Finish);
    connect(&app_.Driver(), &FrameDriver::FrameRendered, window_->Canvas(), QOverload<>::of(&QWidget::update));
    connect(&moderator_, &DemoModerator::Banned, this, [this](const QString& nickname, const QString& keyword) {
        Notice(QStringLiteral("房管禁言 %1（关键词“%2”）").arg(nickname, keyword));
    });
    connect(&moderator_, &DemoModerator::Said, this, [this](const QString& text) { Notice(QStringLiteral("主播：") + text); });
    connect(&app_.Live(), &LiveSession::Progress, this, [this](const QString& text) { Notice(QStringLiteral("开播：") + text); });
    connect(&app_.Live(), &LiveSession::Problem, this, [this](const QString& text) { Notice(QStringLiteral("开播问题：") + text); });
    auto* health = new HealthChart;
    health->SetModel(&show_watch_->Health());
    health->SetSpan(2 * 60 * 1000); // the demo's show lasts a minute or two
    window_->AddBelowChat(health);
    window_->ChatPanel()->Start();
    window_->show();
}

void DemoDirector::Notice(const QString& text)
{
    if (window_)
        window_->ChatPanel()->AddNotice(text);
}

void DemoDirector::SignIn()
{
    if (finishing_)
        return;
    const HostOptions& options = app_.Options();
    if (!options.userFile.isEmpty()) { // with --user the chat was started from that user object
        login_path_ = QStringLiteral("user object from --user");
        HandleSignedIn();
        return;
    }
    if (window_) {
        SignInThroughWindow();
        return;
    }
    app_.Session().Login(options.platform.account, options.platform.password, this,
                         [this](bool ok, const QString& error) {
                             if (!ok) {
                                 summary_.login = QStringLiteral("failed: ") + error;
                                 QTextStream(stderr) << "velmar_demo: sign-in failed: " << error << '\n';
                                 exit_code_ = 1;
                                 Finish();
                                 return;
                             }
                             login_path_ = QStringLiteral("direct sign-in (password login call)");
                             HandleSignedIn();
                         });
}

void DemoDirector::SignInThroughWindow()
{
    login_flow_ = new LoginFlow(app_.Session(), this);
    auto* dialog = new LoginDialog(*login_flow_, window_.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<LoginDialog> guard(dialog);
    // When the platform asks for the captcha, the window shows the vendor's page; once it is ready
    // the demo clicks it through as a person would (the simulated page's own button).
    connect(login_flow_, &LoginFlow::CaptchaNeeded, this, [this, guard]() {
        if (!guard || !guard->Captcha() || !guard->Captcha()->Page())
            return;
        GeeTestPage* page = guard->Captcha()->Page();
        Notice(QStringLiteral("登录：平台要求安全验证"));
        connect(page, &GeeTestPage::gtLoadReady, page, [page]() {
            QTimer::singleShot(1200, page, [page]() { page->runJavaScript(QStringLiteral("captchaSim.pass()")); });
        });
    });
    connect(login_flow_, &LoginFlow::Failed, this, [this](const QString& message) {
        Print(QStringLiteral("login window: ") + message);
    });
    connect(dialog, &QDialog::finished, this, [this](int result) {
        if (result != 0) {
            summary_.login = QStringLiteral("failed: the login window was closed");
            exit_code_ = 1;
            Finish();
            return;
        }
        login_path_ = login_flow_->LastPath() == LoginFlow::Path::Captcha
            ? QStringLiteral("login window, captcha passed")
            : QStringLiteral("login window");
        HandleSignedIn();
    });
    dialog->open();
    // Typed in, then pressed, a moment apart so that a person watching can follow.
    DialogForm form(dialog);
    form.SetText(QStringLiteral("account_edit"), app_.Options().platform.account);
    form.SetText(QStringLiteral("password_edit"), app_.Options().platform.password);
    QTimer::singleShot(800, dialog, [guard]() {
        if (guard)
            DialogForm(guard.data()).Press(QStringLiteral("login_btn"));
    });
}

void DemoDirector::HandleSignedIn()
{
    if (finishing_)
        return;
    summary_.login = QStringLiteral("%1 (room %2)").arg(VelmarBaseDataCenter::nick_name_).arg(VelmarBaseDataCenter::room_id_);
    summary_.loginPath = login_path_;
    // An expired token mid-show: the streamer is told and signs in again; the show goes on.
    if (!findChild<DemoSignInAgain*>(QString(), Qt::FindDirectChildrenOnly)) {
        const PlatformTarget& platform = app_.Options().platform;
        auto* again = new DemoSignInAgain(*this, app_.Session(), platform.account, platform.password, this);
        connect(again, &DemoSignInAgain::Notice, this, [this](const QString& text) { Notice(text); });
        // The show's own new-key request can be the first to meet the expired token: it waits for
        // the new sign-in, which the same watch raises, and asks for its key again afterwards.
        connect(&app_.Live(), &LiveSession::SignInNeeded, &again->Watch(), &SessionWatch::HandleAnswer);
        connect(&again->Watch(), &SessionWatch::SignedIn, &app_.Live(), &LiveSession::SignedInAgain);
    }
    if (window_)
        window_->setWindowTitle(QStringLiteral("Velmar 演示 %1 — %2").arg(KitVersion(), summary_.login));
    if (backdrop_ && !VelmarBaseDataCenter::nick_name_.isEmpty()) {
        API->LockScene();
        backdrop_->GetSource()->SetString(L"title",
            QStringLiteral("%1的直播间").arg(VelmarBaseDataCenter::nick_name_).toStdWString().c_str());
        API->UnlockScene();
    }
    if (Singleton<VelmarDanmuSystem>::Instance(true)->GetStatus() == kLoggedIn)
        HandleChatStatus(kLoggedIn);
    else
        chat_wait_.start(options_.chatWaitSeconds * 1000);
}

void DemoDirector::HandleChatStatus(int status)
{
    if (status != kLoggedIn)
        return;
    if (summary_.chatLoginMs < 0)
        summary_.chatLoginMs = clock_.elapsed();
    // Parts may open modal dialogs: never from inside the chat system's signal, nor nested in a
    // blocking platform wait that happens to spin the event loop now.
    if (!parts_started_)
        BlockingWaits::WhenIdle(this, [this]() { StartParts(); });
}

void DemoDirector::StartParts()
{
    if (parts_started_ || finishing_)
        return;
    parts_started_ = true;
    chat_wait_.stop();
    for (DemoPart* part : Parts()) {
        if (finishing_)
            break;
        part->Start();
    }
}

void DemoDirector::HandleFrame(qint64 frame)
{
    summary_.AddFrame(app_.Driver().LastRenderNs());
    soak_.AddFrame(app_.Driver().LastRenderNs());
    if (frame == 1) {
        summary_.firstFrameMs = clock_.elapsed();
        Print(QStringLiteral("first frame rendered %1 ms after start").arg(summary_.firstFrameMs));
    }
    snapshots_.HandleFrame();
    layout_.HandleFrame();
}

void DemoDirector::Finish()
{
    if (finishing_)
        return;
    finishing_ = true;
    for (DemoPart* part : Parts())
        part->RequestStop();
    QuitWhenPartsStopped();
}

void DemoDirector::QuitWhenPartsStopped()
{
    // The run's loop goes on while a part still ends something on the platform (the show).
    for (DemoPart* part : Parts()) {
        if (part->Stopping()) {
            connect(part, &DemoPart::Stopped, this, &DemoDirector::QuitWhenPartsStopped, Qt::UniqueConnection);
            return;
        }
    }
    loop_.quit();
}
