// HTTP engine figures against the loopback server:
//  - CPU time of a blocking GET waiting 5 s on a stalled server,
//  - 100 MB body through Base_Get, side by side with curl on the same server, both on a warm
//    (kept-alive) connection, the body served from a buffer prepared beforehand so that the
//    clients, not the server, are what is measured,
//  - sequential 1 KiB GETs per second.
// Exits non-zero when a measurement failed (short body, curl error).
#include "HttpManager.h"
#include "SimHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>

static double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SimHttpServer server;
    server.installTestRoutes();
    // The bulk body, built once: the server only copies slices of it onto the socket.
    const qint64 size = 100ll * 1000 * 1000;
    auto prepared = std::make_shared<std::string>(size_t(size), '\0');
    for (size_t i = 0; i < prepared->size(); ++i)
        (*prepared)[i] = SimHttpPatternByte(i);
    server.raw().Get("/prepared", [prepared](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(prepared->size(), "application/octet-stream",
                                 [prepared](size_t offset, size_t length, httplib::DataSink& sink) {
                                     const size_t n = std::min<size_t>(length, 1 << 20);
                                     return sink.write(prepared->data() + offset, n);
                                 });
    });
    bool failed = false;
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the loopback server\n");
        return 1;
    }
    const QString base = QString::fromStdString(server.baseUrl());
    HttpManager* http = Singleton<HttpManager>::Instance(true);

    // 1. Waiting costs nothing: the GUI thread sleeps in its event loop.
    {
        const double cpu0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        const QByteArray body = http->Base_Get(base + "/stall?head=10&ms=5000&total=20", 20000);
        const double wall = double(t.elapsed()) / 1000.0;
        const double cpu = cpuSeconds() - cpu0;
        std::printf("stalled GET: %.2f s wall, %.3f s CPU for the whole process = %.2f%% of one core (%d bytes)\n",
                    wall, cpu, 100.0 * cpu / wall, body.size());
        if (body.size() != 20) {
            std::fprintf(stderr, "  stalled GET: expected 20 bytes\n");
            failed = true;
        }
    }

    // 2. Bulk body. Both clients on a warm connection: Base_Get after a small request on the same
    //    engine (kept alive), curl timing only the second of two transfers in one run (its
    //    num_connects of 0 shows the connection was reused).
    {
        const QString url = base + QStringLiteral("/prepared");
        const QString warmUrl = base + QStringLiteral("/bytes?n=16");
        double bestKit = 1e9, bestCurl = 1e9;
        for (int r = 0; r < 3; ++r) {
            if (http->Base_Get(warmUrl, 5000).size() != 16) {
                std::fprintf(stderr, "  warm-up GET failed\n");
                failed = true;
            }
            QElapsedTimer t;
            t.start();
            const QByteArray body = http->Base_Get(url, 60000);
            const double kit = double(t.nsecsElapsed()) / 1e9;
            if (body.size() != size) {
                std::fprintf(stderr, "  Base_Get: short body, %d of %lld bytes\n", body.size(), size);
                failed = true;
            } else {
                bestKit = qMin(bestKit, kit);
            }
            QProcess curl;
            curl.start("curl", {"-s", "-o", "/dev/null", "-o", "/dev/null", "-w",
                                "%{time_total} %{size_download} %{num_connects}\n", warmUrl, url});
            curl.waitForFinished(-1);
            const QList<QByteArray> lines = curl.readAllStandardOutput().trimmed().split('\n');
            const QList<QByteArray> second = lines.size() == 2 ? lines.at(1).split(' ') : QList<QByteArray>();
            if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0 || second.size() != 3
                || second.at(1).toLongLong() != size) {
                std::fprintf(stderr, "  curl failed (exit %d, output \"%s\")\n", curl.exitCode(),
                             lines.join(" | ").constData());
                failed = true;
                continue;
            }
            if (second.at(2).toInt() != 0)
                std::fprintf(stderr, "  curl opened a new connection for the timed transfer\n");
            bestCurl = qMin(bestCurl, second.at(0).toDouble());
        }
        if (bestKit < 1e9 && bestCurl < 1e9)
            std::printf("100 MB GET (best of 3, warm connections): Base_Get %.3f s = %.0f MB/s, curl %.3f s = %.0f MB/s"
                        " -> %.0f%% of curl\n",
                        bestKit, double(size) / 1e6 / bestKit, bestCurl, double(size) / 1e6 / bestCurl,
                        100.0 * bestCurl / bestKit);
        else
            std::printf("100 MB GET: no complete measurement\n");
    }

    // 3. Small requests, one after another on a kept-alive connection.
    {
        const QString url = base + "/bytes?n=1024";
        const int n = 2000;
        QElapsedTimer t;
        t.start();
        int ok = 0;
        for (int i = 0; i < n; ++i)
            ok += http->Base_Get(url, 5000).size() == 1024;
        std::printf("sequential 1 KiB GETs: %.0f per second (%d/%d ok)\n", n / (double(t.nsecsElapsed()) / 1e9), ok, n);
        failed = failed || ok != n;
    }
    Singleton<HttpManager>::Release();
    return failed ? 1 : 0;
}
