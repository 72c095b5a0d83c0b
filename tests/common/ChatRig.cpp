/*
 * ChatRig runs the chat system against one simulated server. Start points the data center's server
 * list, user and session fields at the listening ChatSimServer, starts the VelmarDanmuSystem
 * singleton and waits until the server's last session has logged in. The Chat, ChatMany and Gift
 * helpers then broadcast JSON through that server and wait, up to kWaitMs each, for the
 * singleton's matching signal. The destructor stops the chat, if its singleton still exists,
 * before the server is destroyed.
 */
#include "ChatRig.h"

#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"

#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int kWaitMs = 10000;

VelmarDanmuSystem* ChatSystem()
{
    return Singleton<VelmarDanmuSystem>::Instance(true);
}

} // namespace

VelmarTest::ChatRig::ChatRig()
    : server_(std::make_unique<ChatSimServer>())
{
}

VelmarTest::ChatRig::~ChatRig()
{
    // The non-creating lookup avoids building a fresh chat system just to stop it after it was
    // released.
    if (VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(false))
        chat->Stop();
    // The server goes away only after Stop, so Stop's logout still has a listening peer.
    server_.reset();
}

bool VelmarTest::ChatRig::Start()
{
    // If listening fails, nothing in the data center is changed.
    if (!server_->Listen())
        return false;
    VelmarBaseDataCenter::danmu_servers_ = ChatSimServer::ServerList({server_.get()});
    VelmarBaseDataCenter::uid_ = 501;
    VelmarBaseDataCenter::gid_ = 77;
    VelmarBaseDataCenter::danmu_time_stamp_ = 1700000000;
    VelmarBaseDataCenter::sid_ = QStringLiteral("test-session");
    ChatSystem()->Start();
    // qWaitFor returns false if no login arrives within kWaitMs.
    return QTest::qWaitFor([this]() { return server_->LastSession() && server_->LastSession()->LoggedIn(); }, kWaitMs);
}

bool VelmarTest::ChatRig::LogInAgain(const QString& sessionToken)
{
    VelmarBaseDataCenter::sid_ = sessionToken;
    // The count is taken before the stop, so only a new connection can satisfy the wait, never the
    // old session that is still marked logged in.
    const int connections = server_->AcceptedCount();
    ChatSystem()->Stop();
    ChatSystem()->Start();
    return QTest::qWaitFor(
        [&]() { return server_->AcceptedCount() > connections && server_->LastSession()->LoggedIn(); }, kWaitMs);
}

QJsonObject VelmarTest::ChatRig::LastLogin() const
{
    return server_->LastSession() ? server_->LastSession()->LoginRequest() : QJsonObject();
}

bool VelmarTest::ChatRig::Chat(const QString& nickname, const QString& content, int permission)
{
    QSignalSpy spy(ChatSystem(), &VelmarDanmuSystem::ReceiveChatMessage);
    // uid_ goes up by one for each broadcast line, so every line comes from a distinct sender id.
    QJsonObject line = ChatSimMessages::ChatLine(uid_++, nickname, content);
    line.insert(QStringLiteral("permission"), permission);
    server_->Broadcast(line);
    return QTest::qWaitFor([&]() { return spy.count() >= 1; }, kWaitMs);
}

bool VelmarTest::ChatRig::ChatMany(const QList<QPair<QString, QString>>& lines)
{
    QSignalSpy spy(ChatSystem(), &VelmarDanmuSystem::ReceiveChatMessage);
    for (const auto& line : lines)
        server_->Broadcast(ChatSimMessages::ChatLine(uid_++, line.first, line.second));
    // With an empty list the wait succeeds at once, since a count of 0 already meets it.
    return QTest::qWaitFor([&]() { return spy.count() >= lines.size(); }, kWaitMs);
}

bool VelmarTest::ChatRig::ChatMany(const QStringList& contents, const QString& nickname)
{
    QList<QPair<QString, QString>> lines;
    for (const QString& content : contents)
        lines << qMakePair(nickname, content);
    return ChatMany(lines);
}

bool VelmarTest::ChatRig::Gift(const QJsonObject& message)
{
    QSignalSpy spy(ChatSystem(), &VelmarDanmuSystem::ReceiveGiftMessage);
    server_->Broadcast(message);
    return QTest::qWaitFor([&]() { return spy.count() >= 1; }, kWaitMs);
}
