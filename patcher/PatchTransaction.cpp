/*
 * Installs a set of downloaded files as one transaction recorded in a journal in the updater's
 * state folder, so a crash or failure can be finished or reversed. Install first writes the
 * journal, listing each target, whether it existed and the folders it creates. It then stages each
 * file beside its target and marks the journal committed. Forward moves old files aside as
 * backups, renames staged files in, records the installed version, and deletes the backups and
 * journal. Undo reverses the journal in reverse order, and Recover acts on any journal left from
 * an earlier run. Step calls an optional hook at each point where a test can stop the process.
 */
#include "PatchTransaction.h"

#include "LogManager.h"
#include "PatchFiles.h"
#include "PatchSignature.h"
#include "PatcherPlatform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

// A function-local static shared by every transaction in the process, so the hook is set once and
// seen by all.
PatchTransaction::StepHook& Hook()
{
    static PatchTransaction::StepHook hook;
    return hook;
}

LogManager* Log()
{
    return Singleton<LogManager>::Instance(true);
}

const char kStaging[] = "staging";
const char kCommitted[] = "committed";

bool Exists(const QString& path)
{
    // exists() follows a symbolic link and is false for a dangling one; isSymLink still counts the
    // link itself as something in place.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

} // namespace

PatchTransaction::PatchTransaction(QString local_path)
    : local_path_(std::move(local_path))
{
}

void PatchTransaction::SetStepHook(StepHook hook)
{
    Hook() = std::move(hook);
}

void PatchTransaction::Step(const QString& step)
{
    if (Hook())
        Hook()(step);
}

QString PatchTransaction::JournalPath() const
{
    return local_path_ + QLatin1String(PatchFiles::kStateFolder) + QStringLiteral("/journal");
}

