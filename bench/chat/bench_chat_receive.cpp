// Throughput of the chat client's received path, measured end to end on loopback:
//   socket bytes -> framing -> JSON -> typed message -> a connected slot
// for a realistic stream (mixed Chinese and Latin chat lines, gifts, audience counts), plain and
// compressed, next to QJsonDocument::fromJson and the client's own JSON parser alone on the same
// payloads in the same run. The plain stream also goes through the client with each of the
// parser's two builders (Direct, into Qt's storage; Portable, through QJsonObject's interface) in
// alternating runs, each builder's best and median shown. Also counts heap allocations per message
// and the memory held while 100,000 messages wait in the packet queue.
//
// The simulated server runs in its own thread and writes as a busy chat server does: bursts of
// whole frames (4 KiB, some twenty chat lines, unless --burst says otherwise), each burst in its own
// send as soon as the system takes it. The client is the slower side, so what it reads per
// readyRead is decided by its own socket, not by the server's burst size.
//
// Usage: bench_chat_receive [messages] [--only plain|compressed] [--rounds N] [--burst BYTES]
//                           [--perf-ctl CTL_FIFO,ACK_FIFO]
//   messages   default 200000
//   --rounds   rounds of the measured phases (default 3); each figure is its round with the least
//              client CPU time, since the machine may be shared
//   --burst    the server's burst size in bytes; 0 writes each stream in one write
//   --only     run only the client phase named (no parse-only, typed, inflate or queue figures), so
//              that a profile of the run is not dominated by building the streams
//   --perf-ctl the fifos of `perf record --control fifo:CTL,ACK --delay=-1`: events are enabled
//              for the measured client phases only, e.g.
//                mkfifo ctl ack
//                perf record --call-graph dwarf --control fifo:ctl,ack --delay=-1 --
//                    bench_chat_receive --only plain --rounds 1 --perf-ctl ctl,ack   (one line)
#include "BenchAllocations.h"
#include "BenchPerfControl.h"
#include "ChatFields.h"
#include "ChatJson.h"
#include "ChatSimFrame.h"
#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "DanmuFrameCodec.h"
#include "DanmuStreamReader.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuConnection.h"
#include "VelmarDanmuSystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

