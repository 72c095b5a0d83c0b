#pragma once

#include "PatchRefusal.h"
#include "PatchSettings.h"
#include "PatchStatement.h"

#include <QThread>

class HttpManager;

/// The update worker: run() performs one whole update on its own thread, in patch mode (bring the
/// installation up to the published file list) or full mode (download, check and start one
/// installer), and reports through PatchProgress and, once at the end, PatchResult.
///
/// The worker uses an HTTP engine of its own, created on its thread and used only there, because an
/// engine belongs to the thread that created it. Message boxes go through PatcherShell, which shows
/// them on the GUI thread while the worker waits. requestInterruption() makes the worker abort the
/// request under way and return at the next safe point (between files) without a result.
///
/// Nothing is downloaded or run before the publication's signature file has been checked against
/// the trusted keys (PatchVerifier); every byte is then held to the signed digests, and the
/// installation changes in one step (PatchTransaction).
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
    /// The publication's signature was checked: it installs `version`, signed by the trusted key
    /// named `signer`.
    void PatchSource(QString version, QString signer);
    /// The publication was refused, and why (the sentence to show). PatchResult(false) follows.
    void PatchRefused(QString why);

protected:
    void run() override;

private:
    void RunPatch(HttpManager& http);
    void RunFull(HttpManager& http);
    /// Fetches and opens the signature file at `url`; on refusal reports it and returns false.
    bool FetchStatement(HttpManager& http, const QString& url, PatchStatement::Kind kind, const char* where);
    void Refuse(const char* where, const PatchRefusal& refusal);
    bool StartInstaller();
    void Report(float value, const char* text);
    bool Stopping() const { return isInterruptionRequested(); }

    const PatchSettings settings_;
    QString setup_file_name_;  ///< full mode: may move to a free name at run time
    PatchStatement statement_; ///< this run's checked statement (worker thread only)
};
