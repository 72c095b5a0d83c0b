/*
 * Hands a logged-in user object to the shared data store and then starts the chat singleton,
 * taking the object either from memory or from a JSON file. The destructor stops the chat again.
 */
#include "PlatformSession.h"

#include "HostLog.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"

#include <QFile>
#include <QJsonDocument>

PlatformSession::PlatformSession() = default;

PlatformSession::~PlatformSession()
{
    StopChat();
}

bool PlatformSession::StartWithUser(const QJsonObject& user)
{
    if (user.isEmpty()) {
        HostLogFailure("PlatformSession::StartWithUser no user object");
        return false;
    }
    VelmarBaseDataCenter::HandleLoginJson(user);
    StartChat();
    return true;
}

bool PlatformSession::StartWithUserFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        HostLogFailure("PlatformSession::StartWithUserFile cannot read %s", qUtf8Printable(path));
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // A file that is not valid JSON, or whose top level is not an object, gives an empty object
    // here, and StartWithUser then refuses it.
    return StartWithUser(doc.object());
}

void PlatformSession::StartChat()
{
    Singleton<VelmarDanmuSystem>::Instance(true)->Start();
}

void PlatformSession::StopChat()
{
    // Asking with false and checking for null means stopping only touches a chat system that is
    // already there.
    if (VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(false))
        chat->Stop();
}
