#include "DemoDirector.h"

#include "CanvasView.h"
#include "DemoChatPanel.h"
#include "DemoWindow.h"
#include "HostApp.h"
#include "HostLog.h"
#include "OBSApi.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr char kVoteClass[] = "Pollmark";
/// The music overlay's font size in the demo (the dialog's default is 36).
constexpr int kSongFontSize = 40;
/// With a window, the vote's dialog is opened for its last seconds only (it is modal).
constexpr int kWatchFinalSeconds = 10;
/// With a window, the end of the vote stays on screen this long before its dialog closes.
constexpr int kWindowLingerMs = 2500;

void Print(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

DemoDirector::DemoDirector(HostApp& app, const QElapsedTimer& started, QObject* parent)
    : QObject(parent)
    , app_(app)
    , headless_(app.Options().RunsHeadless())
    , clock_(started)
    , moderator_(app.Options().demo.banWords.isEmpty() ? DemoModerator::KeywordsFromSettings()
                                                       : app.Options().demo.banWords)
    , snapshots_(QDir(app.Options().demo.outDir).filePath(QStringLiteral("snapshots")))
    , vote_(app.SceneFile())
{
    chatWait_.setSingleShot(true);
    connect(&chatWait_, &QTimer::timeout, this, &DemoDirector::StartVote);
    watchTimer_.setSingleShot(true);
    connect(&watchTimer_, &QTimer::timeout, this, &DemoDirector::WatchVote);
    connect(&snapshotTimer_, &QTimer::timeout, this, [this]() {
        snapshots_.Request(QStringLiteral("demo_%1s").arg(clock_.elapsed() / 1000, 3, 10, QLatin1Char('0')));
    });
    connect(&vote_, &VoteDialogDriver::VoteEnded, this, &DemoDirector::HandleVoteEnded);
}

DemoDirector::~DemoDirector() = default;

int DemoDirector::Run()
{
    const HostOptions& options = app_.Options();
    const QSize canvas = options.canvasSize;
    summary_.headless = headless_;
    summary_.canvas = QStringLiteral("%1x%2").arg(canvas.width()).arg(canvas.height());
    summary_.fps = options.fps;
    summary_.question = options.demo.voteQuestion;
    summary_.keywords = moderator_.Keywords();
    summary_.snapshotDir = snapshots_.Dir();
    snapshots_.Prepare();

    overlays_ = DemoOverlays::Build(app_.SceneFile(), canvas, &backdrop_);
    for (DemoOverlays::Placed& placed : overlays_) {
        if (placed.className == QLatin1String(kVoteClass))
            voteItem_ = placed.item;
        if (placed.className == QLatin1String(DemoSongs::kClassName)) {
            // Set up as a streamer adds it: its dialog sizes the item for a song title.
            if (!DemoSongs::Configure(app_.SceneFile(), placed.item, kSongFontSize))
                HostLogFailure("DemoDirector::Run the music overlay's dialog did not confirm");
            placed.rect = DemoOverlays::Place(placed.item, placed.className, canvas);
            app_.SceneFile().Save();
            songs_.Follow(placed.item, &clock_);
        }
    }
    summary_.Start();
    moderator_.Start();
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
    connect(chat, &VelmarDanmuSystem::StatusChange, this, &DemoDirector::HandleChatStatus);
    connect(chat, &VelmarDanmuSystem::ReceiveUserCountMessage, this, [this](Danmu_UserCountMessage& msg) {
        if (backdrop_)
            backdrop_->GetSource()->SetInt(L"viewers", msg.count);
    });
    connect(&app_.Driver(), &FrameDriver::FrameRendered, this, &DemoDirector::HandleFrame);
    if (!headless_)
        ShowWindow();

    const int duration = options.demo.EffectiveDuration(headless_);
    if (duration > 0)
        QTimer::singleShot(duration * 1000, this, &DemoDirector::Finish);
    if (options.demo.snapshotSeconds > 0)
        snapshotTimer_.start(options.demo.snapshotSeconds * 1000);
    app_.Driver().Start();
    QTimer::singleShot(0, this, &DemoDirector::SignIn);
    loop_.exec(); // also left when the application is told to quit (Ctrl-C, SIGTERM)

    finishing_ = true;
    vote_.Close();
    app_.Driver().Stop();
    snapshotTimer_.stop();
    snapshots_.SaveNow(QStringLiteral("demo_last"));
    app_.Session().StopChat();

    summary_.seconds = double(clock_.elapsed()) / 1000.0;
    summary_.linesSent = moderator_.LinesSent();
    summary_.bansSent = moderator_.BansSent();
    summary_.vote = vote_.LastReading();
    for (const DemoOverlays::Placed& placed : qAsConst(overlays_))
        summary_.overlays << qMakePair(placed.className, placed.rect);
    summary_.snapshots = snapshots_.Written();
    songs_.Sample();
    summary_.songsFollowed = songs_.Following();
    summary_.songs = songs_.ToJson();
    summary_.songTitles = songs_.Titles();
    const QString text = summary_.Text();
    Print(text);
    QFile file(QDir(options.demo.outDir).filePath(QStringLiteral("summary.txt")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8() + '\n');
    QFile json(QDir(options.demo.outDir).filePath(QStringLiteral("summary.json")));
    if (json.open(QIODevice::WriteOnly | QIODevice::Truncate))
        json.write(QJsonDocument(summary_.Json()).toJson());
    window_.reset();
    return exitCode_;
}

void DemoDirector::ShowWindow()
{
    window_ = std::make_unique<DemoWindow>(QStringLiteral("Velmar demo"));
    connect(window_.get(), &DemoWindow::Closed, this, &DemoDirector::Finish);
    connect(&app_.Driver(), &FrameDriver::FrameRendered, window_->Canvas(), QOverload<>::of(&QWidget::update));
    connect(&moderator_, &DemoModerator::Banned, this, [this](const QString& nickname, const QString& keyword) {
        Notice(QStringLiteral("房管禁言 %1（关键词“%2”）").arg(nickname, keyword));
    });
    connect(&moderator_, &DemoModerator::Said, this, [this](const QString& text) { Notice(QStringLiteral("主播：") + text); });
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
    if (options.userFile.isEmpty()) { // with --user the chat was started from that user object
        QString error;
        if (!app_.Session().Login(options.platform.account, options.platform.password, &error)) {
            summary_.login = QStringLiteral("failed: ") + error;
            QTextStream(stderr) << "velmar_host: sign-in failed: " << error << '\n';
            exitCode_ = 1;
            Finish();
            return;
        }
    }
    summary_.login = QStringLiteral("%1 (room %2)").arg(VelmarBaseDataCenter::nick_name_).arg(VelmarBaseDataCenter::room_id_);
    if (window_)
        window_->setWindowTitle(QStringLiteral("Velmar demo — %1").arg(summary_.login));
    if (backdrop_ && !VelmarBaseDataCenter::nick_name_.isEmpty()) {
        API->LockScene();
        backdrop_->GetSource()->SetString(L"title",
            QStringLiteral("%1的直播间").arg(VelmarBaseDataCenter::nick_name_).toStdWString().c_str());
        API->UnlockScene();
    }
    if (Singleton<VelmarDanmuSystem>::Instance(true)->GetStatus() == 3)
        HandleChatStatus(3);
    else
        chatWait_.start(options.demo.chatWaitSeconds * 1000);
}

void DemoDirector::HandleChatStatus(int status)
{
    if (status != 3)
        return;
    if (summary_.chatLoginMs < 0)
        summary_.chatLoginMs = clock_.elapsed();
    // Not from inside the chat system's signal: the vote starts in a modal dialog.
    if (!voteStarted_)
        QTimer::singleShot(0, this, &DemoDirector::StartVote);
}

void DemoDirector::StartVote()
{
    if (voteStarted_ || finishing_ || !voteItem_)
        return;
    voteStarted_ = true;
    chatWait_.stop();
    const DemoOptions& demo = app_.Options().demo;
    const bool started = vote_.StartVote(voteItem_, demo.voteQuestion, demo.voteAnswers);
    DemoOverlays::Place(voteItem_, QLatin1String(kVoteClass), app_.Options().canvasSize);
    app_.SceneFile().Save();
    if (!started) {
        HostLogFailure("DemoDirector::StartVote the vote did not start");
        return;
    }
    summary_.voteStarted = true;
    Print(QStringLiteral("velmar_host: vote started: %1").arg(demo.voteQuestion));
    QStringList choices;
    for (int i = 0; i < demo.voteAnswers.size(); ++i)
        choices << QStringLiteral("%1 %2").arg(i + 1).arg(demo.voteAnswers.at(i));
    moderator_.Say(QStringLiteral("投票开始：%1 发送弹幕数字参与投票（%2）").arg(demo.voteQuestion, choices.join(QStringLiteral("，"))));
    watchTimer_.start(0);
}

void DemoDirector::WatchVote()
{
    if (finishing_ || !voteItem_)
        return;
    // Without a window the dialog stays open for the whole vote; with one (it is modal) a first
    // look reads the clock and the dialog comes back for the last seconds.
    const bool peek = !headless_ && !peeked_;
    peeked_ = true;
    const VoteReading reading = vote_.Watch(voteItem_, headless_ ? 0 : kWindowLingerMs, peek);
    if (finishing_ || reading.ended || !reading.running)
        return;
    const int wait = headless_ ? 1 : qMax(1, reading.secondsLeft - kWatchFinalSeconds);
    watchTimer_.start(wait * 1000);
}

QString DemoDirector::WinnerLine(const VoteReading& final) const
{
    const QList<int> leaders = final.Leaders();
    const QString question = app_.Options().demo.voteQuestion;
    if (leaders.isEmpty())
        return QStringLiteral("投票结束：%1 没有人投票").arg(question);
    QStringList names;
    for (int i : leaders)
        names << DemoSummary::AnswerName(final, i);
    const int votes = final.counts.at(leaders.first());
    if (leaders.size() > 1)
        return QStringLiteral("投票结束：%1 平局，%2 各得 %3 票").arg(question, names.join(QStringLiteral("、"))).arg(votes);
    return QStringLiteral("投票结束：%1 胜出的是 %2（%3 票，%4）")
        .arg(question, names.first())
        .arg(votes)
        .arg(final.percents.at(leaders.first()));
}

void DemoDirector::HandleVoteEnded(const VoteReading& final)
{
    const QString line = WinnerLine(final);
    Print(QStringLiteral("velmar_host: vote ended: %1 votes").arg(final.Total()));
    if (moderator_.Say(line))
        summary_.winnerAnnounced = line;
    snapshots_.Request(QStringLiteral("demo_vote_result"));
}

void DemoDirector::HandleFrame(qint64 frame)
{
    summary_.AddFrame(app_.Driver().LastRenderNs());
    songs_.Sample();
    if (frame == 1) {
        summary_.firstFrameMs = clock_.elapsed();
        Print(QStringLiteral("velmar_host: first frame rendered %1 ms after start").arg(summary_.firstFrameMs));
    }
    snapshots_.HandleFrame();
}

void DemoDirector::Finish()
{
    if (finishing_)
        return;
    finishing_ = true;
    vote_.Close();
    loop_.quit();
}
