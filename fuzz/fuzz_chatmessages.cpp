// Received chat JSON into the typed messages, and the data centre's readers of the platform's
// answers: the room (with its Base64 chat-server list) and the gift list.
//
// Input: one JSON text. It is parsed the way the chat connection parses a payload, then taken as a
// gift-list answer, as a room answer, as a chat packet dispatched by the chat system, and as the
// text of a server list. Checks: a parsed object survives Qt's serialisation and a second parse
// unchanged, and every key in it is found by lookup; a server list read from any text is never
// empty (the stored default stands in); every message class reads the same fields from the object
// in one pass as with one lookup per field.
#include "ChatJson.h"
#include "FuzzSupport.h"
#include "MessageFields.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace {

/// The protected server-list reader, reached as the room reader reaches it.
struct DataCenter : VelmarBaseDataCenter {
    using VelmarBaseDataCenter::DecodeServerList;
};

/// Every listener reads the fields a plug-in would read.
long long g_sink = 0;

VelmarDanmuSystem* ChatSystem()
{
    static VelmarDanmuSystem* system = [] {
        static int argc = 1;
        static char name[] = "fuzz_chatmessages";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // the chat system's restart timer needs one; never run
        FuzzSupport::QuietProcess();
        VelmarDanmuSystem* s = Singleton<VelmarDanmuSystem>::Instance(true);
        QObject::connect(s, &VelmarDanmuSystem::ReceiveChatMessage, [](Danmu_ChatMessage& m) {
            // Summed in 64 bits: the fields may hold any int.
            g_sink += qint64(m.content.size()) + m.fromname.size() + m.fromuid + m.level + m.guard + m.pos;
        });
        QObject::connect(s, &VelmarDanmuSystem::ReceiveGiftMessage, [](Danmu_GiftMessage& m) {
            g_sink += qint64(m.nickname.size()) + m.count + m.gift.id + m.gift.price + m.gift.name.size();
        });
        QObject::connect(s, &VelmarDanmuSystem::ReceiveOtherMessage, [](QJsonObject m) { g_sink += m.size(); });
        return s;
    }();
    return system;
}

/// Every key of the object and of the objects inside it is found by lookup (QJsonObject searches
/// its sorted keys), with the value iteration gives.
bool KeysFound(const QJsonObject& object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (object.value(it.key()) != it.value())
            return false;
        if (it.value().isObject() && !KeysFound(it.value().toObject()))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VelmarDanmuSystem* system = ChatSystem();
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));

    QJsonObject object;
    if (ChatJson::ParseObject(text, &object)) {
        const QByteArray again = QJsonDocument(object).toJson(QJsonDocument::Compact);
        QJsonObject reparsed;
        FUZZ_CHECK(ChatJson::ParseObject(again, &reparsed));
        // Qt writes an integer past 2^53 through a double, so its own round trip is not exact
        // there: the reading must agree with Qt's reading of the same text.
        FUZZ_CHECK(reparsed == QJsonDocument::fromJson(again).object());
        FUZZ_CHECK(KeysFound(object));
        QStringList one_pass, per_field;
        MessageFieldsBothWays(object, &one_pass, &per_field);
        if (one_pass != per_field) {
            for (int i = 0; i < qMin(one_pass.size(), per_field.size()); ++i) {
                if (one_pass.at(i) != per_field.at(i))
                    std::fprintf(stderr, "one pass %s, per field %s\n", qUtf8Printable(one_pass.at(i)),
                                 qUtf8Printable(per_field.at(i)));
            }
        }
        FUZZ_CHECK(one_pass == per_field);

        VelmarBaseDataCenter::HandleGiftListJson(object);
        VelmarBaseDataCenter::HandleRoomJson(object);
        {
            QMutexLocker locker(&VelmarBaseDataCenter::danmu_packets_mutex_);
            VelmarBaseDataCenter::danmu_packets_.append(object);
        }
        // What the connection's MsgReady signal starts; private, so through the meta-object.
        QMetaObject::invokeMethod(system, "HandleDanmu", Qt::DirectConnection);
    }

    FUZZ_CHECK(!DataCenter::DecodeServerList(QString::fromUtf8(text)).isEmpty());
    return 0;
}
