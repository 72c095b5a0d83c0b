// udplane_server: the tunnel server an operator runs for the Udplane agent.
//   udplane_server --listen [IP:]PORT --target HOST:PORT [--idle-timeout SECONDS] [--verbose]
//   udplane_server --version
#include "tunnelserver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Set only while Run is active, so a signal arriving before Open or after Run has returned touches
// no server.
TunnelServer *g_server = nullptr;

void OnSignal(int)
{
    // Stop clears the running flag; because Run is on the main thread here, there is no thread to
    // join, and Run returns after its current wait.
    if (g_server)
        g_server->Stop();
}

bool ParseEndpoint(const std::string &text, bool hostOptional, NetIO::Address *out)
{
    const size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? std::string() : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5)
        return false;
    const long value = std::strtol(port.c_str(), nullptr, 10);
    if (value > 65535)
        return false;
    if (host.empty()) {
        if (!hostOptional)
            return false;
        host = "0.0.0.0";
    }
    if (!NetIO::Resolve(host.c_str(), &out->ip))
        return false;
    out->port = uint16_t(value);
    return true;
}

// Returns exit code 2 so callers can write return Usage().
int Usage()
{
    std::fprintf(stderr,
                 "usage: udplane_server --listen [IP:]PORT --target HOST:PORT [--idle-timeout SECONDS] "
                 "[--verbose]\n"
                 "       udplane_server --version\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    NetIO::Startup();
    TunnelServerOptions options;
    bool haveListen = false, haveTarget = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--version") {
            std::printf("udplane_server %s\n", VELMAR_PROGRAM_VERSION);
            return 0;
        }
        // An option without a following value falls through to the final else and ends in the
        // usage message.
        if (arg == "--listen" && hasValue) {
            haveListen = ParseEndpoint(argv[++i], true, &options.listen);
            if (!haveListen)
                return Usage();
        } else if (arg == "--target" && hasValue) {
            haveTarget = ParseEndpoint(argv[++i], false, &options.target);
            if (!haveTarget)
                return Usage();
        } else if (arg == "--idle-timeout" && hasValue) {
            // Text that is not a number parses as 0 and is rejected, as is any negative value.
            const long s = std::strtol(argv[++i], nullptr, 10);
            if (s <= 0)
                return Usage();
            options.idleTimeoutMs = uint32_t(s) * 1000u;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else {
            return Usage();
        }
    }
    if (!haveListen || !haveTarget)
        return Usage();

    TunnelServer server(options);
    if (!server.Open()) {
        // Prints the requested port; the bound one is known only after a successful Open.
        std::fprintf(stderr, "udplane_server: cannot bind UDP %s:%u\n", NetIO::IpText(options.listen.ip).c_str(),
                     unsigned(options.listen.port));
        return 1;
    }
    g_server = &server;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("udplane_server listening on udp %s:%u, forwarding to tcp %s:%u\n",
                NetIO::IpText(options.listen.ip).c_str(), unsigned(server.Port()),
                NetIO::IpText(options.target.ip).c_str(), unsigned(options.target.port));
    std::fflush(stdout);
    // Blocks until a signal handler calls Stop.
    server.Run();
    // Cleared before the server is destroyed, so a late signal finds no dangling pointer.
    g_server = nullptr;
    return 0;
}
