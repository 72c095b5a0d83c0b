#include "Patcher.h"

#include "HttpManager.h"
#include "InstallGuard.h"
#include "LogManager.h"
#include "KitVersion.h"
#include "PatchCheck.h"
#include "PatchDownload.h"
#include "PatchFiles.h"
#include "PatchSignature.h"
#include "PatchTransaction.h"
#include "PatchVerifier.h"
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
/// The most a signature file may hold; a statement lists about 300 bytes per file.
constexpr qint64 kMaxStatementBytes = 16 * 1024 * 1024;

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
    if (isRunning()) {
        // The worker aborts its request within a few tens of milliseconds and returns between files;
        // destroying a running thread object would take the process down.
        requestInterruption();
        wait();
    }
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
}

void Patcher::Refuse(const char* where, const PatchRefusal& refusal)
{
    Log()->ToFile("%s refused (%s): %s", where, Local(refusal.CodeName()).constData(), Local(refusal.detail).constData());
    emit PatchRefused(refusal.Text());
}

bool Patcher::FetchStatement(HttpManager& http, const QString& url, PatchStatement::Kind kind, const char* where)
{
    PatchDownload::Request request;
    request.url = url;
    request.max_bytes = kMaxStatementBytes;
    request.silence_ms = kTimeoutMs;
    request.stopping = [this] { return Stopping(); };
    QByteArray envelope;
    QString why;
    const PatchDownload::Result got = PatchDownload::Get(http.GetNetAccess(), request, &envelope, &why);
    if (got == PatchDownload::Result::Stopped)
        return false;
    if (got == PatchDownload::Result::TooLarge) {
        Refuse(where, PatchRefusal::Make(PatchRefusal::TooLarge, url));
        return false;
    }
    if (got == PatchDownload::Result::Failed) {
        Log()->ToFile("%s cannot fetch %s: %s", where, Local(url).constData(), Local(why).constData());
        return false;
    }
    // The installed version: what this updater last installed here, else the kit it came with.
    QString installed = KitVersion();
    if (!settings_.local_path.isEmpty()) {
        const QString recorded = PatchTransaction(settings_.local_path).InstalledVersion();
        if (PatchStatement::IsVersion(recorded) && PatchVerifier::CompareVersions(recorded, installed) > 0)
            installed = recorded;
    }
    const PatchVerifier verifier(settings_.trusted_keys, installed);
    TrustedKey signer;
    const PatchRefusal refusal = verifier.Open(envelope, kind, &statement_, &signer);
    if (refusal.IsRefused()) {
        Refuse(where, refusal);
        return false;
    }
    Log()->ToFile("%s version %s signed by \"%s\" (%s)", where, Local(statement_.version).constData(),
                  Local(signer.name).constData(), PatchSignature::KeyId(signer.public_key).constData());
    emit PatchSource(statement_.version, signer.name);
    return true;
}

