// The room manager's keyword check against the chat client's received path, in the same run:
//   receive - a realistic stream (ChatSimMessages::Realistic: mixed Chinese and Latin chat lines,
//             gifts, audience counts) from a simulated server in its own thread, written in 4 KiB
//             bursts of whole frames, through the logged-in client: socket -> frames -> JSON -> typed
//             message -> a counting slot. Messages per second (wall) and client CPU per message.
//   check   - the Roomwarden worker (loaded from bin/plugins/ as the host loads it, configured with
//             200 keywords, Chinese and Latin, 2 to 12 characters) on the same chat lines, already
//             typed, emitted one by one: chat lines per second of the block check alone.
//   both    - the receive run again with the worker connected.
// Each figure is the best of three rounds (the machine may be shared). The check should stay far
// from being the bottleneck: its rate at least three times the receive path's.
//
// Usage: bench_roomwarden [messages, default 100000]
#include "ChatSimFrame.h"
#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "OBSApi.h"
#include "PluginHarness.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

/// 200 keywords as a streamer's list looks: spam and abuse words, Chinese (2-6 characters) and Latin
/// (4-12), none of them in the realistic stream, so every line is checked against all of them.
QStringList Keywords()
{
    const QStringList chinese = {"代练", "加微信", "免费领", "刷钻石", "低价出售", "私聊有惊喜", "点击链接",
        "兼职日结", "刷单", "外挂", "辅助科技", "代充", "包上分", "约吗", "加群", "返利", "博彩", "充值优惠",
        "黑号", "卖号"};
    const QStringList latin = {"vx123", "free skins", "click here", "cheap coins", "boost service", "aimbot",
        "wallhack", "giveaway link", "promo code", "join my discord", "follow4follow", "dm me now"};
    QStringList out;
    for (int i = 0; out.size() < 200; ++i) {
        const bool useChinese = i % 5 < 3;
        const QStringList& pool = useChinese ? chinese : latin;
        const QString base = pool.at(i % pool.size());
        // Variants as lists grow in practice: the word with a suffix or a number.
        out << (i < pool.size() ? base : base + (useChinese ? QStringLiteral("群%1").arg(i) : QStringLiteral("_%1").arg(i)));
    }
    return out;
}

struct Counter {
    long long messages = 0;
    long long checksum = 0;
};

struct Run {
    double seconds = 1e9;
    double cpuSeconds = 1e9;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1000, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    // bin/ as the working folder, as under the host; $VELMAR_BIN_DIR or this build's own.
    VelmarTest::EnterBinDir();
    VelmarTest::UsePrivateEnvironment(); // the chat client logs and reads its settings in a folder of its own

    QByteArray stream;
    QList<QJsonObject> chatObjects;
    for (int i = 0; i < count; ++i) {
        const QJsonObject obj = ChatSimMessages::Realistic(i);
        stream += ChatSimFrames::Frame(obj, ChatSimEncoding::Plain);
        if (obj.value(QStringLiteral("cmdid")).toString() == QLatin1String("chatmessage"))
            chatObjects << obj;
    }

