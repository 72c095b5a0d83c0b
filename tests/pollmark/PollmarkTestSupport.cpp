#include "PollmarkTestSupport.h"

#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "LogManager.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace PollmarkTest {

namespace {

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString& StartDir()
{
    static QString dir;
    return dir;
}

} // namespace

void InitEnvironment()
{
    StartDir() = QDir::currentPath();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Folder().filePath(QStringLiteral("config")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Folder().filePath(QStringLiteral("config")));
    delete Singleton<LogManager>::m_pInstance;
    Singleton<LogManager>::m_pInstance = new LogManager(Folder().filePath(QStringLiteral("log.txt")));
    QDir::setCurrent(qEnvironmentVariable("VELMAR_BIN_DIR"));
}

QString OutputDir()
{
    return StartDir();
}

QString LogText()
{
    QFile file(Folder().filePath(QStringLiteral("log.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

Plugin* LoadPollmark(QString* error)
{
    static Plugin plugin;
    if (plugin.loadResult)
        return &plugin;
    plugin.library.setFileName(qEnvironmentVariable("VELMAR_BIN_DIR") + QStringLiteral("/plugins/Pollmark.so"));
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
QList<QPointer<QTimer>>& PendingPolls()
{
    static QList<QPointer<QTimer>> polls;
    return polls;
}
} // namespace

void CancelPendingAnswers()
{
    for (const QPointer<QTimer>& poll : PendingPolls()) {
        if (poll)
            poll->deleteLater();
    }
    PendingPolls().clear();
}

void AnswerDialog(std::function<void(QDialog*)> answer)
{
    auto* poll = new QTimer;
    PendingPolls().append(poll);
    auto attempts = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, attempts, answer]() {
        QDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("win_vote_setting") && w->isVisible())
                dialog = qobject_cast<QDialog*>(w);
        }
        if (!dialog) {
            if (++*attempts > 500)
                poll->deleteLater(); // 5 s without a dialog: give up, the test's checks will fail
            return;
        }
        poll->stop();
        poll->deleteLater();
        answer(dialog);
        if (dialog->isVisible()) {
            if (auto* close = dialog->findChild<QPushButton*>(QStringLiteral("close_btn")))
                close->click();
        }
    });
    poll->start(10);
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