QString PatchTransaction::InstalledVersion() const
{
    QFile file(local_path_ + QLatin1String(PatchFiles::kStateFolder) + QStringLiteral("/installed"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Only the first 64 KiB are read. A missing or unparsable record gives an empty version.
    return QJsonDocument::fromJson(file.read(64 * 1024)).object().value(QStringLiteral("version")).toString();
}

bool PatchTransaction::WriteJournal(const Journal& journal, bool hook_midway, QString* error)
{
    QJsonArray files;
    // names and existed are parallel lists of equal length; entry i of each describes the same
    // file.
    for (int i = 0; i < journal.names.size(); ++i)
        files.append(QJsonObject{{QStringLiteral("name"), journal.names.at(i)},
                                 {QStringLiteral("existed"), journal.existed.at(i)}});
    const QJsonObject obj{{QStringLiteral("state"), journal.state},
                          {QStringLiteral("version"), journal.version},
                          {QStringLiteral("files"), files},
                          {QStringLiteral("folders"), QJsonArray::fromStringList(journal.folders)}};
    const QByteArray data = QJsonDocument(obj).toJson(QJsonDocument::Indented);
    const QString path = JournalPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written beside and renamed over the old journal: a crash halfway leaves the old one whole.
    const bool ok = PatchFiles::WriteReplacing(
        path,
        [&](QFile& out) {
            // Written in two halves only so that the mid-journal hook can fire with a partial file
            // on disk. Without the hook, the bytes written are the same.
            const int half = data.size() / 2;
            if (out.write(data.constData(), half) != half)
                return false;
            if (hook_midway) {
                out.flush();
                Step(QStringLiteral("mid-journal"));
            }
            return out.write(data.constData() + half, data.size() - half) == data.size() - half;
        },
        true, error);
    // The journal counts as written only when the folder sync after the rename also succeeds.
    return ok && PatcherPlatform::SyncFolder(QFileInfo(path).absolutePath());
}

bool PatchTransaction::ReadJournal(Journal* journal, bool* present, QString* error) const
{
    QFile file(JournalPath());
    *present = file.exists();
    if (!*present)
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    // A damaged file parses to an empty object. Its state is then empty, and the test at the end
    // refuses it.
    const QJsonObject obj = QJsonDocument::fromJson(file.readAll()).object();
    journal->state = obj.value(QStringLiteral("state")).toString();
    journal->version = obj.value(QStringLiteral("version")).toString();
    for (const QJsonValue& v : obj.value(QStringLiteral("files")).toArray()) {
        const QString name = v.toObject().value(QStringLiteral("name")).toString();
        // The journal is the updater's own, but it is still a file in a folder: never let it name
        // something outside the installation.
        if (!PatchFiles::IsSafeName(name)) {
            *error = QStringLiteral("the journal names \"%1\"").arg(name);
            return false;
        }
        journal->names.append(name);
        journal->existed.append(v.toObject().value(QStringLiteral("existed")).toBool());
    }
    for (const QJsonValue& v : obj.value(QStringLiteral("folders")).toArray()) {
        if (!PatchFiles::IsSafeName(v.toString())) {
            *error = QStringLiteral("the journal names the folder \"%1\"").arg(v.toString());
            return false;
        }
        journal->folders.append(v.toString());
    }
    if (journal->state != QLatin1String(kStaging) && journal->state != QLatin1String(kCommitted)) {
        *error = QStringLiteral("the journal %1 is damaged").arg(file.fileName());
        return false;
    }
    return true;
}

bool PatchTransaction::Stage(const File& file, QString* error)
{
    QFile in(file.source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(file.source, in.errorString());
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QString staged = Target(file.name) + QLatin1String(PatchFiles::kStagedSuffix);
    // WriteReplacing keeps the old file's permissions on the staged copy (a program stays runnable).
    const QString target = Target(file.name);
    bool ok = PatchFiles::WriteReplacing(
        staged,
        [&](QFile& out) {
            const QFileInfo old(target);
            // Permissions come from the file being replaced, not from a link's target. A new file
            // keeps the default permissions.
            if (old.exists() && !old.isSymLink())
                out.setPermissions(old.permissions());
            // A 1 MiB buffer. The digest is taken over the same bytes that are written, so the
            // check below covers exactly what landed.
            QByteArray buffer(1 << 20, Qt::Uninitialized);
            for (;;) {
                const qint64 got = in.read(buffer.data(), buffer.size());
                if (got < 0)
                    return false;
                if (got == 0)
                    return true;
                // got never exceeds the buffer's 1 MiB, so it fits an int.
                hash.addData(buffer.constData(), int(got));
                if (out.write(buffer.constData(), got) != got)
                    return false;
            }
        },
        true, error);
    // The download folder is the user's: what is staged must still be what was signed.
    if (ok && hash.result().toHex() != file.sha256) {
        // Forward renames in any staged file it finds, so a copy that failed the digest must not
        // remain.
        QFile::remove(staged);
        *error = QStringLiteral("%1 changed after it was checked").arg(file.source);
        ok = false;
    }
    return ok;
}

bool PatchTransaction::Install(const QList<File>& files, const QString& version, const Progress& progress,
                               QString* failed_name, QString* error)
{
    Journal journal;
    journal.state = QLatin1String(kStaging);
    journal.version = version;
    QSet<QString> folders;
    for (const File& f : files) {
        // A folder where a file belongs is someone's data, not an old version of the file.
        const QFileInfo target(Target(f.name));
        if (target.isDir() && !target.isSymLink()) {
            *failed_name = f.name;
            *error = QStringLiteral("a folder is in the way of %1").arg(target.filePath());
            return false;
        }
        journal.names.append(f.name);
        // Recorded before anything changes, so Undo knows whether to restore a backup or delete a
        // new file.
        journal.existed.append(Exists(Target(f.name)));
        // Folders the install makes, so that undoing it removes them again.
        QString folder = QFileInfo(f.name).path();
        QStringList missing;
        while (folder != QLatin1String(".") && !folder.isEmpty() && !QFileInfo(Target(folder)).exists()) {
            missing.prepend(folder);
            folder = QFileInfo(folder).path();
        }
        for (const QString& m : missing) {
            // The set drops folders shared by several files, so each is journaled once, in
            // creation order. Undo removes them in reverse, children before parents.
            if (!folders.contains(m)) {
                folders.insert(m);
                journal.folders.append(m);
            }
        }
    }
    // The journal is on disk before the first staged byte, so a crash during staging is found and
    // undone by Recover.
    if (!WriteJournal(journal, false, error))
        return false;

    for (int i = 0; i < files.size(); ++i) {
        // Creates the folders the journal listed; the staged copy needs its parent to exist.
        QDir().mkpath(QFileInfo(Target(files.at(i).name)).absolutePath());
        // A failed stage undoes everything staged so far and removes the journal.
        if (!Stage(files.at(i), error)) {
            *failed_name = files.at(i).name;
            Undo(journal);
            return false;
        }
        Step(QStringLiteral("staged-%1").arg(i + 1));
        if (progress)
            progress(i + 1, files.size());
    }

    // The commit point: once this journal is written, Recover finishes the update instead of
    // undoing it.
    journal.state = QLatin1String(kCommitted);
    if (!WriteJournal(journal, true, error)) {
        Undo(journal);
        return false;
    }
    Step(QStringLiteral("committed"));
    if (!Forward(journal, failed_name, error)) {
        Undo(journal);
        return false;
    }
    return true;
}

bool PatchTransaction::Forward(const Journal& journal, QString* failed_name, QString* error)
{
    QSet<QString> parents;
    for (int i = 0; i < journal.names.size(); ++i) {
        const QString target = Target(journal.names.at(i));
        const QString staged = target + QLatin1String(PatchFiles::kStagedSuffix);
        const QString backup = target + QLatin1String(PatchFiles::kBackupSuffix);
        parents.insert(QFileInfo(target).absolutePath());
        // Files whose staged copy is gone were renamed in earlier. Skipping them lets Recover
        // rerun Forward after a crash partway through.
        if (!Exists(staged))
            continue; // renamed in before
        QString why;
        // The old file is moved aside only once. When the target is gone or a backup already
        // exists, an earlier run has moved it.
        if (journal.existed.at(i) && Exists(target) && !Exists(backup) &&
            !PatcherPlatform::ReplaceFile(target, backup, &why)) {
            *failed_name = journal.names.at(i);
            *error = QStringLiteral("cannot move %1 aside: %2").arg(target, why);
            return false;
        }
        Step(QStringLiteral("mid-rename-%1").arg(i + 1));
        if (!PatcherPlatform::ReplaceFile(staged, target, &why)) {
            *failed_name = journal.names.at(i);
            *error = QStringLiteral("cannot rename %1 into place: %2").arg(staged, why);
            return false;
        }
        Step(QStringLiteral("renamed-%1").arg(i + 1));
    }
    for (const QString& parent : parents)
        PatcherPlatform::SyncFolder(parent);

    // The version record is written only after all renames, so the recorded version follows the
    // files in place.
    const QString record = local_path_ + QLatin1String(PatchFiles::kStateFolder) + QStringLiteral("/installed");
    const QByteArray data = QJsonDocument(QJsonObject{{QStringLiteral("version"), journal.version}}).toJson();
    if (!PatchFiles::WriteBytes(record, data, true, error))
        return false;
    Step(QStringLiteral("recorded"));
    // Backups are removed only now, after the record. Until then, Undo can still restore them.
    Finish(journal);
    return true;
}

void PatchTransaction::Undo(const Journal& journal)
{
    // Backwards, the reverse of the install order.
    for (int i = journal.names.size() - 1; i >= 0; --i) {
        const QString target = Target(journal.names.at(i));
        const QString staged = target + QLatin1String(PatchFiles::kStagedSuffix);
        const QString backup = target + QLatin1String(PatchFiles::kBackupSuffix);
        // A staged copy still present means this file was never renamed in, so its target is still
        // the old file or absent.
        const bool was_staged = Exists(staged);
        if (was_staged)
            QFile::remove(staged);
        QFile::remove(staged + QStringLiteral(".velmar-part")); // a copy a crash cut short
        QString why;
        // For a file that existed, the backup is put back if it was made. Without a backup, the
        // target was never moved.
        if (journal.existed.at(i)) {
            if (Exists(backup) && !PatcherPlatform::ReplaceFile(backup, target, &why))
                Log()->ToFile("PatchTransaction::Undo cannot restore %s: %s", target.toLocal8Bit().constData(),
                              why.toLocal8Bit().constData());
        } else if (!was_staged) {
            QFile::remove(target); // new in this version and already renamed in
        }
    }
    for (int i = journal.folders.size() - 1; i >= 0; --i)
        QDir().rmdir(Target(journal.folders.at(i))); // only when empty
    // The leftover partial journal copy goes too, then the journal itself, which ends the
    // transaction.
    QFile::remove(JournalPath() + QStringLiteral(".velmar-part"));
    QFile::remove(JournalPath());
}

void PatchTransaction::Finish(const Journal& journal)
{
    // A crash before the journal is removed leaves a committed journal. Recover then reruns
    // Forward, which skips files with no staged copy, rewrites the record and comes back here.
    for (const QString& name : journal.names)
        QFile::remove(Target(name) + QLatin1String(PatchFiles::kBackupSuffix));
    QFile::remove(JournalPath() + QStringLiteral(".velmar-part"));
    QFile::remove(JournalPath());
}

bool PatchTransaction::Recover(QString* done, QString* error)
{
    done->clear();
    Journal journal;
    bool present = false;
    // A damaged journal, or one naming paths outside the installation, stops recovery with an
    // error instead of being acted on.
    if (!ReadJournal(&journal, &present, error))
        return false;
    if (!present)
        return true;
    // Staging means the commit never happened, so the old installation is restored.
    if (journal.state == QLatin1String(kStaging)) {
        Undo(journal);
        *done = QStringLiteral("undid an unfinished update to %1").arg(journal.version);
        return true;
    }
    QString failed;
    if (Forward(journal, &failed, error)) {
        *done = QStringLiteral("finished the update to %1").arg(journal.version);
        return true;
    }
    // Finishing failed, so Undo restores backups for files already replaced and removes new ones.
    // The call still returns true and reports the outcome in done.
    Undo(journal);
    *done = QStringLiteral("could not finish the update to %1 (%2) and went back").arg(journal.version, *error);
    return true;
}
