#pragma once

#include "PatchSettings.h"

#include <QFile>
#include <QPointer>
#include <QThread>

#include <atomic>

class HttpManager;
class OneHttpRequest;

/// The update worker: run() performs one whole update on its own thread, in patch mode (bring the
/// installation up to the published file list) or full mode (download, check and start one
/// installer), and reports through PatchProgress and, once at the end, PatchResult.
///
/// The worker uses an HTTP engine of its own, created on its thread and used only there, because an
/// engine belongs to the thread that created it. Message boxes go through PatcherShell, which shows
/// them on the GUI thread while the worker waits. requestInterruption() makes the worker abort the
/// request under way and return at the next safe point (between files) without a result.
class Patcher : public QThread {
    Q_OBJECT
public:
    /// A worker for the process-wide PatchSettings.
    explicit Patcher(QObject* parent = nullptr);
    /// A worker for the given settings (copied).
    explicit Patcher(const PatchSettings& settings, QObject* parent = nullptr);
    /// Asks a running worker to stop and waits for it to reach its next safe point.
    ~Patcher() override;

signals:
    /// The update has ended; true for success. Emitted at most once per run.
    void PatchResult(bool ok);
    /// Percent of the current phase (0 to 100) and the phase's text.
    void PatchProgress(int value, QString text);

protected:
    void run() override;

private:
    void RunPatch(HttpManager& http);
    void RunFull(HttpManager& http);
    bool StartInstaller();
    void HandleFullReadyRead(const QByteArray& chunk);
    void HandleFullProgress(quint64 received, quint64 total);
    void HandleFullFinished();
    void Report(float value, const char* text);
    bool Stopping() const { return isInterruptionRequested(); }

    const PatchSettings settings_;
    QString setup_file_name_;               ///< full mode: may move to a free name at run time
    QFile setup_file_;                      ///< full mode: the installer being written
    std::atomic<bool> finished_{false};     ///< full mode: the download has ended (or the object goes)
    bool full_finish_handled_ = false;      ///< worker thread only
    QPointer<OneHttpRequest> request_;      ///< full mode: the running download (worker thread only)
};
