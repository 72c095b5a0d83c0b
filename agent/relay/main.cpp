// udplane_relay: an impaired UDP link between an agent and a tunnel server, for trying things out.
//   udplane_relay --to HOST:PORT [--loss P] [--dup P] [--reorder P] [--delay MS] [--jitter MS] [--seed N]
//   udplane_relay --version
#include "impairedrelay.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Set only by the signal handler and polled by main, so the handler does no more than store a
// flag.
std::atomic<bool> g_stop{false};
void OnSignal(int)
{
    g_stop = true;
}
}  // namespace

int main(int argc, char **argv)
{
    NetIO::Startup();
    RelayImpairment imp;
    NetIO::Address to;
    bool haveTo = false;
    // --version is honoured wherever it appears before parsing stops.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--version") {
            std::printf("udplane_relay %s\n", VELMAR_PROGRAM_VERSION);
            return 0;
        }
        // Every other argument, known or not, takes the next one as its value. An unknown option
        // therefore silently skips one argument.
        if (i + 1 >= argc)
            break; // an option without its value
        const char *v = argv[++i];
        if (arg == "--to") {
            const std::string text = v;
            // The last ':' separates the port, so everything before it is handed to Resolve as the
            // host. An unresolvable host stops parsing.
            const size_t colon = text.rfind(':');
            if (colon == std::string::npos || !NetIO::Resolve(text.substr(0, colon).c_str(), &to.ip))
                break;
            to.port = uint16_t(std::strtol(text.c_str() + colon + 1, nullptr, 10));
            // A missing or non-numeric port parses as 0 and counts as no target, so main prints
            // the usage.
            haveTo = to.port != 0;
        } else if (arg == "--loss") {
            // atof yields 0 for text that is not a number, which turns that impairment off.
            imp.loss = std::atof(v);
        } else if (arg == "--dup") {
            imp.duplicate = std::atof(v);
        } else if (arg == "--reorder") {
            imp.reorder = std::atof(v);
        } else if (arg == "--delay") {
            imp.delayMs = std::atoi(v);
        } else if (arg == "--jitter") {
            imp.jitterMs = std::atoi(v);
        } else if (arg == "--seed") {
            imp.seed = uint32_t(std::strtoul(v, nullptr, 10));
        }
    }
    if (!haveTo) {
        std::fprintf(stderr, "usage: udplane_relay --to HOST:PORT [--loss P] [--dup P] [--reorder P] "
                             "[--delay MS] [--jitter MS] [--seed N]\n"
                             "       udplane_relay --version\n");
        return 2;
    }
    ImpairedRelay relay(to, imp);
    uint32_t loopback = 0;
    // The relay listens only on the loopback address, so only programs on this machine can use it.
    NetIO::ParseIpv4("127.0.0.1", &loopback);
    if (!relay.Start(loopback)) {
        std::fprintf(stderr, "udplane_relay: cannot bind\n");
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("udplane_relay on udp 127.0.0.1:%u\n", unsigned(relay.Port()));
    std::fflush(stdout);
    // Checks the flag every 100 ms; SIGINT or SIGTERM therefore ends the relay within about that
    // time.
    while (!g_stop)
        OSThread::Sleep(100);
    // The relay thread is joined before the counters are printed, so they are final.
    relay.Stop();
    std::printf("forwarded %llu dropped %llu duplicated %llu reordered %llu\n",
                (unsigned long long)relay.Forwarded(), (unsigned long long)relay.Dropped(),
                (unsigned long long)relay.Duplicated(), (unsigned long long)relay.Reordered());
    return 0;
}
