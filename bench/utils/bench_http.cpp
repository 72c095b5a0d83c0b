// HTTP engine figures against the loopback server:
//  - CPU time of a blocking GET waiting 5 s on a stalled server,
//  - 100 MB body through Base_Get, side by side with curl on the same server,
//  - sequential 1 KiB GETs per second.
#include "HttpManager.h"
#include "SimHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <sys/resource.h>

#include <cstdio>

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
    }

    // 2. Bulk body.
    {
        const qint64 size = 100ll * 1000 * 1000;
        const QString url = base + QStringLiteral("/bytes?n=%1&chunk=1048576").arg(size);
        double bestKit = 1e9, bestCurl = 1e9;
        for (int r = 0; r < 3; ++r) {
            QElapsedTimer t;
            t.start();
            const QByteArray body = http->Base_Get(url, 60000);
            bestKit = qMin(bestKit, double(t.nsecsElapsed()) / 1e9);
            if (body.size() != size)
                std::printf("  short body: %d\n", body.size());
            t.restart();
            QProcess curl;
            curl.start("curl", {"-s", "-o", "/dev/null", url});
            curl.waitForFinished(-1);
            bestCurl = qMin(bestCurl, double(t.nsecsElapsed()) / 1e9);
        }
        std::printf("100 MB GET (best of 3): Base_Get %.0f MB/s, curl %.0f MB/s -> %.0f%% of curl\n",
                    double(size) / 1e6 / bestKit, double(size) / 1e6 / bestCurl, 100.0 * bestCurl / bestKit);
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
    }
    Singleton<HttpManager>::Release();
    return 0;
}
