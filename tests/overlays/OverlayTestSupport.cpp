#include "OverlayTestSupport.h"

#include "ChatSimFrame.h"
#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "LogManager.h"
#include "QWarningWidget.h"
#include "SimPlatform.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"
#include "VelmarHttpAPI.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace OverlayTest {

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

QList<QPointer<QTimer>>& PendingPolls()
{
    static QList<QPointer<QTimer>> polls;
    return polls;
}

} // namespace

void InitEnvironment()
{
    StartDir() = QDir::currentPath();
    qputenv("XDG_CONFIG_HOME", Folder().filePath(QStringLiteral("config")).toLocal8Bit());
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

Plugin* LoadPlugin(const QString& library, const QString& className, QString* error)
{
    static Plugin plugin;
    if (plugin.loadResult)
        return &plugin;
    plugin.className = className;
    plugin.library.setFileName(qEnvironmentVariable("VELMAR_BIN_DIR") + QStringLiteral("/plugins/") + library
        + QStringLiteral(".so"));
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

void CancelPendingAnswers()
{
    for (const QPointer<QTimer>& poll : PendingPolls()) {
        if (poll)
            poll->deleteLater();
    }
    PendingPolls().clear();
}

void AnswerDialog(const QString& objectName, std::function<void(QDialog*)> answer)
{
    auto* poll = new QTimer;
    PendingPolls().append(poll);
    auto attempts = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, attempts, answer, objectName]() {
        QDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == objectName && w->isVisible())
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

QStringList WarningTexts()
{
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* warning = qobject_cast<QWarningWidget*>(w))
            texts << warning->text();
    }
    return texts;
}

QObject* SourceObject(ImageSource* source)
{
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

SceneItem* SceneRig::Add(const QString& className, const QString& name)
{
    return scene->AddSource(className.toStdWString().c_str(), name.toStdWString().c_str(), false);
}

PlatformRig::PlatformRig()
    : platform_(std::make_unique<SimPlatform>(false, 1))
{
}

PlatformRig::~PlatformRig()
{
    if (VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(false))
        chat->Stop();
    platform_->Stop();
}

bool PlatformRig::Start()
{
    if (!platform_->Start())
        return false;
    platform_->ConfigureClient();
    const QJsonObject answer = VelmarHttpAPI::Http_Login(platform_->Room().account, platform_->Room().password);
    if (answer.value(QLatin1String("code")).toInt(-1) != 0)
        return false;
    VelmarBaseDataCenter::HandleLoginJson(answer.value(QLatin1String("data")).toObject());
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
    chat->Start();
    return QTest::qWaitFor([chat]() { return chat->GetStatus() == 3; }, 10000);
}

ChatSimSession* PlatformRig::Session() const
{
    return platform_->StreamerSession();
}

bool PlatformRig::Gift(const QString& nickname, int giftId, int count, int roomId)
{
    QSignalSpy spy(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveGiftMessage);
    if (roomId < 0) {
        platform_->SendGift(nickname, giftId, count);
    } else {
        const QJsonObject message = ChatSimMessages::Gift(roomId, nickname, giftId, 0, count);
        for (ChatSimServer* server : platform_->ChatServers())
            server->Broadcast(message);
    }
    return QTest::qWaitFor([&]() { return spy.count() >= 1; }, 10000);
}

bool PlatformRig::Chat(int uid, const QString& nickname, const QString& content, int permission)
{
    QSignalSpy spy(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveChatMessage);
    QJsonObject line = ChatSimMessages::ChatLine(uid, nickname, content);
    line.insert(QStringLiteral("permission"), permission);
    for (ChatSimServer* server : platform_->ChatServers())
        server->Broadcast(line);
    return QTest::qWaitFor([&]() { return spy.count() >= 1; }, 10000);
}

bool PlatformRig::Fans(int uid, const QString& nickname)
{
    QSignalSpy spy(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveFansLevelMessage);
    for (ChatSimServer* server : platform_->ChatServers())
        server->Broadcast(ChatSimMessages::FansLevel(uid, 3, nickname));
    return QTest::qWaitFor([&]() { return spy.count() >= 1; }, 10000);
}

QStringList PlatformRig::LinesFromKit() const
{
    QStringList lines;
    for (ChatSimServer* server : platform_->ChatServers()) {
        for (ChatSimSession* session : server->Sessions())
            lines += session->ChatLines();
    }
    return lines;
}

QList<QJsonObject> PlatformRig::BlocksFromKit() const
{
    QList<QJsonObject> blocks;
    for (ChatSimServer* server : platform_->ChatServers()) {
        for (ChatSimSession* session : server->Sessions()) {
            for (const ChatSimFrame& frame : session->ReceivedFrames(QStringLiteral("blockuser")))
                blocks << frame.json;
        }
    }
    return blocks;
}

} // namespace OverlayTest
