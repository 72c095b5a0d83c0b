#pragma once
// Shared pieces of the updater tests: files, a published tree served over loopback HTTP with
// scripted answers, and answering message boxes.

#include "PatchFiles.h"
#include "PatchKeys.h"
#include "PatchMaker.h"
#include "PatchSignature.h"
#include "PatchStatement.h"
#include "SignalWaits.h"
#include "SimHttpServer.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pt {

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Deterministic bytes that zlib cannot shrink much.
inline QByteArray noise(int size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x);
    }
    return out;
}

/// Every file below `root` (relative path -> bytes).
inline std::map<QString, QByteArray> snapshot(const QString& root)
{
    std::map<QString, QByteArray> files;
    const QDir dir(root);
    QStringList stack{root};
    while (!stack.isEmpty()) {
        const QDir d(stack.takeLast());
        for (const QFileInfo& info : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (info.isDir())
                stack.append(info.filePath());
            else
                files[dir.relativeFilePath(info.filePath())] = readFile(info.filePath());
        }
    }
    return files;
}

/// A publisher's key made for one test: never stored anywhere but the test's own folders.
struct TestKey {
    QByteArray pem = PatchSignature::GeneratePrivateKeyPem();
    QString name = QStringLiteral("Velmar test key");

    TrustedKey trusted() const
    {
        TrustedKey key;
        key.name = name;
        QString error;
        PatchSignature::PublicKeyOf(pem, &key.public_key, &error);
        return key;
    }
    /// Signing for `version`, valid for a day (or expired a day ago).
    PatchMaker::Signing signing(const QString& version, bool expired = false) const
    {
        PatchMaker::Signing s;
        s.private_key_pem = pem;
        s.version = version;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        s.published = now.addDays(expired ? -30 : 0);
        s.expires = now.addDays(expired ? -1 : 1);
        return s;
    }
};

/// The updater's trusted_keys file below `config_home` (its XDG_CONFIG_HOME) naming `keys`.
inline bool writeTrustedKeys(const QString& config_home, const QList<TrustedKey>& keys)
{
    QByteArray text;
    for (const TrustedKey& key : keys)
        text += PatchKeys::Format(key).toUtf8() + '\n';
    return writeFile(config_home + QStringLiteral("/velmar_patcher/trusted_keys"), text);
}

/// The version test publications carry unless told otherwise: above any kit version.
inline QString defaultVersion()
{
    return QStringLiteral("50.0.0");
}

/// A folder published with PatchMaker (signed with the tree's own key) and served over loopback HTTP. Each path can be given a
/// script of answers used before the file itself ("" sends an empty 200 body), and one path can be
/// held (the answer waits until release() or the server stops).
class PublishedTree {
public:
    explicit PublishedTree(const QString& folder)
        : folder_(folder)
    {
        server_.get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    }

    bool publish(const QString& installation, QString* error = nullptr)
    {
        return publishAs(installation, key.signing(defaultVersion()), error);
    }
    bool publishAs(const QString& installation, const PatchMaker::Signing& signing, QString* error = nullptr)
    {
        QString why;
        const bool ok = PatchMaker::Make(installation, folder_, QStringLiteral("filelist"), signing, nullptr, &why);
        if (error)
            *error = why;
        return ok;
    }
    bool start() { return server_.start(); }
    /// "http://127.0.0.1:<port>/"
    QString baseUrl() const { return QString::fromStdString(server_.baseUrl()) + QLatin1Char('/'); }
    QString folder() const { return folder_; }

    void script(const std::string& path, std::deque<std::string> answers)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        scripts_[path] = std::move(answers);
    }
    void hold(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = path;
        released_ = false;
    }
    void release() { released_ = true; }
    /// Runs on the server's thread before each request is answered.
    void onRequest(std::function<void(const std::string& path)> hook)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }
    /// How often `path` was asked for.
    int count(const std::string& path) const
    {
        int n = 0;
        for (const auto& r : server_.requests())
            n += r.path == path;
        return n;
    }
    std::vector<SimHttpServer::Request> requests() const { return server_.requests(); }
    SimHttpServer& server() { return server_; }
    /// Makes `path` answer with `piece` repeated without end (up to 1 GiB, or until the client
    /// goes), as a broken or hostile server would. Returns the byte counter.
    std::shared_ptr<std::atomic<qint64>> endless(const std::string& path, const std::string& piece)
    {
        auto sent = std::make_shared<std::atomic<qint64>>(0);
        std::lock_guard<std::mutex> lock(mutex_);
        endless_[path] = {piece, sent};
        return sent;
    }

    TestKey key; ///< the publisher's key of this tree

