/*
 * Helpers for the overlay tests. Environment setup, log text and dialog answering are passed on to
 * the shared test helpers. Warning texts are collected from the open top-level widgets. A rig
 * starts a simulated platform and logs the streamer in through the HTTP API and chat. Gift, Chat
 * and Fans each broadcast one message and wait up to 10 s for the matching signal of the chat
 * singleton, so they rely on Start having brought the chat up first.
 */
#include "OverlayTestSupport.h"

#include "ChatSimFrame.h"
#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "QWarningWidget.h"
#include "SignalWaits.h"
#include "SimPlatform.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"
#include "VelmarHttpAPI.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace OverlayTest {

namespace {

// Holds the folder the test started in. As a function-local static it is built on first use and
// stays empty until InitEnvironment runs.
QString& StartDir()
{
    static QString dir;
    return dir;
}

} // namespace

void InitEnvironment()
{
    VelmarTest::UsePrivateEnvironment();
    // The folder returned by EnterBinDir is kept, so OutputDir still names it after the working
    // folder has changed.
    StartDir() = VelmarTest::EnterBinDir();
}

QString OutputDir()
{
    return StartDir();
}

QString LogText()
{
    return VelmarTest::LogText();
}

void CancelPendingAnswers()
{
    VelmarTest::CancelPendingAnswers();
}

void AnswerDialog(const QString& objectName, std::function<void(QDialog*)> answer)
{
    VelmarTest::AnswerDialog(objectName, std::move(answer));
}

QStringList WarningTexts()
{
    QStringList texts;
    // Only top-level widgets that are QWarningWidget are counted; a warning nested inside another
    // window is not found.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* warning = qobject_cast<QWarningWidget*>(w))
            texts << warning->text();
    }
    return texts;
}

PlatformRig::PlatformRig()
    : platform_(std::make_unique<SimPlatform>(false, 1))
{
}

PlatformRig::~PlatformRig()
{
    // The chat singleton is fetched with false, unlike the true in Start, and is stopped only when
    // it exists. It stops before the platform it talks to.
    if (VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(false))
        chat->Stop();
    platform_->Stop();
}

bool PlatformRig::Start()
{
    if (!platform_->Start())
        return false;
    platform_->ConfigureClient();
    // Login goes through the HTTP API first. Any code other than 0, or a missing code (read as
    // -1), makes Start return false before the chat is touched.
    const QJsonObject answer = VelmarHttpAPI::Http_Login(platform_->Room().account, platform_->Room().password);
    if (answer.value(QLatin1String("code")).toInt(-1) != 0)
        return false;
    // The answer's data object is handed to the data centre before the chat singleton is created
    // and started.
    VelmarBaseDataCenter::HandleLoginJson(answer.value(QLatin1String("data")).toObject());
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
    chat->Start();
    // Waits up to 10 s for the chat status to reach 3, and returns false on timeout.
    return QTest::qWaitFor([chat]() { return chat->GetStatus() == 3; }, 10000);
}

ChatSimSession* PlatformRig::Session() const
{
    return platform_->StreamerSession();
}

bool PlatformRig::Gift(const QString& nickname, int giftId, int count, int roomId)
{
    // The spy is attached before sending, so a signal emitted while the message is still being
    // sent is counted.
    QSignalSpy spy(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveGiftMessage);
    // A negative roomId, the default, sends through the platform's own gift path. Otherwise a gift
    // message for that room is built and broadcast by every chat server.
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
    // The permission field is added to the line after the line is built, so it overrides whatever
    // ChatLine put there.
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