    QThread serverThread;
    serverThread.start();
    auto* server = new ChatSimServer();
    server->moveToThread(&serverThread);
    QMetaObject::invokeMethod(server, [server] { server->Listen(); }, Qt::BlockingQueuedConnection);
    VelmarBaseDataCenter::danmu_servers_ = ChatSimServer::ServerList({server});
    VelmarBaseDataCenter::uid_ = 1001;
    VelmarBaseDataCenter::gid_ = 2002;
    VelmarBaseDataCenter::room_id_ = 5001;
    VelmarBaseDataCenter::danmu_time_stamp_ = 1700000000;
    VelmarBaseDataCenter::sid_ = QStringLiteral("bench");
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
    Counter counter;
    QObject::connect(chat, &VelmarDanmuSystem::ReceiveChatMessage, chat, [&](Danmu_ChatMessage& m) {
        ++counter.messages;
        counter.checksum += m.content.size();
    });
    QObject::connect(chat, &VelmarDanmuSystem::ReceiveGiftMessage, chat, [&](Danmu_GiftMessage&) { ++counter.messages; });
    QObject::connect(chat, &VelmarDanmuSystem::ReceiveUserCountMessage, chat, [&](Danmu_UserCountMessage&) { ++counter.messages; });
    chat->Start();
    {
        QEventLoop loop;
        QObject::connect(chat, &VelmarDanmuSystem::StatusChange, &loop, [&](int s) {
            if (s == 3)
                loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ChatSimSession* session = nullptr;
    QMetaObject::invokeMethod(server, [&] { session = server->LastSession(); }, Qt::BlockingQueuedConnection);
    if (chat->GetStatus() != 3 || !session) {
        std::fprintf(stderr, "client did not log in\n");
        return 1;
    }

    auto receive = [&]() {
        counter.messages = 0;
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (counter.messages >= count)
                loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        const double cpuBefore = ThreadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(session, [&] { session->SendBursts(stream, 4096); }, Qt::QueuedConnection);
        loop.exec();
        Run r;
        r.seconds = double(clock.nsecsElapsed()) / 1e9;
        r.cpuSeconds = ThreadCpuSeconds() - cpuBefore;
        if (counter.messages < count)
            std::fprintf(stderr, "timed out: %lld of %d messages\n", counter.messages, count);
        return r;
    };
    auto best = [](Run a, const Run& b) {
        a.seconds = std::min(a.seconds, b.seconds);
        a.cpuSeconds = std::min(a.cpuSeconds, b.cpuSeconds);
        return a;
    };

    receive(); // warm-up
    Run plain;
    for (int round = 0; round < 3; ++round)
        plain = best(plain, receive());

    // The worker, configured as the streamer would, through a source of the loaded plug-in.
    QString error;
    if (!VelmarTest::PluginHarness::Load(QStringLiteral("Roomwarden"), QStringLiteral("RoomwardenPlugin"), &error)) {
        std::fprintf(stderr, "cannot load Roomwarden: %s\n", qPrintable(error));
        return 1;
    }
    XElement root(L"scene");
    Scene scene(&root);
    API->SetScene(&scene);
    SceneItem* item = scene.AddSource(L"RoomwardenPlugin", L"warden", false);
    XElement* data = item->GetElement()->GetElement(L"data");
    const QStringList keywords = Keywords();
    data->SetInt(L"block_open", 1);
    data->SetQString(L"block_text", keywords.join(QLatin1Char(';')));
    item->GetSource()->UpdateSettings();
    const int sentBefore = int(session->ReceivedFrames(QStringLiteral("blockuser")).size());

    // The check alone: the chat system's signal emitted with typed messages, only the worker listening.
    QObject::disconnect(chat, &VelmarDanmuSystem::ReceiveChatMessage, chat, nullptr);
    QList<Danmu_ChatMessage> typed;
    for (const QJsonObject& obj : qAsConst(chatObjects))
        typed << Danmu_ChatMessage(obj);
    Run check;
    for (int round = 0; round < 4; ++round) { // the first is a warm-up
        const double cpuBefore = ThreadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        for (Danmu_ChatMessage& m : typed)
            emit chat->ReceiveChatMessage(m);
        Run r;
        r.seconds = double(clock.nsecsElapsed()) / 1e9;
        r.cpuSeconds = ThreadCpuSeconds() - cpuBefore;
        if (round > 0)
            check = best(check, r);
    }

    // Receive path with the worker listening.
    QObject::connect(chat, &VelmarDanmuSystem::ReceiveChatMessage, chat, [&](Danmu_ChatMessage& m) {
        ++counter.messages;
        counter.checksum += m.content.size();
    });
    Run both;
    for (int round = 0; round < 3; ++round)
        both = best(both, receive());
    QCoreApplication::processEvents();
    const int blocks = int(session->ReceivedFrames(QStringLiteral("blockuser")).size()) - sentBefore;

    const double receiveRate = count / plain.seconds;
    const double checkRate = typed.size() / check.seconds;
    std::printf("bench_roomwarden: %d messages (%d chat lines), %d keywords (%d Chinese), best of 3 rounds\n", count,
        int(typed.size()), int(keywords.size()),
        int(std::count_if(keywords.begin(), keywords.end(), [](const QString& k) { return k.at(0).unicode() > 0x2E80; })));
    std::printf("receive path           %10.0f messages/s  client CPU %.2f us/message\n", receiveRate,
        plain.cpuSeconds * 1e6 / count);
    std::printf("block check (200 kw)   %10.0f chat lines/s  CPU %.2f us/line\n", checkRate,
        check.cpuSeconds * 1e6 / double(typed.size()));
    std::printf("receive with the check %10.0f messages/s  client CPU %.2f us/message\n", count / both.seconds,
        both.cpuSeconds * 1e6 / count);
    std::printf("check / receive rate: %.1fx (target >= 3x); block requests sent: %d\n", checkRate / receiveRate, blocks);

    scene.RemoveSceneItem(item);
    API->SetScene(nullptr);
    chat->Stop();
    QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
