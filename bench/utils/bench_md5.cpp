// MD5 throughput on a 200 MB file: CMD5::GetFileMD5 and GetMD5 side by side with md5sum.
#include "CMD5.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

// Megabytes (10^6 bytes) per second from a byte count and nanoseconds; for example 200e6 bytes in
// 0.5e9 ns gives 400 MB/s.
static double mbps(qint64 bytes, qint64 ns) { return double(bytes) / 1e6 / (double(ns) / 1e9); }

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 size = 200ll * 1000 * 1000;
    QTemporaryDir dir;
    const QString path = dir.filePath("big.bin");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + (i >> 9));
        // The last write is cut to what remains: 200,000,000 bytes is not a whole number of 1 MiB
        // blocks, so it writes 770,560 bytes.
        for (qint64 written = 0; written < size; written += block.size())
            f.write(block.constData(), qMin<qint64>(block.size(), size - written));
    }
    std::string p = path.toStdString();
    const int rounds = 3;
    // Fastest time per tool, in the order md5sum, GetFileMD5, GetMD5; INT64_MAX lets the first
    // round's time win qMin.
    qint64 best[3] = {INT64_MAX, INT64_MAX, INT64_MAX};
    QByteArray digests[3];
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        QProcess md5sum;
        md5sum.start("md5sum", {path});
        md5sum.waitForFinished(-1);
        best[0] = qMin(best[0], t.nsecsElapsed());
        // Only the first 32 characters are kept, the digest without md5sum's file name, so it can
        // be compared with the other two.
        digests[0] = md5sum.readAllStandardOutput().left(32);

        t.restart();
        CMD5 engine;
        digests[1] = QByteArray::fromStdString(engine.GetFileMD5(p));
        best[1] = qMin(best[1], t.nsecsElapsed());

        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray all = f.readAll();
        // The clock restarts after readAll, so the in-memory figure leaves out reading the file.
        t.restart();
        digests[2] = GetMD5(all);
        best[2] = qMin(best[2], t.nsecsElapsed());
    }
    std::printf("MD5 of a %lld MB file (best of %d runs, file in page cache)\n", size / 1000000, rounds);
    const char* names[] = {"md5sum", "CMD5::GetFileMD5", "GetMD5 (in memory)"};
    for (int i = 0; i < 3; ++i)
        std::printf("  %-22s %8.1f MB/s  %5.1f%% of md5sum  %s\n", names[i], mbps(size, best[i]),
                    100.0 * double(best[0]) / double(best[i]), digests[i].constData());
    const bool same = digests[0] == digests[1] && digests[1] == digests[2];
    std::printf("  digests agree: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
