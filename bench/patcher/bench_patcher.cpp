// Brings an installation of 2,000 files / 200 MB up to date when 10 % of the files changed (same
// sizes, other bytes, so the check has to hash every file), from a tree published with PatchMaker
// and served on loopback HTTP. Prints the check, download and install times, and compares the check
// phase's hashing throughput with md5sum over the same files in the same run.
//
//   bench_patcher [files=2000] [total_mb=200] [changed_percent=10]
#include "LogManager.h"
#include "PatchMaker.h"
#include "PatchSignature.h"
#include "Patcher.h"
#include "SimHttpServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Half noise, half text: compresses to about half, like a mix of binaries and resources.
QByteArray content(int size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 7;
    const char text[] = "velmar resource line with some repeated words and numbers 0123456789\n";
    for (int i = 0; i < size; ++i) {
        if ((i / 4096) % 2 == 0) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out[i] = char(x);
        } else {
            out[i] = text[i % (sizeof text - 1)];
        }
    }
    return out;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

double mbps(qint64 bytes, qint64 ns)
{
    return ns > 0 ? double(bytes) / (1024.0 * 1024.0) / (double(ns) / 1e9) : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? QString(argv[1]).toInt() : 2000;
    const qint64 total = (argc > 2 ? QString(argv[2]).toLongLong() : 200) * 1024 * 1024;
    const int changedPercent = argc > 3 ? QString(argv[3]).toInt() : 10;

    QTemporaryDir root;
    const QString fresh = root.filePath("fresh"), published = root.filePath("published") + '/';
    const QString install = root.filePath("install") + '/', download = root.filePath("download") + '/';
    QDir::setCurrent(root.path()); // log.txt goes here
    Singleton<LogManager>::Instance(true);

    // The new version, and the installation: the same files with every tenth one changed.
    std::printf("preparing %d files, %.0f MB, %d%% changed in %s\n", files, double(total) / 1048576.0, changedPercent,
                qPrintable(root.path()));
    qint64 bytes = 0;
    int changed = 0;
    QStringList names;
    for (int i = 0; i < files; ++i) {
        const int size = int(total / files) + ((i * 7919) % 41 - 20) * int(total / files / 100);
        const QString name = QStringLiteral("dir%1/sub%2/file%3.bin").arg(i % 20).arg(i % 7).arg(i);
        const QByteArray data = content(size, quint32(i));
        QByteArray local = data;
        if (changedPercent > 0 && i % (100 / changedPercent) == 0) {
            for (int k = 0; k < local.size(); k += 997)
                local[k] = char(local[k] ^ 0x5A);
            ++changed;
        }
        if (!writeFile(fresh + '/' + name, data) || !writeFile(install + name, local))
            return 1;
        bytes += size;
        names << install + name;
    }
    QElapsedTimer clock;
    clock.start();
    QString error;
    PatchMaker::Summary summary;
    // Signed with a key made for this run, which the updater below trusts.
    PatchMaker::Signing signing;
    signing.private_key_pem = PatchSignature::GeneratePrivateKeyPem();
    signing.version = "50.0.0";
    signing.expires = QDateTime::currentDateTimeUtc().addDays(1);
    TrustedKey key{"bench key", QByteArray()};
    if (!PatchSignature::PublicKeyOf(signing.private_key_pem, &key.public_key, &error) ||
        !PatchMaker::Make(fresh, published, "filelist", signing, &summary, &error)) {
        std::fprintf(stderr, "publish failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("published %d files (%lld bytes -> %lld compressed) in %.2f s\n", summary.files, summary.origin_bytes,
                summary.compressed_bytes, clock.nsecsElapsed() / 1e9);

    SimHttpServer server;
    server.raw().set_mount_point("/", published.toStdString());
    if (!server.start())
        return 1;

    // md5sum over the installation, with the files in the page cache: once on one process, and
    // once split over as many processes as the check phase uses threads (xargs -P), so that the
    // comparison is between equal parallelism. Each twice, the best counts; a failed run fails
    // the benchmark.
    const int checkThreads = std::min(4, std::max(1, QThread::idealThreadCount()));  // as PatchCheck
    auto runMd5sum = [&names](int processes) -> qint64 {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        const int perProcess = std::max(1, int((names.size() + processes - 1) / processes));
        p.start("xargs", {"-0", "-P", QString::number(processes), "-n", QString::number(perProcess), "md5sum"});
        if (!p.waitForStarted(-1))
            return -1;
        p.write(names.join(QChar('\0')).toLocal8Bit());
        p.closeWriteChannel();
        p.waitForFinished(-1);
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? t.nsecsElapsed() : -1;
    };
    auto best = [&runMd5sum](int processes) -> qint64 {
        const qint64 a = runMd5sum(processes);
        const qint64 b = runMd5sum(processes);
        return a < 0 || b < 0 ? -1 : std::min(a, b);
    };
    const qint64 md5sumOneNs = best(1);
    const qint64 md5sumNs = best(checkThreads);
    if (md5sumOneNs < 0 || md5sumNs < 0) {
        std::fprintf(stderr, "md5sum run failed: no comparison possible\n");
        return 1;
    }

    PatchSettings settings;
    settings.remote_url = QString::fromStdString(server.baseUrl()) + '/';
    settings.local_path = install;
    settings.download_path = download;
    settings.main_exe_name = "velmar_bench_no_such_program";
    settings.trusted_keys = {key};

    Patcher worker(settings);
    std::map<QString, qint64> firstSeen; // phase text -> first report time
    qint64 listFetched = -1, checkDone = -1, resultNs = -1;
    bool ok = false;
    QElapsedTimer run;
    QObject::connect(&worker, &Patcher::PatchProgress, &app, [&](int v, QString text) {
        const qint64 now = run.nsecsElapsed();
        firstSeen.emplace(text, now);
        if (v == 10 && listFetched < 0)
            listFetched = now;
        if (v == 60 && checkDone < 0 && text.startsWith(QStringLiteral("检查")))
            checkDone = now;
    }, Qt::DirectConnection);
    QObject::connect(&worker, &Patcher::PatchResult, &app, [&](bool r) { ok = r; resultNs = run.nsecsElapsed(); },
                     Qt::DirectConnection);
    run.start();
    worker.start();
    worker.wait();
    const qint64 downloadStart = firstSeen[QStringLiteral("下载文件（2/3）")];
    const qint64 installStart = firstSeen[QStringLiteral("安装新版本（3/3）")];
    if (!ok) {
        std::fprintf(stderr, "update failed\n");
        return 1;
    }
    // Re-check what the update installed.
    int wrong = 0;
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("dir%1/sub%2/file%3.bin").arg(i % 20).arg(i % 7).arg(i);
        QFile a(fresh + '/' + name), b(install + name);
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
            ++wrong;
    }

    const qint64 checkNs = checkDone - listFetched;
    std::printf("\nupdate of %d files (%.1f MB), %d changed: %s, %d files differ afterwards\n", files,
                double(bytes) / 1048576.0, changed, ok ? "ok" : "FAILED", wrong);
    std::printf("  file list fetch     %8.3f s\n", listFetched / 1e9);
    std::printf("  check (local)       %8.3f s   %7.1f MB/s hashed\n", checkNs / 1e9, mbps(bytes, checkNs));
    std::printf("  check (downloads)   %8.3f s\n", (downloadStart - checkDone) / 1e9);
    std::printf("  download + unpack   %8.3f s   %d files\n", (installStart - downloadStart) / 1e9, changed);
    std::printf("  install             %8.3f s\n", (resultNs - installStart) / 1e9);
    std::printf("  total               %8.3f s\n", resultNs / 1e9);
    std::printf("  check threads       %8d\n", checkThreads);
    std::printf("  md5sum, 1 process   %8.3f s   %7.1f MB/s\n", md5sumOneNs / 1e9, mbps(bytes, md5sumOneNs));
    std::printf("  md5sum, %d processes %7.3f s   %7.1f MB/s  (xargs -P, same files)\n", checkThreads,
                md5sumNs / 1e9, mbps(bytes, md5sumNs));
    std::printf("  check per thread    %17.1f MB/s  (check throughput / threads)\n",
                mbps(bytes, checkNs) / checkThreads);
    if (listFetched < 0 || checkNs <= 0) {
        std::fprintf(stderr, "the check phase was not timed: no verdict\n");
        return 1;
    }
    const double ratio = mbps(bytes, checkNs) / mbps(bytes, md5sumNs);
    std::printf("  check hashing at %.0f%% of md5sum's throughput with %d processes (target >= 80%%): %s\n",
                ratio * 100.0, checkThreads,
                ratio >= 0.8 ? "met" : "NOT met");
    Singleton<LogManager>::Release();
    return wrong == 0 && ok ? 0 : 1;
}
