// Udplane.dll on Windows (run under Wine by the Linux driver). Cases:
//   errors              the constructor's argument checks (-2001, -2002, -2003), the start error 4,
//                       the version text, and a good start with its local URL
//   stream <udp-port>   a TCP stream through the agent's KCP to the tunnel server on 127.0.0.1 at
//                       <udp-port>, whose target echoes it: every byte comes back, in order
#include <winsock2.h> // before <windows.h>, which wintest.h includes
#include <ws2tcpip.h>

#include "kcpagent.h"
#include "wintest.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void CaseErrors()
{
    struct Row {
        const char* name;
        const char* url;
        int flagA, flagB, timeout;
        int error;
    };
    const Row rows[] = {
        {"flag A of 2", "rtmp://127.0.0.1:1940/live/x", 2, 0, 10, -2001},
        {"flag A of -1", "rtmp://127.0.0.1:1940/live/x", -1, 0, 10, -2001},
        {"flag B of 2", "rtmp://127.0.0.1:1940/live/x", 0, 2, 10, -2002},
        {"no URL", nullptr, 0, 0, 10, -2003},
        {"time-out of 2 s", "rtmp://127.0.0.1:1940/live/x", 0, 0, 2, -2003},
        {"flag A checked before the URL", nullptr, 3, 0, 1, -2001},
        {"URL without scheme", "127.0.0.1", 0, 0, 10, 4},
    };
    for (const Row& row : rows) {
        KcpAgent agent(row.url, row.flagA, row.flagB, row.timeout, nullptr, 0);
        CHECK_MSG(agent.GetLastError() == row.error,
                  std::string(row.name) + ": " + std::to_string(agent.GetLastError()));
        CHECK_MSG(agent.GetListenUrl() == nullptr, row.name);
    }

    KcpAgent agent("rtmp://127.0.0.1:1940/live/x", 1, 1, 3, nullptr, 0);
    CHECK_MSG(agent.GetLastError() == 0, std::to_string(agent.GetLastError()));
    CHECK(std::strcmp(agent.GetRDPVersion(), "RDP20171010.s135") == 0);
    const char* url = agent.GetListenUrl();
    CHECK(url != nullptr);
    if (url) {
        const std::string text(url);
        const std::string head = "rtmp://127.0.0.1:", tail = "/live/x";
        CHECK_MSG(text.compare(0, head.size(), head) == 0 && text.size() > head.size() + tail.size()
                      && text.compare(text.size() - tail.size(), tail.size(), tail) == 0,
                  text);
        const int port = std::atoi(text.c_str() + head.size());
        CHECK_MSG(port >= 10000 && port < 10200, text);
    }
}

struct Sender {
    SOCKET socket;
    const std::vector<char>* data;
    bool ok = false;
};

DWORD WINAPI SendAll(LPVOID arg)
{
    auto* sender = static_cast<Sender*>(arg);
    size_t sent = 0;
    const size_t total = sender->data->size();
    while (sent < total) {
        const int chunk = int(total - sent < 16384 ? total - sent : 16384);
        const int n = send(sender->socket, sender->data->data() + sent, chunk, 0);
        if (n <= 0)
            return 1;
        sent += size_t(n);
    }
    sender->ok = true;
    return 0;
}

void CaseStream(int udpPort)
{
    WSADATA wsa;
    CHECK(WSAStartup(MAKEWORD(2, 2), &wsa) == 0);

    const std::string server = "rtmp://127.0.0.1:" + std::to_string(udpPort) + "/live/x";
    KcpAgent agent(server.c_str(), 0, 0, 10, nullptr, 0);
    CHECK_MSG(agent.GetLastError() == 0, std::to_string(agent.GetLastError()));
    const char* url = agent.GetListenUrl();
    if (!url || agent.GetLastError() != 0)
        return;
    const int localPort = std::atoi(url + std::strlen("rtmp://127.0.0.1:"));

    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    CHECK(s != INVALID_SOCKET);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(u_short(localPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    CHECK_MSG(connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0,
              "connect " + std::to_string(WSAGetLastError()));
    DWORD receiveTimeoutMs = 30000; // a stalled tunnel fails the case instead of hanging it
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receiveTimeoutMs), sizeof receiveTimeoutMs);

    // 2 MiB of a fixed pseudo-random pattern, sent from a thread while this one reads the echo.
    std::vector<char> data(2u << 20);
    uint32_t x = 0x12345678u;
    for (char& c : data) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    Sender sender{s, &data};
    HANDLE thread = CreateThread(nullptr, 0, SendAll, &sender, 0, nullptr);
    CHECK(thread != nullptr);

    std::vector<char> echoed;
    echoed.reserve(data.size());
    std::vector<char> buffer(65536);
    while (echoed.size() < data.size()) {
        const int n = recv(s, buffer.data(), int(buffer.size()), 0);
        if (n <= 0) {
            wintest::Fail(__FILE__, __LINE__,
                          "recv after " + std::to_string(echoed.size()) + " bytes: "
                              + (n == 0 ? std::string("end of stream") : std::to_string(WSAGetLastError())));
            break;
        }
        echoed.insert(echoed.end(), buffer.data(), buffer.data() + n);
    }
    if (thread) {
        WaitForSingleObject(thread, 30000);
        CloseHandle(thread);
    }
    CHECK(sender.ok);
    CHECK_MSG(echoed.size() == data.size(), std::to_string(echoed.size()));
    size_t firstDifference = 0;
    while (firstDifference < echoed.size() && echoed[firstDifference] == data[firstDifference])
        ++firstDifference;
    CHECK_MSG(firstDifference == data.size(), "first difference at byte " + std::to_string(firstDifference));
    closesocket(s);
    WSACleanup();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string which = argc > 1 ? argv[1] : "";
    if (which == "errors") {
        CaseErrors();
    } else if (which == "stream" && argc > 2) {
        CaseStream(std::atoi(argv[2]));
    } else {
        std::printf("usage: udplane_wintest errors | stream UDP-PORT\n");
        return 2;
    }
    std::printf("%s: %d failure(s)\n", which.c_str(), wintest::Failures());
    return wintest::Failures();
}