long StatusKb(const char* field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

struct Sink {
    long long messages = 0;
    long long checksum = 0;  // keeps the slot's reads observable
};

struct Figures {
    double seconds = 0;
    double cpu_seconds = 0;  ///< CPU time of the client's (main) thread
    double process_cpu_seconds = 0;  ///< CPU time of the whole process (client, simulated server, system)
    long long allocs = 0;
};

double CpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double ThreadCpuSeconds()
{
    return CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double ProcessCpuSeconds()
{
    return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

PerfControl* g_perf = nullptr;

/// Streams `stream` (holding `count` messages) from a simulated server to the logged-in client and
/// waits until the slot has seen all of them.
int g_burst_bytes = 4096;

/// The server side of a run: `stream` in bursts of g_burst_bytes (whole frames), or in one write.
void ServerSend(ChatSimSession* session, const QByteArray& stream)
{
    QMetaObject::invokeMethod(
        session,
        [session, stream] {
            if (g_burst_bytes > 0)
                session->SendBursts(stream, g_burst_bytes);
            else
                session->SendRaw(stream);
        },
        Qt::QueuedConnection);
}

Figures RunThroughClient(ChatSimSession* session, Sink* sink, const QByteArray& stream, long long count,
                         bool profiled = true)
{
    sink->messages = 0;
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(60000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (sink->messages >= count)
            loop.quit();
    });
    poll.start(1);

    if (profiled && g_perf)
        g_perf->Enable();
    const long long allocs_before = g_allocs.load();
    const double cpu_before = ThreadCpuSeconds();
    const double process_cpu_before = ProcessCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    // The server lives in its own thread, as a remote server would: its writes do not take turns
    // with the client's reads.
    ServerSend(session, stream);
    loop.exec();
    Figures f;
    f.seconds = clock.nsecsElapsed() / 1e9;
    f.cpu_seconds = ThreadCpuSeconds() - cpu_before;
    f.process_cpu_seconds = ProcessCpuSeconds() - process_cpu_before;
    f.allocs = g_allocs.load() - allocs_before;
    if (profiled && g_perf)
        g_perf->Disable();
    if (sink->messages < count)
        std::fprintf(stderr, "timed out: %lld of %lld messages\n", sink->messages, count);
    return f;
}


} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int count = 200000;
    int rounds = 3;
    QString only;
    QString perf_spec;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--only") && i + 1 < args.size())
            only = args.at(++i);
        else if (args.at(i) == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--burst") && i + 1 < args.size())
            g_burst_bytes = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--perf-ctl") && i + 1 < args.size())
            perf_spec = args.at(++i);
        else
            count = args.at(i).toInt();
    }
    if (count <= 0 || rounds <= 0 || g_burst_bytes < 0 || (!only.isEmpty() && only != QLatin1String("plain") && only != QLatin1String("compressed"))) {
        std::fprintf(stderr, "usage: bench_chat_receive [messages] [--only plain|compressed] [--rounds N] [--burst BYTES] "
                             "[--perf-ctl CTL_FIFO,ACK_FIFO]\n");
        return 2;
    }
    const bool run_plain = only.isEmpty() || only == QLatin1String("plain");
    const bool run_compressed = only.isEmpty() || only == QLatin1String("compressed");
    const bool run_all = only.isEmpty();
    PerfControl perf(perf_spec);
    g_perf = &perf;
    VelmarTest::UsePrivateEnvironment(); // the client logs and reads its settings in a folder of its own

    // Payloads and streams.
    QList<QByteArray> payloads;
    payloads.reserve(count);
    long long payload_bytes = 0;
    int chats = 0, gifts = 0, others = 0;
    QList<QJsonObject> objects;
    for (int i = 0; i < count; ++i) {
        const QJsonObject obj = ChatSimMessages::Realistic(i);
        const QString kind = obj.value(QStringLiteral("cmdid")).toString();
        chats += kind == QLatin1String("chatmessage");
        gifts += kind == QLatin1String("Gift.Display");
        others += kind == QLatin1String("getuc");
        objects.append(obj);
        payloads.append(QJsonDocument(obj).toJson(QJsonDocument::Compact));
        payload_bytes += payloads.last().size();
    }
    QByteArray plain_stream, compressed_stream;
    for (const QJsonObject& obj : objects) {
        // The warm-up and the queue figures use the plain stream in every mode.
        plain_stream += ChatSimFrames::Frame(obj, ChatSimEncoding::Plain);
        if (run_compressed)
            compressed_stream += ChatSimFrames::Frame(obj, ChatSimEncoding::Compressed);
    }
    objects.clear();
    std::printf("messages: %d (chat %d, gift %d, audience %d), mean payload %.1f bytes\n", count, chats, gifts,
                others, double(payload_bytes) / count);
    std::printf("stream: plain %.1f MiB, compressed %.1f MiB; server writes %s\n", plain_stream.size() / 1048576.0,
                compressed_stream.size() / 1048576.0,
                g_burst_bytes > 0 ? qPrintable(QStringLiteral("bursts of whole frames up to %1 bytes").arg(g_burst_bytes))
                                  : "each stream in one write");

    // Parse only, on the same payloads: Qt's QJsonDocument::fromJson (the reference of the "vs parse"
    // columns), and the chat client's own parser.
    const auto qt_parse = [](const QByteArray& p) { return QJsonDocument::fromJson(p).object(); };
    const auto chat_parse = [](const QByteArray& p) {
        QJsonObject object;
        ChatJson::ParseObject(p, &object);
        return object;
    };
    auto parse_only = [&](auto parse) {
        Figures f;
        long long keys = 0;
        const long long allocs_before = g_allocs.load();
        const double cpu_before = ThreadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        for (const QByteArray& p : qAsConst(payloads))
            keys += parse(p).size();
        f.seconds = clock.nsecsElapsed() / 1e9;
        f.cpu_seconds = ThreadCpuSeconds() - cpu_before;
        f.process_cpu_seconds = f.cpu_seconds;
        f.allocs = g_allocs.load() - allocs_before;
        if (keys == 0)
            std::printf("?\n");
        return f;
    };

    // Typed messages alone, from objects parsed beforehand as the client parses them: fields read
    // in one pass over each object (as the client does) and one lookup per field, in alternating
    // rounds, each the best of its rounds in CPU time of this thread.
    if (run_all) {
        QList<QJsonObject> parsed;
        parsed.reserve(payloads.size());
        for (const QByteArray& p : qAsConst(payloads))
            parsed.append(chat_parse(p));
        long long sum = 0;
        double best[2] = {0, 0}; // one pass, per field
        for (int round = 0; round < 2 * rounds; ++round) {
            const bool per_field = round % 2 == 1;
            ChatFields::ForcePerField(per_field);
            const double cpu_before = ThreadCpuSeconds();
            for (const QJsonObject& obj : qAsConst(parsed)) {
                const QString cmdid = obj.value(QLatin1String("cmdid")).toString();
                if (cmdid == QLatin1String("chatmessage"))
                    sum += Danmu_ChatMessage(obj).fromuid;
                else if (cmdid == QLatin1String("Gift.Display"))
                    sum += Danmu_GiftMessage(obj).count;
                else
                    sum += Danmu_UserCountMessage(obj).count;
            }
            const double us = (ThreadCpuSeconds() - cpu_before) * 1e6 / parsed.size();
            if (best[per_field] <= 0 || us < best[per_field])
                best[per_field] = us;
        }
        ChatFields::ForcePerField(false);
        std::printf("typed message from a parsed object: %.2f us CPU per message, %.2f with one lookup per field "
                    "(%lld)\n", best[0], best[1], sum % 10);
    }

    // Inflate alone: one ~300-byte compressed frame.
    double inflate_us = 0;
    if (run_all) {
        QJsonObject big = ChatSimMessages::ChatLine(123456, QStringLiteral("夜猫子Neko"),
                                                    QStringLiteral("主播今天状态不错啊，这波操作666 gg wp 下一局加油!"));
        big.insert(QStringLiteral("medal"), QStringLiteral("铁粉 Lv.12 fan club of PixelKnight"));
        const QByteArray json = QJsonDocument(big).toJson(QJsonDocument::Compact);
        const QByteArray frame = DanmuFrameCodec::EncodeCompressed(10000, 0x0F06, json);
        const int rounds = 200000;
        QByteArray out;
        bool zlib_error = false;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < rounds; ++i)
            DanmuFrameCodec::Inflate(frame.constData() + 12, quint32(frame.size() - 12), quint32(json.size()), &out,
                                     &zlib_error);
        inflate_us = clock.nsecsElapsed() / 1e3 / rounds;
        std::printf("inflate: %d-byte payload (%d compressed): %.2f us per frame\n", json.size(),
                    frame.size() - 12, inflate_us);
    }

    // The stream reader alone (framing, inflating, JSON; no socket, no queue), fed in reads of the
    // size the connection's socket delivers, so the socket's share of the client path shows.
    if (run_all) {
        auto reader_us = [&](const QByteArray& stream) {
            DanmuStreamReader reader;
            long long frames = 0;
            QElapsedTimer clock;
            clock.start();
            for (int at = 0; at < stream.size(); at += 4096) {
                reader.Append(stream.constData() + at, qMin(4096, stream.size() - at));
                for (;;) {
                    const DanmuStreamReader::Verdict verdict = reader.Next().verdict;
                    if (verdict == DanmuStreamReader::Verdict::NeedMore
                        || verdict == DanmuStreamReader::Verdict::Broken)
                        break;
                    frames += verdict == DanmuStreamReader::Verdict::Frame;
                }
            }
            const double us = clock.nsecsElapsed() / 1e3 / qMax<long long>(frames, 1);
            if (frames != count)
                std::fprintf(stderr, "stream reader: %lld frames of %d\n", frames, count);
            return us;
        };
        const double plain_reader_us = reader_us(plain_stream);
        const double compressed_reader_us = reader_us(compressed_stream);
        std::printf("stream reader alone, 4 KiB reads: %.2f us per message plain, %.2f compressed\n", plain_reader_us,
                    compressed_reader_us);
    }

    // The client, logged in to a simulated server.
    QThread server_thread;
    server_thread.start();
    auto* server = new ChatSimServer();
    server->moveToThread(&server_thread);
    QMetaObject::invokeMethod(server, [server] { server->Listen(); }, Qt::BlockingQueuedConnection);
    VelmarBaseDataCenter::danmu_servers_ = ChatSimServer::ServerList({server});
    VelmarBaseDataCenter::uid_ = 1001;
    VelmarBaseDataCenter::gid_ = 2002;
    VelmarBaseDataCenter::danmu_time_stamp_ = 1700000000;
    VelmarBaseDataCenter::sid_ = QStringLiteral("bench");
    VelmarDanmuSystem* system = Singleton<VelmarDanmuSystem>::Instance(true);
    Sink sink;
    QObject::connect(system, &VelmarDanmuSystem::ReceiveChatMessage, system, [&](Danmu_ChatMessage& m) {
        ++sink.messages;
        sink.checksum += m.content.size() + m.fromuid;
    });
    QObject::connect(system, &VelmarDanmuSystem::ReceiveGiftMessage, system, [&](Danmu_GiftMessage& m) {
        ++sink.messages;
        sink.checksum += m.count + m.gift.id;
    });
    QObject::connect(system, &VelmarDanmuSystem::ReceiveUserCountMessage, system, [&](Danmu_UserCountMessage& m) {
        ++sink.messages;
        sink.checksum += m.count;
    });
    system->Start();
    {
        QEventLoop loop;
        QObject::connect(system, &VelmarDanmuSystem::StatusChange, &loop, [&](int s) {
            if (s == 3)
                loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (system->GetStatus() != 3) {
        std::fprintf(stderr, "client did not log in\n");
        return 1;
    }
    ChatSimSession* session = nullptr;
    QMetaObject::invokeMethod(server, [&] { session = server->LastSession(); }, Qt::BlockingQueuedConnection);

    // Warm-up on whole frames, then the measured runs.
    {
        int offset = 0;
        for (int i = 0; i < count / 10; ++i)
            offset += DanmuFrameCodec::Decode(plain_stream, offset).consumed;
        RunThroughClient(session, &sink, plain_stream.left(offset), count / 10, false);
    }
    // Rounds of parse-only, plain and compressed one after the other, so that all three see the
    // same machine; each figure is the round with the least client CPU time (the machine is shared).
    // The plain stream goes through the client twice a round, once with each JSON builder, in
    // alternating order (Direct first in even rounds), for the builder comparison below.
    Figures parse, chat_json, portable_json, plain, plain_portable, compressed;
    std::vector<Figures> direct_runs, portable_runs;
    auto keep_best = [](Figures* best, const Figures& f) {
        if (best->seconds <= 0 || f.cpu_seconds < best->cpu_seconds)
            *best = f;
    };
    const auto portable_parse = [](const QByteArray& p) {
        QJsonObject object;
        ChatJson::ParseObjectWith(ChatJson::Builder::Portable, p.constData(), size_t(p.size()), &object);
        return object;
    };
    for (int round = 0; round < rounds; ++round) {
        if (run_all) {
            keep_best(&parse, parse_only(qt_parse));
            keep_best(&chat_json, parse_only(chat_parse));
            keep_best(&portable_json, parse_only(portable_parse));
        }
        if (run_plain) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool portable = (turn == 1) == (round % 2 == 0);
                ChatJson::ForcePortableBuilder(portable);
                const Figures f = RunThroughClient(session, &sink, plain_stream, count);
                (portable ? portable_runs : direct_runs).push_back(f);
                keep_best(portable ? &plain_portable : &plain, f);
            }
            ChatJson::ForcePortableBuilder(false);
        }
        if (run_compressed)
            keep_best(&compressed, RunThroughClient(session, &sink, compressed_stream, count));
    }

    auto rate = [&](const Figures& f) { return count / f.seconds; };
    auto us = [&](double seconds) { return seconds * 1e6 / count; };
    std::printf("\n%-44s %10s %9s %9s %9s %9s %9s %11s\n", "path", "msgs/s", "vs parse", "wall us", "CPU us",
                "CPU vs", "server us", "allocs/msg");
    auto row = [&](const char* name, const Figures& f) {
        if (f.seconds <= 0)
            return;
        char versus[32] = "-", cpu_versus[32] = "-";
        if (parse.seconds > 0) {
            std::snprintf(versus, sizeof versus, "%.0f%%", 100.0 * rate(f) / rate(parse));
            std::snprintf(cpu_versus, sizeof cpu_versus, "%.0f%%", 100.0 * parse.cpu_seconds / f.cpu_seconds);
        }
        std::printf("%-44s %10.0f %9s %9.2f %9.2f %9s %9.2f %11.2f\n", name, rate(f), versus, us(f.seconds),
                    us(f.cpu_seconds), cpu_versus, us(f.process_cpu_seconds - f.cpu_seconds),
                    double(f.allocs) / count);
    };
    row("QJsonDocument::fromJson only", parse);
    row("ChatJson::ParseObject only", chat_json);
    row("ChatJson, Portable builder only", portable_json);
    row("socket -> frame -> JSON -> message -> slot", plain);
    row("same, Portable builder", plain_portable);
    row("same, zlib-compressed frames", compressed);
    std::printf("(per message: wall time; CPU of the client's thread and its ratio to parsing alone; CPU of the\n"
                " simulated server's thread and the system work it does on the loopback, on the same machine)\n");
    if (!direct_runs.empty()) {
        // Per message, end to end on the plain stream; "gain" is how much faster Direct is
        // (Portable's time over Direct's, less one).
        const auto stats = [&](const std::vector<Figures>& runs, double Figures::*field, double* best,
                               double* median) {
            std::vector<double> v;
            for (const Figures& f : runs)
                v.push_back(us(f.*field));
            std::sort(v.begin(), v.end());
            *best = v.front();
            *median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        std::printf("\nDirect vs Portable builder, socket -> typed message -> slot, plain frames, %d alternating "
                    "runs each%s:\n",
                    int(direct_runs.size()),
                    ChatJson::DirectBuilderUsable() ? "" : " (direct builder NOT usable here: both are Portable)");
        std::printf("%-28s %12s %12s %12s %12s\n", "", "best CPU us", "median CPU", "best wall us", "median wall");
        double gain[4] = {};
        double figures[2][4] = {};
        for (int b = 0; b < 2; ++b) {
            const std::vector<Figures>& runs = b == 0 ? direct_runs : portable_runs;
            stats(runs, &Figures::cpu_seconds, &figures[b][0], &figures[b][1]);
            stats(runs, &Figures::seconds, &figures[b][2], &figures[b][3]);
            std::printf("%-28s %12.3f %12.3f %12.3f %12.3f\n", b == 0 ? "Direct builder" : "Portable builder",
                        figures[b][0], figures[b][1], figures[b][2], figures[b][3]);
        }
        for (int i = 0; i < 4; ++i)
            gain[i] = 100.0 * (figures[1][i] / figures[0][i] - 1);
        std::printf("%-28s %11.1f%% %11.1f%% %11.1f%% %11.1f%%\n", "Direct vs Portable builder", gain[0], gain[1],
                    gain[2], gain[3]);
        std::printf("(CPU: the client's thread; wall: until the slot has seen every message. Runs, in order:");
        for (size_t i = 0; i < direct_runs.size(); ++i)
            std::printf(" D %.3f/P %.3f", us(direct_runs[i].cpu_seconds), us(portable_runs[i].cpu_seconds));
        std::printf(" CPU us)\n");
    }
    if (!run_all) {
        Singleton<VelmarDanmuSystem>::Release();
        QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
        server_thread.quit();
        server_thread.wait();
        std::printf("(checksum %lld)\n", sink.checksum);
        return 0;
    }

    // Memory: 100,000 messages (or all of a smaller run) waiting in the packet queue (nobody drains it).
    const int queued = qMin(100000, count);
    QObject::disconnect(system->Connection(), &VelmarDanmuConnection::MsgReady, system, nullptr);
    QByteArray queue_stream = plain_stream.left(0);
    {
        int offset = 0;
        for (int i = 0; i < queued; ++i) {
            const DanmuFrameCodec::Result r = DanmuFrameCodec::Decode(plain_stream, offset);
            offset += r.consumed;
        }
        queue_stream = plain_stream.left(offset);
    }
    payloads.clear();
    plain_stream.clear();
    compressed_stream.clear();
    plain_stream.squeeze();
    compressed_stream.squeeze();
    const long rss_before = StatusKb("VmRSS:");
    const long long allocs_before = g_allocs.load();
    const long long live_before = g_live.load();
    g_peak.store(live_before);
    ServerSend(session, queue_stream);
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            QMutexLocker locker(&VelmarBaseDataCenter::danmu_packets_mutex_);
            if (VelmarBaseDataCenter::danmu_packets_.size() >= queued)
                loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const long rss_after = StatusKb("VmRSS:");
    const long long queue_allocs = g_allocs.load() - allocs_before;
    const long long queue_live = g_live.load() - live_before;
    const long long queue_peak = g_peak.load() - live_before;
    std::printf("\npacket queue: %d messages waiting, RSS %ld -> %ld KiB (+%.1f MiB, %.0f bytes per message), "
                "peak RSS of the process %ld KiB, %.2f allocs per queued message\n",
                int(VelmarBaseDataCenter::danmu_packets_.size()), rss_before, rss_after,
                (rss_after - rss_before) / 1024.0, (rss_after - rss_before) * 1024.0 / queued,
                StatusKb("VmHWM:"), double(queue_allocs) / queued);
    std::printf("packet queue heap: %.1f MiB held by the %d queued messages (%.0f bytes each), "
                "peak %.1f MiB above the start while receiving them\n",
                queue_live / 1048576.0, queued, double(queue_live) / queued, queue_peak / 1048576.0);

    VelmarBaseDataCenter::danmu_packets_.clear();
    Singleton<VelmarDanmuSystem>::Release();
    QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    server_thread.quit();
    server_thread.wait();
    std::printf("(checksum %lld)\n", sink.checksum);
    return 0;
}
