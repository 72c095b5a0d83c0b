#include "Patcher.h"

#include "HttpManager.h"
#include "InstallGuard.h"
#include "LogManager.h"
#include "PatchCheck.h"
#include "PatchFiles.h"
#include "PatcherLog_p.h"
#include "PatcherShell.h"
#include "SystemInfo.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>

namespace {

const char kTextClose[] = "关闭主程序（1/3）";
const char kTextCheck[] = "检查本地文件（1/3）";
const char kTextDownload[] = "下载文件（2/3）";
const char kTextInstall[] = "安装新版本（3/3）";
const char kInstallFailed[] = " 文件安装失败，请重启电脑后再尝试";
constexpr int kTimeoutMs = 10000;

LogManager* Log()
{
    return Singleton<LogManager>::Instance(true);
}

QByteArray Local(const QString& text)
{
    return text.toLocal8Bit();
}

} // namespace

Patcher::Patcher(QObject* parent)
    : Patcher(PatchSettings::Instance(), parent)
{
}

Patcher::Patcher(const PatchSettings& settings, QObject* parent)
    : QThread(parent)
    , settings_(settings)
    , setup_file_name_(settings.setup_file_name)
{
}

Patcher::~Patcher()
{
    finished_ = true;
    if (isRunning()) {
        // The worker aborts its request within a few tens of milliseconds and returns between files;
        // destroying a running thread object would take the process down.
        requestInterruption();
        wait();
    }
    request_.clear();
    setup_file_.close();
}

void Patcher::Report(float value, const char* text)
{
    emit PatchProgress(int(value), QString::fromUtf8(text));
}

void Patcher::run()
{
    HttpManager http; // this thread's own engine: an engine serves only the thread that made it

    // A stop request aborts whatever request is waiting, so the worker gets back to a safe point.
    QTimer stop_watch;
    stop_watch.setInterval(50);
    QObject::connect(&stop_watch, &QTimer::timeout, &stop_watch, [this, &http] {
        if (!isInterruptionRequested())
            return;
        const auto replies = http.GetNetAccess()->findChildren<QNetworkReply*>();
        for (QNetworkReply* reply : replies)
            reply->abort();
    });
    stop_watch.start();

    if (settings_.full)
        RunFull(http);
    else
        RunPatch(http);

    if (request_)
        delete request_.data(); // download requests belong to their caller
}

void Patcher::RunPatch(HttpManager& http)
{
    Report(0, kTextClose);
    // By file name: a copy laid out as bin/, lib/ and share/ names its program "bin/velmar_host".
    CloseProgress(QFileInfo(settings_.main_exe_name).fileName());

    Report(1, kTextCheck);
    const QString list_url = settings_.remote_url + settings_.file_list_name;
    const QByteArray body = http.Base_Get(list_url, kTimeoutMs);
    if (Stopping())
        return;
    // An unreachable server or a damaged list is a failed update, not an empty one: only a real
    // JSON array (possibly empty) counts as the published list.
    if (!QJsonDocument::fromJson(body).isArray()) {
        Log()->ToFile("Patcher::RunPatch no file list at %s: %s", Local(list_url).constData(),
                      body.left(200).constData());
        emit PatchResult(false);
        return;
    }
    const QList<PatchEntry> entries = PatchFiles::ParseFileList(body);
    for (const PatchEntry& entry : entries) {
        if (!PatchFiles::IsSafeName(entry.name)) {
            Log()->ToFile("Patcher::RunPatch refused file list name \"%s\"", Local(entry.name).constData());
            emit PatchResult(false);
            return;
        }
    }
    Report(10, kTextCheck);

    // Local check: what is missing or out of date in the installation.
    QList<PatchEntry> pending;
    float step = 50.0f / float(entries.size());
    float p = 10.0f;
    {
        PatchCheck local(entries, settings_.local_path);
        for (int i = 0; i < entries.size(); ++i) {
            if (Stopping())
                return;
            p += step;
            if (!local.IsCurrent(i))
                pending.append(entries.at(i));
            Report(p, kTextCheck);
        }
    }
    const QList<PatchEntry> install = pending;
    qCDebug(lcPatcher) << install.size() << "of" << entries.size() << "files out of date";
    {
        // Every file the update would write must be the updater's to write, or none is written: a
        // file owned by a package, or a folder this user cannot write, stops the update here.
        QStringList names;
        for (const PatchEntry& entry : install) {
            if (!entry.name.contains(QLatin1String("Patcher")))
                names << entry.name;
        }
        const QString refusal = InstallGuard::Refusal(settings_.local_path, names);
        if (!refusal.isEmpty()) {
            Log()->ToFile("Patcher::RunPatch refused: %s", Local(refusal).constData());
            PatcherShell::Information(refusal);
            emit PatchResult(false);
            return;
        }
    }
    Report(60, kTextCheck);

    // Files an earlier run already downloaded need not come again.
    step = 40.0f / float(install.size());
    p = 60.0f;
    pending.clear();
    {
        PatchCheck downloaded(install, settings_.download_path);
        for (int i = 0; i < install.size(); ++i) {
            if (Stopping())
                return;
            p += step;
            if (!downloaded.IsCurrent(i))
                pending.append(install.at(i));
            Report(p, kTextCheck);
        }
    }

    qCDebug(lcPatcher) << pending.size() << "files to download," << install.size() - pending.size() << "already there";
    Report(0, kTextDownload);
    step = 100.0f / float(pending.size());
    p = 0.0f;
    for (int i = 0; i < pending.size();) {
        p += step;
        const PatchEntry& entry = pending.at(i);
        const QString url = settings_.remote_url + entry.name + QStringLiteral(".qcompress");
        QByteArray resource = http.Base_Get(url, kTimeoutMs);
        if (resource.isEmpty() && !Stopping())
            resource = http.Base_Get(url, kTimeoutMs); // one retry, at once
        if (Stopping())
            return;
        QByteArray unpacked;
        QString why;
        bool done = PatchFiles::UnpackResource(entry, resource, &unpacked, &why);
        if (done)
            done = PatchFiles::WriteBytes(settings_.download_path + entry.name, unpacked, false, &why);
        if (done) {
            pending.removeAt(i);
        } else {
            Log()->ToFile("Patcher::RunPatch %s: %s", Local(entry.name).constData(), Local(why).constData());
            ++i;
        }
        Report(p, kTextDownload);
    }
    if (!pending.isEmpty()) {
        emit PatchResult(false);
        return;
    }

    Report(0, kTextInstall);
    step = 100.0f / float(install.size());
    p = 0.0f;
    for (const PatchEntry& entry : install) {
        if (Stopping())
            return;
        p += step;
        if (entry.name.contains(QLatin1String("Patcher")))
            continue; // the updater never replaces its own files
        QString why;
        if (!PatchFiles::InstallFile(settings_.download_path + entry.name, settings_.local_path + entry.name, &why)) {
            Log()->ToFile("Patcher::RunPatch install %s: %s", Local(entry.name).constData(), Local(why).constData());
            PatcherShell::Information(entry.name + QString::fromUtf8(kInstallFailed));
            emit PatchResult(false);
            return;
        }
        Report(p, kTextInstall);
    }
    emit PatchResult(true);
}
