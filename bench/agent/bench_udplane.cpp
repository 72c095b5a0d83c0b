// Udplane against plain TCP over one lossy link.
//
// Two network namespaces joined by a veth pair; nftables drops N% of the packets arriving on
// each side ("numgen random mod 100 < N drop"), so TCP and the agent's UDP cross the same loss.
// The far namespace runs a TCP echo server, a TCP sink and a tunnel server in front of each; the
// near namespace measures through plain TCP and through the agent:
//   (a) 1 KB messages every 10 ms, round trip p50/p95/p99 at 0%, 2% and 5% loss;
//   (b) bulk throughput at 0%, 1%, 5% and 10% loss through plain TCP, through the bare KCP core
//       (the agent's session settings, fed from memory by the plain KCP loop, no agent) and
//       through the agent; core and agent also against the window bound (send window x MSS /
//       update interval). The agent's ratio to the core in the same run is what its worker costs.
// Messages not echoed before the measuring side gives up count as lost or late and are shown next to
// the percentiles; the latency verdict needs every message back on both paths. Exits non-zero when
// a measurement produced no figures.
// Needs root and network namespaces; without them it says so and exits 0.
//
//   bench_udplane                 the whole comparison
//   bench_udplane --quick         fewer messages and bytes
//   bench_udplane --bulk          only the bulk throughput part (b)
//   bench_udplane --loss 0,5      the bulk part at these loss percentages only
#include "benchpeers.h"
#include "kcp.h"
#include "kcpagent.h"
#include "netio.h"
#include "NetnsLink.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char *kFarIp = bench::NetnsLink::kFarIp;
std::string g_self;
bench::NetnsLink *g_link = nullptr;
bench::Child g_server;

void Cleanup()
{
    g_server.Finish();
    if (g_link)
        g_link->Remove();
}

int Skip(const std::string &why)
{
    std::printf("bench_udplane: skipped, network namespaces unavailable (%s)\n", why.c_str());
    Cleanup();
    return 0;
}

bool StartFarSide()
{
    g_server = bench::NetnsLink::Start(g_link->Far(), g_self, "--serve");
    if (g_server.pid <= 0)
        return false;
    const std::string line = g_server.ReadLine();
    // The far side stops writing after "ready"; its output is not read again.
    ::close(g_server.out);
    g_server.out = -1;
    return line.compare(0, 5, "ready") == 0;
}

// --- measuring side (runs inside the near namespace) --------------------------------------

struct AgentReports {
    std::mutex lock;
    std::string statistics, destroy;
    static void RunInfo(void *user, const char *line)
    {
        auto *self = static_cast<AgentReports *>(user);
        std::lock_guard<std::mutex> locker(self->lock);
        if (std::strncmp(line, "Destroy=", 8) == 0)
            self->destroy = line;
        else
            self->statistics = line;
    }
};

int MeasureSide(int argc, char **argv)
{
    // --measure latency|bulk tcp|agent COUNT_OR_BYTES
    if (argc < 5)
        return 2;
    const std::string what = argv[2], path = argv[3];
    const uint64_t amount = std::strtoull(argv[4], nullptr, 10);
    const bool latency = what == "latency";
    std::string host = kFarIp;
    uint16_t port = latency ? bench::kEchoPort : bench::kSinkPort;
    if (!latency && path == "core") {
        double seconds = 0;
        const double rate = bench::MeasureBulkCore(host, bench::kSinkTunnelPort, amount, &seconds);
        std::printf("BULK %.0f %.3f\n", rate, seconds);
        return 0;
    }
    AgentReports reports;
    KcpAgent *agent = nullptr;
    if (path == "agent") {
        const std::string url = std::string("rtmp://") + kFarIp + ":"
                                + std::to_string(latency ? bench::kEchoTunnelPort : bench::kSinkTunnelPort) + "/live/x";
        agent = new KcpAgent(url.c_str(), 0, 0, 10, nullptr, 0);
        if (agent->GetLastError() != 0) {
            std::printf("ERROR agent %d\n", agent->GetLastError());
            return 1;
        }
        agent->SetRunInfoCallBack(&AgentReports::RunInfo, &reports);
        const std::string local = agent->GetListenUrl();
        host = "127.0.0.1";
        port = uint16_t(std::atoi(local.c_str() + local.find(':', 7) + 1));
    }
    if (latency) {
        const bench::LatencyResult r = bench::MeasureLatency(host, port, int(amount));
        std::printf("LAT %.3f %.3f %.3f %.3f %d %d\n", r.p50, r.p95, r.p99, r.max, r.received, r.sent);
    } else {
        double seconds = 0;
        const double rate = bench::MeasureBulk(host, port, amount, &seconds);
        std::printf("BULK %.0f %.3f\n", rate, seconds);
    }
    delete agent;
    std::printf("STATS %s\nDESTROY %s\n", reports.statistics.c_str(), reports.destroy.c_str());
    return 0;
}

