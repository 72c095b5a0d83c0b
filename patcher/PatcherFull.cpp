// Full mode of the update worker: download one installer, check its digest and start it.
#include "Patcher.h"

#include "HttpManager.h"
#include "LogManager.h"
#include "PatchFiles.h"
#include "PatcherLog_p.h"
#include "PatcherPlatform.h"
#include "PatcherShell.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace {

const char kTextDownloading[] = "正在下载新版本";

LogManager* Log()
{
    return Singleton<LogManager>::Instance(true);
}

} // namespace

void Patcher::RunFull(HttpManager& http)
{
    Report(0, kTextDownloading);
    QString path = settings_.download_path + setup_file_name_;

    if (QFileInfo::exists(path)) {
        QFile probe(path);
        if (probe.open(QIODevice::ReadOnly)) {
            probe.close();
            if (PatchFiles::FileDigest(path) == settings_.md5.toUtf8()) {
                Report(100, kTextDownloading);
                emit PatchResult(StartInstaller());
                return;
            }
            // Another version or a partial download: it is overwritten below.
        } else {
            // Held by someone else (or not a file): download under the next free name instead.
            const QString free_name = PatchFiles::ChooseFreeInstallerName(setup_file_name_, settings_.download_path);
            if (free_name.isEmpty()) {
                Log()->ToFile("Patcher::RunFull no free installer name in %s",
                              settings_.download_path.toLocal8Bit().constData());
                emit PatchResult(false);
                return;
            }
            setup_file_name_ = free_name;
            path = settings_.download_path + setup_file_name_;
        }
    } else {
        QDir().mkpath(settings_.download_path);
    }

    qCDebug(lcPatcher) << "downloading the installer to" << path;
    setup_file_.setFileName(path);
    if (!setup_file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Log()->ToFile("Patcher::RunFull cannot open %s: %s", path.toLocal8Bit().constData(),
                      setup_file_.errorString().toLocal8Bit().constData());

    // The request lives on this thread, so its signals reach these handlers directly here, while the
    // loop below processes this thread's events.
    request_ = http.DownloadFile(settings_.remote_url, 10000);
    OneHttpRequest* request = request_.data();
    connect(request, &OneHttpRequest::ReadyRead, request, [this](QByteArray chunk) { HandleFullReadyRead(chunk); });
    connect(request, &OneHttpRequest::DownloadProgress, request,
            [this](quint64 received, quint64 total) { HandleFullProgress(received, total); });
    connect(request, &OneHttpRequest::Finished, request, [this](QByteArray) { HandleFullFinished(); });
    if (request->IsFinished())
        HandleFullFinished(); // ended before the handlers were connected

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (finished_ || isInterruptionRequested())
            loop.quit();
    });
    poll.start();
    loop.exec();
    setup_file_.close();
}

void Patcher::HandleFullReadyRead(const QByteArray& chunk)
{
    if (setup_file_.isWritable())
        setup_file_.write(chunk);
    else
        Log()->ToFile("%s", QStringLiteral("自动更新，安装包不可写入！").toLocal8Bit().constData());
}

void Patcher::HandleFullProgress(quint64 received, quint64 total)
{
    if (total == 0)
        return;
    const float percent = float(received) / float(total) * 100.0f;
    Report(qBound(0.0f, percent, 100.0f), kTextDownloading);
}

void Patcher::HandleFullFinished()
{
    if (full_finish_handled_)
        return; // the end of a download is handled once
    full_finish_handled_ = true;

    const QString path = settings_.download_path + setup_file_name_;
    setup_file_.close();
    QFile check(path);
    if (!check.open(QIODevice::ReadOnly)) {
        // Without a readable installer there is nothing to check or start: the update has failed.
        Log()->ToFile("Patcher::HandleFullFinished installer %s cannot be read back", path.toLocal8Bit().constData());
        emit PatchResult(false);
        finished_ = true;
        return;
    }
    check.close();

    const QByteArray digest = PatchFiles::FileDigest(path);
    if (!digest.isEmpty() && digest == settings_.md5.toUtf8()) {
        emit PatchResult(StartInstaller());
    } else {
        Log()->ToFile("%s", QStringLiteral("md5不一致，本地：%1, 目标：%2")
                                .arg(QString::fromLatin1(digest), settings_.md5)
                                .toLocal8Bit()
                                .constData());
        bool opened = false;
        if (PatcherShell::Information(QStringLiteral("下载失败，请手动下载:") + settings_.remote_url) == 0)
            opened = PatcherShell::OpenWebAddress(settings_.remote_url);
        emit PatchResult(opened);
    }
    finished_ = true;
}

bool Patcher::StartInstaller()
{
    const QString path = settings_.download_path + setup_file_name_;
    // The digest was checked, so the file may be run.
    PatcherPlatform::MakeExecutable(path);
    bool started = PatcherShell::StartDetached(path, QStringList(), settings_.download_path);
    if (!started)
        started = PatcherShell::OpenLocalFile(path);
    if (!started) {
        if (PatcherShell::Information(QStringLiteral("无法打开安装包，请手动打开:") + path) == 0)
            started = PatcherShell::OpenLocalFile(path);
    }
    return started;
}
