// Full mode of the update worker: check the installer's signed statement, download the installer
// within its signed size, check its digests and start it.
#include "Patcher.h"

#include "HttpManager.h"
#include "LogManager.h"
#include "PatchDownload.h"
#include "PatchFiles.h"
#include "PatchSignature.h"
#include "PatcherLog_p.h"
#include "PatcherPlatform.h"
#include "PatcherShell.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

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
    // The installer's statement lies beside it: its address + ".sig".
    if (!FetchStatement(http, settings_.remote_url + QStringLiteral(".sig"), PatchStatement::Kind::Installer,
                        "Patcher::RunFull")) {
        if (!Stopping())
            emit PatchResult(false);
        return;
    }
    const SignedFile& signed_installer = statement_.installer;
    // The digest the main program passed must be the signed one: two sources that disagree mean one
    // of them was tampered with.
    if (!settings_.md5.isEmpty() && settings_.md5.toLatin1() != signed_installer.md5) {
        Refuse("Patcher::RunFull", PatchRefusal::Make(PatchRefusal::FileMismatch, QStringLiteral("-md5:")));
        emit PatchResult(false);
        return;
    }
    const auto matches = [&signed_installer](const QString& file) {
        return QFileInfo(file).size() == signed_installer.origin_size &&
               PatchSignature::FileSha256Hex(file) == signed_installer.sha256 &&
               PatchFiles::FileDigest(file) == signed_installer.md5;
    };

    QString path = settings_.download_path + setup_file_name_;
    if (QFileInfo::exists(path)) {
        QFile probe(path);
        if (probe.open(QIODevice::ReadOnly)) {
            probe.close();
            if (matches(path)) {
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
    QFile setup_file(path);
    if (!setup_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Log()->ToFile("Patcher::RunFull cannot open %s: %s", path.toLocal8Bit().constData(),
                      setup_file.errorString().toLocal8Bit().constData());
    PatchDownload::Request request;
    request.url = settings_.remote_url;
    request.max_bytes = signed_installer.origin_size; // an installer that goes on is cut off
    request.stopping = [this] { return Stopping(); };
    request.sink = [&setup_file](const QByteArray& chunk) {
        if (setup_file.isWritable())
            setup_file.write(chunk);
        else
            Log()->ToFile("%s", QStringLiteral("自动更新，安装包不可写入！").toLocal8Bit().constData());
        return true;
    };
    request.progress = [this](qint64 received, qint64 total) {
        if (total > 0)
            Report(qBound(0.0f, float(received) / float(total) * 100.0f, 100.0f), kTextDownloading);
    };
    QString why;
    const PatchDownload::Result got = PatchDownload::Get(http.GetNetAccess(), request, nullptr, &why);
    setup_file.close();
    if (got == PatchDownload::Result::Stopped || Stopping())
        return;
    if (got == PatchDownload::Result::TooLarge)
        Refuse("Patcher::RunFull", PatchRefusal::Make(PatchRefusal::TooLarge, setup_file_name_));
    else if (got != PatchDownload::Result::Ok)
        Log()->ToFile("Patcher::RunFull cannot download %s: %s", settings_.remote_url.toLocal8Bit().constData(),
                      why.toLocal8Bit().constData());

    QFile check(path);
    if (!check.open(QIODevice::ReadOnly)) {
        // Without a readable installer there is nothing to check or start: the update has failed.
        Log()->ToFile("Patcher::RunFull installer %s cannot be read back", path.toLocal8Bit().constData());
        emit PatchResult(false);
        return;
    }
    check.close();

    if (got == PatchDownload::Result::Ok && matches(path)) {
        emit PatchResult(StartInstaller());
        return;
    }
    const QByteArray digest = PatchFiles::FileDigest(path);
    Log()->ToFile("%s", QStringLiteral("md5不一致，本地：%1, 目标：%2")
                            .arg(QString::fromLatin1(digest), QString::fromLatin1(signed_installer.md5))
                            .toLocal8Bit()
                            .constData());
    if (got == PatchDownload::Result::Ok)
        Refuse("Patcher::RunFull", PatchRefusal::Make(PatchRefusal::FileMismatch, setup_file_name_));
    // What did not match its signature is never kept where it could be started by mistake.
    QFile::remove(path);
    bool opened = false;
    if (PatcherShell::Information(QStringLiteral("下载失败，请手动下载:") + settings_.remote_url) == 0)
        opened = PatcherShell::OpenWebAddress(settings_.remote_url);
    emit PatchResult(opened);
}

bool Patcher::StartInstaller()
{
    const QString path = settings_.download_path + setup_file_name_;
    // The signed digests were checked, so the file may be run.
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