std::string Field(const std::string &out, const std::string &tag)
{
    const size_t at = out.find(tag + " ");
    if (at == std::string::npos)
        return std::string();
    const size_t end = out.find('\n', at);
    return out.substr(at + tag.size() + 1, end == std::string::npos ? std::string::npos : end - at - tag.size() - 1);
}

std::string Measure(const std::string &what, const std::string &path, uint64_t amount)
{
    return bench::CaptureCommand("ip netns exec " + g_link->Near() + " " + g_self + " --measure " + what + " " + path + " "
                   + std::to_string(amount) + " 2>/dev/null");
}

}  // namespace

int main(int argc, char **argv)
{
    NetIO::Startup();
    g_self = bench::SelfPath();
    if (g_self.empty())
        return 1;
    if (argc >= 2 && std::strcmp(argv[1], "--serve") == 0)
        return bench::Serve();
    if (argc >= 2 && std::strcmp(argv[1], "--measure") == 0)
        return MeasureSide(argc, argv);
    bool quick = false, bulkOnly = false;
    std::vector<int> bulkLosses = {0, 1, 5, 10};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--bulk") == 0) {
            bulkOnly = true;
        } else if (std::strcmp(argv[i], "--loss") == 0 && i + 1 < argc) {
            bulkLosses.clear();
            for (const char *p = argv[++i]; *p;) {
                char *end = nullptr;
                const long v = std::strtol(p, &end, 10);
                if (end == p || v < 0 || v > 99) {
                    std::fprintf(stderr, "bench_udplane: --loss takes percentages 0..99 separated by commas\n");
                    return 2;
                }
                bulkLosses.push_back(int(v));
                p = *end == ',' ? end + 1 : end;
            }
        } else {
            std::fprintf(stderr, "usage: bench_udplane [--quick] [--bulk] [--loss P,P,...]\n");
            return 2;
        }
    }

    const std::string unavailable = bench::NetnsLink::Unavailable();
    if (!unavailable.empty())
        return Skip(unavailable);
    bench::NetnsLink link("ub");
    g_link = &link;
    std::string why;
    if (!link.Create(&why))
        return Skip(why);
    if (!StartFarSide())
        return Skip("far side did not start");
    std::printf("link: veth between namespaces %s and %s, loss by nftables on both sides' input\n",
                link.Near().c_str(), link.Far().c_str());

    const int messages = quick ? 200 : 600;
    if (!bulkOnly) {
        std::printf("\n(a) round trip of 1 KB messages every 10 ms, %d messages per run (ms)\n", messages);
        std::printf("%-6s %-6s %9s %9s %9s %9s %9s %10s\n", "loss", "path", "p50", "p95", "p99", "max", "echoed",
                    "lost/late");
    }
    double p95Agent5 = 0, p95Tcp5 = 0;
    int missing5 = 0;  // messages lost or late at 5% loss, both paths together
    bool failed = false;
    std::string statsLine;
    for (int loss : {0, 2, 5}) {
        if (bulkOnly)
            break;
        if (!link.SetLoss(loss))
            return Skip("nftables rule rejected");
        for (const char *path : {"tcp", "agent"}) {
            const std::string out = Measure("latency", path, uint64_t(messages));
            double p50 = 0, p95 = 0, p99 = 0, mx = 0;
            int recv = 0, sent = 0;
            if (std::sscanf(Field(out, "LAT").c_str(), "%lf %lf %lf %lf %d %d", &p50, &p95, &p99, &mx, &recv, &sent)
                    != 6
                || sent <= 0) {
                std::printf("%-6s %-6s measurement failed\n", (std::to_string(loss) + "%").c_str(), path);
                failed = true;
                continue;
            }
            std::printf("%-6s %-6s %9.2f %9.2f %9.2f %9.2f %5d/%d %5d (%.1f%%)\n", (std::to_string(loss) + "%").c_str(),
                        path, p50, p95, p99, mx, recv, sent, sent - recv, 100.0 * (sent - recv) / sent);
            if (loss == 5)
                missing5 += sent - recv;
            std::fflush(stdout);
            if (loss == 5 && std::strcmp(path, "agent") == 0) {
                p95Agent5 = p95;
                statsLine = Field(out, "STATS");
            }
            if (loss == 5 && std::strcmp(path, "tcp") == 0)
                p95Tcp5 = p95;
        }
    }

    const double bound = 256.0 * 1376.0 / 0.010;  // send window x MSS / update interval
    std::printf(
        "\n(b) bulk throughput (MB/s = 10^6 bytes/s); window bound %.1f MB/s; "
        "core: the agent's KCP settings without the agent\n",
        bound / 1e6);
    std::printf("%-6s %-6s %10s %9s %10s\n", "loss", "path", "MB", "MB/s", "of bound");
    struct BulkRow {
        int loss;
        double tcp, core, agent;
        std::string destroy;
    };
    std::vector<BulkRow> rows;
    for (int loss : bulkLosses) {
        if (!link.SetLoss(loss))
            return Skip("nftables rule rejected");
        const uint64_t bytes = (quick ? 16ull : (loss == 0 ? 96ull : 32ull)) << 20;
        BulkRow row{loss, 0, 0, 0, std::string()};
        for (const char *path : {"tcp", "core", "agent"}) {
            const std::string out = Measure("bulk", path, bytes);
            double rate = 0, seconds = 0;
            const bool tcp = std::strcmp(path, "tcp") == 0;
            if (std::sscanf(Field(out, "BULK").c_str(), "%lf %lf", &rate, &seconds) != 2 || rate <= 0) {
                std::printf("%-6s %-6s measurement failed\n", (std::to_string(loss) + "%").c_str(), path);
                failed = true;
                continue;
            }
            if (tcp)
                row.tcp = rate;
            else if (std::strcmp(path, "core") == 0)
                row.core = rate;
            else {
                row.agent = rate;
                row.destroy = Field(out, "DESTROY");
            }
            std::printf("%-6s %-6s %10.0f %9.2f %9s\n", (std::to_string(loss) + "%").c_str(), path,
                        double(bytes) / (1 << 20), rate / 1e6,
                        tcp ? "" : (std::to_string(int(rate / bound * 100 + 0.5)) + "%").c_str());
            std::fflush(stdout);
        }
        rows.push_back(row);
    }

    std::printf("\ntargets:\n");
    if (!bulkOnly)
        std::printf("  agent p95 at 5%% loss <= half of TCP's: %.2f ms vs %.2f ms, %d messages lost or late -> %s\n",
                    p95Agent5, p95Tcp5, missing5,
                    missing5 == 0 && p95Agent5 > 0 && p95Agent5 <= p95Tcp5 / 2
                        ? "met"
                        : (missing5 > 0 ? "NOT met (not every message came back)" : "NOT met"));
    for (const BulkRow &r : rows) {
        if (r.agent <= 0)
            continue;
        std::printf("  agent bulk at %d%% loss: %.2f MB/s = %.1f%% of the bound", r.loss, r.agent / 1e6,
                    r.agent / bound * 100);
        if (r.core > 0)
            std::printf(", %.0f%% of the bare core (%.1f%% of the bound)", r.agent / r.core * 100,
                        r.core / bound * 100);
        if (r.tcp > 0)
            std::printf(", %.0f%% of TCP", r.agent / r.tcp * 100);
        std::printf("\n");
        if (r.loss == 0)
            std::printf("  agent bulk at 0%% loss >= 80%% of its bound: %.1f%% -> %s\n", r.agent / bound * 100,
                        r.agent >= 0.8 * bound ? "met" : "NOT met");
        if (r.loss == 5)
            std::printf("  agent bulk at 5%% loss >= 45%% of its bound: %.1f%% -> %s\n", r.agent / bound * 100,
                        r.agent >= 0.45 * bound ? "met" : "NOT met");
    }
    std::printf("\nagent statistics line (latency run, 5%% loss):\n%s\n", statsLine.c_str());
    std::printf("\nagent Destroy lines of the bulk runs:\n");
    for (const BulkRow &r : rows)
        std::printf("%d%% loss: %s\n", r.loss, r.destroy.c_str());
    Cleanup();
    return failed ? 1 : 0;
}
