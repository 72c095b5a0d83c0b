#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

class QFile;

/// One element of the published file list.
struct PatchEntry {
    QString name;            ///< path relative to the installation folder, '/' separated
    int compressed_size = -1; ///< bytes of name + ".qcompress"
    int origin_size = -1;    ///< bytes of the unpacked file
    QString origin_file_ver; ///< version text as GetFileVersion gives it ("" when none)
    QString origin_md5;      ///< GetMD5 text of the file's bytes

    static PatchEntry FromJson(const QJsonObject& obj);
    QJsonObject ToJson() const;
};

// File handling shared by the updater's worker and the publishing tool.
namespace PatchFiles {

/// The updater's own folder inside an installation (journal, installed-version record).
constexpr char kStateFolder[] = ".velmar-update";
/// Suffixes of a new file staged beside its target, and of the old file moved aside while installing.
constexpr char kStagedSuffix[] = ".velmar-new";
constexpr char kBackupSuffix[] = ".velmar-old";

/// The file list in a body; anything but a JSON array gives an empty list.
QList<PatchEntry> ParseFileList(const QByteArray& body);

/// True when `name` stays inside the folder it is joined to: not empty, not absolute, no drive,
/// no backslash, no ".." component, and none of the updater's own state or staging names.
bool IsSafeName(const QString& name);

/// Whether the file at `path` (built as folder + entry.name, plus ".qcompress" for a compressed
/// resource) is the one the entry describes: it exists and, for a resource, has the compressed size;
/// otherwise it has the unpacked size and the version text or, without one, the whole-file digest.
bool IsCurrent(const PatchEntry& entry, const QString& path);

/// Whole-file MD5 as lowercase hex; empty when the file cannot be read.
QByteArray FileDigest(const QString& path);

/// Checks a downloaded ".qcompress" body against the entry and unpacks it. Empty result and a
/// reason in `why` when the length, the declared size, the unpacked length or the digest differ.
bool UnpackResource(const PatchEntry& entry, const QByteArray& body, QByteArray* unpacked, QString* why);

/// Writes `target` through a temporary file next to it that is renamed into place, so `target` is
/// either the old file or the whole new one. `fill` writes the content. The replaced file's
/// permissions are kept. With `durable` the data reaches the disk before the rename.
bool WriteReplacing(const QString& target, const std::function<bool(QFile&)>& fill, bool durable, QString* error);

/// Writes `data` to `target` (see WriteReplacing), creating missing parent folders.
bool WriteBytes(const QString& target, const QByteArray& data, bool durable, QString* error);

/// Copies `source` over `target` (see WriteReplacing), creating missing parent folders.
bool InstallFile(const QString& source, const QString& target, QString* error);

/// The next name of the series setup.exe, setup_1.exe, setup_2.exe ... (see the .cpp).
QString NextInstallerName(const QString& name);

/// The first name of that series, starting at `name`, that opens for appending in `folder` (the file
/// is created when missing). Empty when none of the first 1000 does.
QString ChooseFreeInstallerName(const QString& name, const QString& folder);

} // namespace PatchFiles
