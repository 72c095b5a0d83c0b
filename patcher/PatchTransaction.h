#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

/// Changes an installation from one version to the next as one step, so that a failure or a crash
/// at any moment leaves either the whole old version or the whole new one.
///
/// Install() first writes a journal naming every file it will touch ("staging"), copies each new
/// file beside its target as name + ".velmar-new" (checked against its SHA-256 and flushed to disk),
/// then replaces the journal by one marked "committed" in a single rename: that rename is the moment
/// the update happens. Only then is each old file moved aside (".velmar-old") and its new file
/// renamed in. Once all are in, the installed version is recorded and the old files and the journal
/// are removed. A failure before the commit undoes the staging; a failure after it is finished, or
/// undone from the files moved aside when it cannot be finished.
///
/// Recover() does the same for a journal a crashed run left: "staging" is undone, "committed" is
/// finished. The updater calls it at start, before anything else touches the installation.
///
/// The journal and the record of the installed version live in ".velmar-update/" inside the
/// installation. Not thread-safe; one updater at a time (the single-instance lock).
class PatchTransaction {
public:
    struct File {
        QString name;      ///< relative to the installation, '/' separated, checked safe
        QString source;    ///< the downloaded, checked file
        QByteArray sha256; ///< its signed digest; the copy must hash to it
    };
    /// Reports each file staged: (files done, files in all).
    using Progress = std::function<void(int done, int total)>;
    /// Called at every named step of an install (tests stop the process there). Step names:
    /// "staged-<k>" after k files are staged, "mid-journal" halfway through writing the commit,
    /// "committed", "mid-rename-<k>" when the k-th old file is aside and its new one not yet in,
    /// "renamed-<k>", "recorded".
    using StepHook = std::function<void(const QString& step)>;

    /// `local_path`: the installation folder, with its trailing separator.
    explicit PatchTransaction(QString local_path);

    /// Installs `files` as version `version`. False with `failed_name` (the file that could not be
    /// written, if any) and a reason in `error`; the installation is then the old version.
    bool Install(const QList<File>& files, const QString& version, const Progress& progress, QString* failed_name,
                 QString* error);

    /// Finishes or undoes what a crashed run left. `done` says what happened ("" when there was no
    /// journal). False when the journal cannot be read or neither way can be completed.
    bool Recover(QString* done, QString* error);

    /// The version the updater last installed here; empty when it never did.
    QString InstalledVersion() const;

    /// Process-wide step hook; null for none.
    static void SetStepHook(StepHook hook);

private:
    struct Journal {
        QString state; ///< "staging" or "committed"
        QString version;
        QStringList names;
        QList<bool> existed;   ///< per name: the target was there before
        QStringList folders;   ///< folders the install makes, parents first (relative)
    };

    QString Target(const QString& name) const { return local_path_ + name; }
    QString JournalPath() const;
    bool WriteJournal(const Journal& journal, bool hook_midway, QString* error);
    bool ReadJournal(Journal* journal, bool* present, QString* error) const;
    bool Stage(const File& file, QString* error);
    bool Forward(const Journal& journal, QString* failed_name, QString* error);
    void Undo(const Journal& journal);
    void Finish(const Journal& journal);
    static void Step(const QString& step);

    QString local_path_;
};