void Patcher::RunPatch(HttpManager& http)
{
    Report(0, kTextClose);
    // By file name: a copy laid out as bin/, lib/ and share/ names its program "bin/velmar_host".
    CloseProgress(QFileInfo(settings_.main_exe_name).fileName());

    Report(1, kTextCheck);
    {
        // A crash of an earlier run is finished or undone before the installation is looked at.
        QString done, why;
        if (!PatchTransaction(settings_.local_path).Recover(&done, &why)) {
            Log()->ToFile("Patcher::RunPatch cannot recover the installation: %s", Local(why).constData());
            emit PatchResult(false);
            return;
        }
        if (!done.isEmpty())
            Log()->ToFile("Patcher::RunPatch %s", Local(done).constData());
    }
    // The signature comes first: nothing else is fetched for a publication nobody trusted signed.
    const QString list_url = settings_.remote_url + settings_.file_list_name;
    if (!FetchStatement(http, list_url + QStringLiteral(".sig"), PatchStatement::Kind::Patch, "Patcher::RunPatch")) {
        if (!Stopping())
            emit PatchResult(false);
        return;
    }
    if (statement_.list_name != settings_.file_list_name) {
        Refuse("Patcher::RunPatch", PatchRefusal::Make(PatchRefusal::WrongKind, statement_.list_name));
        emit PatchResult(false);
        return;
    }
    PatchDownload::Request list_request;
    list_request.url = list_url;
    list_request.max_bytes = statement_.list_size; // the signed size: a list that goes on is cut off
    list_request.stopping = [this] { return Stopping(); };
    QByteArray body;
    QString list_error;
    const PatchDownload::Result got = PatchDownload::Get(http.GetNetAccess(), list_request, &body, &list_error);
    if (Stopping())
        return;
    if (got == PatchDownload::Result::TooLarge) {
        Refuse("Patcher::RunPatch", PatchRefusal::Make(PatchRefusal::TooLarge, settings_.file_list_name));
        emit PatchResult(false);
        return;
    }
    if (got != PatchDownload::Result::Ok) {
        Log()->ToFile("Patcher::RunPatch no file list at %s: %s", Local(list_url).constData(), Local(list_error).constData());
        emit PatchResult(false);
        return;
    }
    QList<PatchEntry> entries;
    const PatchRefusal list_refusal = PatchVerifier::CheckList(statement_, body, &entries);
    if (list_refusal.IsRefused()) {
        Refuse("Patcher::RunPatch", list_refusal);
        emit PatchResult(false);
        return;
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
            const SignedFile* signed_file = PatchVerifier::FileOf(statement_, install.at(i).name);
            if (!downloaded.IsCurrent(i) ||
                PatchSignature::FileSha256Hex(settings_.download_path + install.at(i).name) != signed_file->sha256)
                pending.append(install.at(i));
            Report(p, kTextCheck);
        }
    }

    qCDebug(lcPatcher) << pending.size() << "files to download," << install.size() - pending.size() << "already there";
    Report(0, kTextDownload);
    step = 100.0f / float(pending.size());
    p = 0.0f;
    PatchRefusal mismatch;
    for (int i = 0; i < pending.size();) {
        p += step;
        const PatchEntry& entry = pending.at(i);
        const SignedFile* signed_file = PatchVerifier::FileOf(statement_, entry.name);
        PatchDownload::Request request;
        request.url = settings_.remote_url + entry.name + QStringLiteral(".qcompress");
        request.max_bytes = signed_file->compressed_size;
        request.stopping = [this] { return Stopping(); };
        QByteArray resource;
        QString why;
        PatchDownload::Result got = PatchDownload::Get(http.GetNetAccess(), request, &resource, &why);
        if (got == PatchDownload::Result::Ok && resource.isEmpty() && !Stopping())
            got = PatchDownload::Get(http.GetNetAccess(), request, &resource, &why); // one retry, at once
        if (Stopping())
            return;
        bool done = false;
        QByteArray unpacked;
        if (got == PatchDownload::Result::TooLarge) {
            mismatch = PatchRefusal::Make(PatchRefusal::TooLarge, entry.name);
        } else if (got == PatchDownload::Result::Ok && !resource.isEmpty() &&
                   PatchSignature::Sha256Hex(resource) != signed_file->resource_sha256) {
            // Checked before unpacking: only signed bytes reach the decompressor.
            mismatch = PatchRefusal::Make(PatchRefusal::FileMismatch, entry.name);
            why = QStringLiteral("resource differs from its signed digest");
        } else if (got == PatchDownload::Result::Ok) {
            done = PatchFiles::UnpackResource(entry, resource, &unpacked, &why);
            if (done && PatchSignature::Sha256Hex(unpacked) != signed_file->sha256) {
                mismatch = PatchRefusal::Make(PatchRefusal::FileMismatch, entry.name);
                why = QStringLiteral("file differs from its signed digest");
                done = false;
            }
        }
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
        if (mismatch.IsRefused())
            Refuse("Patcher::RunPatch", mismatch);
        emit PatchResult(false);
        return;
    }

    Report(0, kTextInstall);
    // Every file is here and checked; the installation now changes in one step. Entries whose name
    // holds "Patcher" stay out (the updater never replaces its own files) but count in the progress.
    step = 100.0f / float(install.size());
    QList<PatchTransaction::File> files;
    QList<float> reports; // the progress value after each installed file
    p = 0.0f;
    for (const PatchEntry& entry : install) {
        p += step;
        if (entry.name.contains(QLatin1String("Patcher")))
            continue;
        files.append({entry.name, settings_.download_path + entry.name, PatchVerifier::FileOf(statement_, entry.name)->sha256});
        reports.append(p);
    }
    if (Stopping())
        return;
    QString failed, why;
    const bool installed = PatchTransaction(settings_.local_path)
                               .Install(files, statement_.version,
                                        [&](int done, int) { Report(reports.at(done - 1), kTextInstall); }, &failed, &why);
    if (!installed) {
        Log()->ToFile("Patcher::RunPatch install %s: %s", Local(failed).constData(), Local(why).constData());
        PatcherShell::Information((failed.isEmpty() ? settings_.local_path : failed) + QString::fromUtf8(kInstallFailed));
        emit PatchResult(false);
        return;
    }
    Log()->ToFile("Patcher::RunPatch installed version %s", Local(statement_.version).constData());
    emit PatchResult(true);
}
