#pragma once
// Shared pieces of the updater tests: files, a published tree served over loopback HTTP with
// scripted answers, and answering message boxes.

#include "PatchMaker.h"
#include "SignalWaits.h"
#include "SimHttpServer.h"

#include <QApplication>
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

/// A folder published with PatchMaker and served over loopback HTTP. Each path can be given a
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
        QString why;
        const bool ok = PatchMaker::Make(installation, folder_, QStringLiteral("filelist"), nullptr, &why);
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
    std::string held_;
    std::atomic<bool> released_{false};
    std::function<void(const std::string&)> hook_;
};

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