private:
    void serve(const httplib::Request& req, httplib::Response& res)
    {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hook = hook_;
        }
        if (hook)
            hook(req.path);
        std::string held;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = scripts_.find(req.path);
            if (it != scripts_.end() && !it->second.empty()) {
                res.set_content(it->second.front(), "application/octet-stream");
                it->second.pop_front();
                return;
            }
            held = held_;
            auto e = endless_.find(req.path);
            if (e != endless_.end()) {
                const std::string piece = e->second.first;
                auto sent = e->second.second;
                res.set_chunked_content_provider("application/octet-stream",
                                                 [piece, sent](size_t, httplib::DataSink& sink) {
                                                     if (*sent > (qint64(1) << 30) || !sink.write(piece.data(), piece.size()))
                                                         return false;
                                                     *sent += qint64(piece.size());
                                                     return true;
                                                 });
                return;
            }
        }
        if (req.path == held) {
            // Bounded: a test that forgets to release still ends.
            for (int i = 0; i < 600 && !released_; ++i) {
                if (!server_.waitFor(std::chrono::milliseconds(50)))
                    return;
            }
        }
        const QByteArray data = readFile(folder_ + QString::fromStdString(req.path));
        if (data.isNull() && !QFileInfo::exists(folder_ + QString::fromStdString(req.path))) {
            res.status = 404;
            return;
        }
        res.set_content(data.toStdString(), "application/octet-stream");
    }

    QString folder_;
    SimHttpServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<std::string>> scripts_;
    std::map<std::string, std::pair<std::string, std::shared_ptr<std::atomic<qint64>>>> endless_;
    std::string held_;
    std::atomic<bool> released_{false};
    std::function<void(const std::string&)> hook_;
};

/// Writes `list` as the tree's file list and signs it as `signing` says, the way a publisher holding
/// the key could: each entry's digests come from `resources` (name -> ".qcompress" bytes) or else
/// from the resource in the tree's folder. PatchMaker would refuse some of these lists; an updater
/// must refuse them even when they are signed.
inline bool sealList(PublishedTree& tree, const QByteArray& list, const std::map<QString, QByteArray>& resources,
                     const PatchMaker::Signing& signing)
{
    if (!writeFile(tree.folder() + QStringLiteral("filelist"), list))
        return false;
    PatchStatement s;
    s.kind = PatchStatement::Kind::Patch;
    s.version = signing.version;
    s.published = signing.published;
    s.expires = signing.expires;
    s.list_name = QStringLiteral("filelist");
    s.list_size = list.size();
    s.list_sha256 = PatchSignature::Sha256Hex(list);
    for (const PatchEntry& e : PatchFiles::ParseFileList(list)) {
        const auto it = resources.find(e.name);
        const QByteArray resource =
            it != resources.end() ? it->second : readFile(tree.folder() + e.name + QStringLiteral(".qcompress"));
        SignedFile f;
        f.name = e.name;
        f.origin_size = e.origin_size;
        f.compressed_size = e.compressed_size;
        // A signer that fills in what the list leaves out: the list alone must then be refused.
        f.md5 = e.origin_md5.isEmpty() ? QCryptographicHash::hash(qUncompress(resource), QCryptographicHash::Md5).toHex()
                                       : e.origin_md5.toLatin1();
        f.sha256 = PatchSignature::Sha256Hex(qUncompress(resource));
        f.resource_sha256 = PatchSignature::Sha256Hex(resource);
        s.files.append(f);
    }
    QByteArray envelope;
    QString error;
    return PatchEnvelope::Seal(s, signing.private_key_pem, &envelope, &error) &&
           writeFile(tree.folder() + QStringLiteral("filelist.sig"), envelope);
}

/// A snapshot without the updater's record of the installed version.
inline std::map<QString, QByteArray> withoutRecord(std::map<QString, QByteArray> files)
{
    files.erase(QStringLiteral(".velmar-update/installed"));
    return files;
}

/// Answers every VelmarMessageBox that shows up while it lives with `button` ("ok_btn" or
/// "cancel_btn") and keeps the texts it saw.
class BoxAnswerer {
public:
    explicit BoxAnswerer(const char* button)
        : answerer_(QStringLiteral("message_box_win"),
                    [this, name = QString::fromLatin1(button)](QWidget* box) {
                        if (auto* label = box->findChild<QLabel*>(QStringLiteral("text_label")))
                            texts << label->text();
                        if (auto* ok = box->findChild<QPushButton*>(name))
                            ok->click();
                    },
                    0, VelmarTest::WindowAnswerer::EveryTime)
    {
    }
    QStringList texts;

private:
    VelmarTest::WindowAnswerer answerer_;
};

} // namespace pt
