#include "PollmarkTestSupport.h"

#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "SignalWaits.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QtTest>

namespace PollmarkTest {

namespace {

QString& StartDir()
{
    static QString dir;
    return dir;
}

} // namespace

void InitEnvironment()
{
    VelmarTest::UsePrivateEnvironment();
    StartDir() = VelmarTest::EnterBinDir();
}

QString OutputDir()
{
    return StartDir();
}

Plugin* LoadPollmark(QString* error)
{
    static Plugin plugin;
    if (plugin.loadResult)
        return &plugin;
    plugin.library.setFileName(VelmarTest::PluginDir() + QStringLiteral("/Pollmark.so"));
    if (!plugin.library.load()) {
        *error = plugin.library.errorString();
        return nullptr;
    }
    plugin.LoadPluginEx = reinterpret_cast<bool (*)(int)>(plugin.library.resolve("LoadPluginEx"));
    plugin.UnloadPlugin = reinterpret_cast<void (*)()>(plugin.library.resolve("UnloadPlugin"));
    plugin.ConfigPlugin = reinterpret_cast<void (*)()>(plugin.library.resolve("ConfigPlugin"));
    plugin.GetPluginName = reinterpret_cast<const wchar_t* (*)()>(plugin.library.resolve("GetPluginName"));
    plugin.GetPluginDescription =
        reinterpret_cast<const wchar_t* (*)()>(plugin.library.resolve("GetPluginDescription"));
    if (!plugin.LoadPluginEx || !plugin.UnloadPlugin || !plugin.ConfigPlugin || !plugin.GetPluginName
        || !plugin.GetPluginDescription) {
        *error = QStringLiteral("an export is missing");
        return nullptr;
    }
    plugin.loadResult = plugin.LoadPluginEx(0x8888);
    return &plugin;
}

namespace {
QList<QPointer<VelmarTest::WindowAnswerer>>& PendingAnswers()
{
    static QList<QPointer<VelmarTest::WindowAnswerer>> answers;
    return answers;
}
} // namespace

void CancelPendingAnswers()
{
    for (const QPointer<VelmarTest::WindowAnswerer>& answer : PendingAnswers())
        delete answer.data();
    PendingAnswers().clear();
}

void AnswerDialog(std::function<void(QDialog*)> answer)
{
    const int timeoutMs = 5000;
    auto* answerer = new VelmarTest::WindowAnswerer(
        QStringLiteral("win_vote_setting"),
        [answer](QWidget* window) {
            auto* dialog = qobject_cast<QDialog*>(window);
            if (!dialog)
                return;
            answer(dialog);
            if (dialog->isVisible()) {
                if (auto* close = dialog->findChild<QPushButton*>(QStringLiteral("close_btn")))
                    close->click();
            }
        },
        timeoutMs);
    answerer->DeleteWhenDone();
    PendingAnswers().append(answerer);
}

void FillAndConfirm(QDialog* dialog, const QString& title, const QStringList& answers)
{
    dialog->findChild<QLineEdit*>(QStringLiteral("title_edit"))->setText(title);
    for (int i = 0; i < 4; ++i) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("stand_for_%1_edit").arg(i + 1));
        edit->setText(i < answers.size() ? answers.at(i) : QString());
    }
    dialog->findChild<QPushButton*>(QStringLiteral("ok_btn"))->click();
}

QObject* SourceObject(ImageSource* source)
{
    // The most-derived object starts with its QObject part.
    return static_cast<QObject*>(dynamic_cast<void*>(source));
}

SceneRig::SceneRig()
    : scene(std::make_unique<Scene>(&root))
{
    API->SetScene(scene.get());
}

SceneRig::~SceneRig()
{
    API->SetScene(nullptr);
    scene.reset();
}

SceneItem* SceneRig::AddVote(const QString& name)
{
    return scene->AddSource(L"Pollmark", name.toStdWString().c_str(), false);
}

ChatRig::ChatRig()
    : server_(std::make_unique<ChatSimServer>())
{
}

ChatRig::~ChatRig()
{
    if (VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(false))
        chat->Stop();
    server_.reset();
}

bool ChatRig::Start()
{
    if (!server_->Listen())
        return false;
    VelmarBaseDataCenter::danmu_servers_ = ChatSimServer::ServerList({server_.get()});
    VelmarBaseDataCenter::uid_ = 501;
    VelmarBaseDataCenter::gid_ = 77;
    VelmarBaseDataCenter::danmu_time_stamp_ = 1700000000;
    VelmarBaseDataCenter::sid_ = QStringLiteral("test-session");
    Singleton<VelmarDanmuSystem>::Instance(true)->Start();
    return QTest::qWaitFor([this]() { return server_->LastSession() && server_->LastSession()->LoggedIn(); }, 10000);
}

bool ChatRig::Chat(const QString& nickname, const QString& content)
{
    return ChatMany({qMakePair(nickname, content)});
}

bool ChatRig::ChatMany(const QList<QPair<QString, QString>>& lines)
{
    QSignalSpy spy(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveChatMessage);
    for (const auto& line : lines)
        server_->Broadcast(ChatSimMessages::ChatLine(uid_++, line.first, line.second));
    return QTest::qWaitFor([&]() { return spy.count() >= lines.size(); }, 10000);
}

bool TextDrawnAt(const QImage& actual, const QImage& reference, const QString& text, int pixelSize, DWORD colour,
    float x, float y, const QString& face, bool bold, bool centred, bool rightAligned)
{
    GraphicsSystem* previous = GS;
    GraphicsSystem scratch(UINT(reference.width()), UINT(reference.height()));
    GS = &scratch;
    SimpleTextShow show;
    show.SetText(text.toStdWString().c_str());
    show.SetFontSize(pixelSize);
    show.SetFont(face.toStdWString().c_str());
    show.SetBold(bold);
    show.SetColor(colour);
    show.UpdateTexture();
    if (centred)
        x -= float(show.TextWidth()) / 2.0f;
    if (rightAligned)
        x -= float(show.TextWidth());
    std::unique_ptr<Texture> back(scratch.CreateTextureFromImage(reference));
    scratch.BeginFrame(0x00000000);
    scratch.DrawSprite(back.get(), 0xFFFFFFFF, 0, 0, float(reference.width()), float(reference.height()));
    show.Render(0xFFFFFFFF, x, y);
    scratch.EndFrame();
    GS = previous;
    const QRect box(int(std::lround(x)), int(std::lround(y)), int(show.TextWidth()), int(show.TextHeight()));
    if (box.isEmpty())
        return false;
    const QImage expected = scratch.GetCanvas().copy(box);
    const QImage got = actual.copy(box);
    return expected == got;
}

} // namespace PollmarkTest
