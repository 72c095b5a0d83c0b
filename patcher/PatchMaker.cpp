/*
 * Builds a publication from an installation folder and signs it. Make validates the key and the
 * statement times before writing anything. It then compresses each file to output/name.qcompress,
 * writes the JSON file list, and calls Sign. Sign rereads the list and the resources from disk,
 * hashes them and seals a statement as list_name.sig. SignInstaller copies one installer into the
 * output folder and seals a statement for it in the same way.
 */
#include "PatchMaker.h"

#include "CMD5.h"
#include "PatchFiles.h"
#include "PatchSignature.h"
#include "PatchStatement.h"
#include "SystemInfo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

namespace {

bool ReadAll(const QString& path, QByteArray* data, QString* error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, in.errorString());
        return false;
    }
    *data = in.readAll();
    return true;
}

// The publication time defaults to the current UTC time. The expiry must be strictly later, so a
// publication time of 10:00 with an expiry of 10:00 is refused.
bool StartStatement(const PatchMaker::Signing& signing, PatchStatement* s, QString* error)
{
    if (!PatchStatement::IsVersion(signing.version)) {
        *error = QStringLiteral("the version \"%1\" is not dotted numbers (1.2.0)").arg(signing.version);
        return false;
    }
    s->version = signing.version;
    s->published = signing.published.isValid() ? signing.published : QDateTime::currentDateTimeUtc();
    s->expires = signing.expires;
    if (!s->expires.isValid() || s->expires <= s->published) {
        *error = QStringLiteral("the expiry time must lie after the publication time");
        return false;
    }
    return true;
}

bool Seal(const PatchStatement& s, const QString& path, const QByteArray& pem, QString* error)
{
    QByteArray envelope;
    // The && keeps the signature file from being written when sealing fails.
    return PatchEnvelope::Seal(s, pem, &envelope, error) && PatchFiles::WriteBytes(path, envelope, false, error);
}

} // namespace

bool PatchMaker::Make(const QString& installation, const QString& output, const QString& list_name,
                      const Signing& signing, Summary* summary, QString* error)
{
    const QDir source(installation);
    if (!source.exists()) {
        *error = QStringLiteral("no folder %1").arg(installation);
        return false;
    }
    const QString out_root = QDir(output).absolutePath();
    // A '/' is added to both paths so that "/a/inst-out" is not taken for a folder inside
    // "/a/inst", while "/a/inst/out" and "/a/inst" itself are refused.
    if ((out_root + QLatin1Char('/')).startsWith(source.absolutePath() + QLatin1Char('/'))) {
        *error = QStringLiteral("the output folder lies inside the installation");
        return false;
    }
    // Checked before anything is written, so a publication is never left without its signature.
    QByteArray public_key;
    // The probe statement is discarded; it exists only to run StartStatement's checks before any
    // file is written.
    PatchStatement probe;
    if (!PatchSignature::PublicKeyOf(signing.private_key_pem, &public_key, error) ||
        !StartStatement(signing, &probe, error))
        return false;

    QStringList names;
    // Only regular files are listed, hidden ones included; symbolic links are skipped.
    QDirIterator it(source.absolutePath(), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    const QString state = QLatin1String(PatchFiles::kStateFolder) + QLatin1Char('/');
    while (it.hasNext()) {
        const QString name = source.relativeFilePath(it.next());
        // The state folder is skipped before IsSafeName, which would refuse it and end the whole
        // publication.
        if (name.startsWith(state))
            continue; // the updater's journal and record of an installed copy
        if (!PatchFiles::IsSafeName(name)) {
            *error = QStringLiteral("the updater would refuse the name \"%1\"").arg(name);
            return false;
        }
        names.append(name);
    }
    // Sorting keeps the list's order the same whatever order the folder iterator returns.
    names.sort();

    Summary totals;
    QJsonArray list;
    for (const QString& name : qAsConst(names)) {
        const QString path = source.filePath(name);
        // PatchEntry holds sizes as int, so a file above INT_MAX bytes could not be described.
        if (QFileInfo(path).size() > std::numeric_limits<int>::max()) {
            *error = QStringLiteral("%1 is larger than the file list can describe").arg(path);
            return false;
        }
        QByteArray data;
        if (!ReadAll(path, &data, error))
            return false;
        // qCompress puts the unpacked length in four big-endian bytes in front, which the
        // updater's UnpackResource checks against origin_size.
        const QByteArray packed = qCompress(data);

        PatchEntry entry;
        entry.name = name;
        entry.compressed_size = packed.size();
        entry.origin_size = data.size();
        // An empty version text makes the updater compare the whole-file digest instead.
        entry.origin_file_ver = GetFileVersion(path);
        entry.origin_md5 = QString::fromLatin1(GetMD5(data));
        list.append(entry.ToJson());

        // Each resource is written as soon as it is made, so a failure leaves the earlier
        // resources behind but no list.
        if (!PatchFiles::WriteBytes(out_root + QLatin1Char('/') + name + QStringLiteral(".qcompress"), packed, false,
                                    error))
            return false;
        ++totals.files;
        totals.origin_bytes += data.size();
        totals.compressed_bytes += packed.size();
    }
    // The list and then its signature go last, so a server never offers a list whose resources are
    // not there yet.
    if (!PatchFiles::WriteBytes(out_root + QLatin1Char('/') + list_name, QJsonDocument(list).toJson(QJsonDocument::Indented),
                                false, error) ||
        !Sign(out_root + QLatin1Char('/'), list_name, signing, error))
        return false;
    // The summary is filled only on success.
    if (summary)
        *summary = totals;
    return true;
}

// Sign can also run alone on an existing output folder; it trusts no value from Make and takes
// everything from the files on disk.
bool PatchMaker::Sign(const QString& output, const QString& list_name, const Signing& signing, QString* error)
{
    const QString root = QDir(output).absolutePath() + QLatin1Char('/');
    PatchStatement s;
    if (!StartStatement(signing, &s, error))
        return false;
    QByteArray list;
    if (!ReadAll(root + list_name, &list, error))
        return false;
    if (!QJsonDocument::fromJson(list).isArray()) {
        *error = QStringLiteral("%1 is no file list").arg(root + list_name);
        return false;
    }
    s.kind = PatchStatement::Kind::Patch;
    s.list_name = list_name;
    // The size and SHA-256 cover the list's exact bytes, so any change to the list after signing
    // no longer matches the statement.
    s.list_size = list.size();
    s.list_sha256 = PatchSignature::Sha256Hex(list);
    for (const PatchEntry& entry : PatchFiles::ParseFileList(list)) {
        // Names are checked again because the list is read back from disk.
        if (!PatchFiles::IsSafeName(entry.name)) {
            *error = QStringLiteral("the updater would refuse the name \"%1\"").arg(entry.name);
            return false;
        }
        QByteArray resource;
        if (!ReadAll(root + entry.name + QStringLiteral(".qcompress"), &resource, error))
            return false;
        const QByteArray data = qUncompress(resource);
        // Both sizes are compared against the list, so a resource that was replaced or cut short
        // since the list was written stops the signing.
        if (data.size() != entry.origin_size || resource.size() != entry.compressed_size) {
            *error = QStringLiteral("the sizes of %1 differ from the list").arg(entry.name);
            return false;
        }
        SignedFile f;
        f.name = entry.name;
        f.origin_size = entry.origin_size;
        f.compressed_size = entry.compressed_size;
        // The MD5 is copied from the list, while both SHA-256 values are computed from the bytes
        // read here.
        f.md5 = entry.origin_md5.toLatin1();
        f.sha256 = PatchSignature::Sha256Hex(data);
        f.resource_sha256 = PatchSignature::Sha256Hex(resource);
        s.files.append(f);
    }
    return Seal(s, root + list_name + QStringLiteral(".sig"), signing.private_key_pem, error);
}

bool PatchMaker::SignInstaller(const QString& installer, const QString& output, const Signing& signing, QString* error)
{
    PatchStatement s;
    if (!StartStatement(signing, &s, error))
        return false;
    QByteArray data;
    if (!ReadAll(installer, &data, error))
        return false;
    s.kind = PatchStatement::Kind::Installer;
    // Only the file name is kept, so the installer is published at the top of the output folder
    // whatever folder it came from.
    s.installer.name = QFileInfo(installer).fileName();
    s.installer.origin_size = data.size();
    s.installer.md5 = GetMD5(data);
    s.installer.sha256 = PatchSignature::Sha256Hex(data);
    const QString root = QDir(output).absolutePath() + QLatin1Char('/');
    // The installer is written before its signature, and the && skips the signature when the copy
    // fails.
    return PatchFiles::WriteBytes(root + s.installer.name, data, false, error) &&
           Seal(s, root + s.installer.name + QStringLiteral(".sig"), signing.private_key_pem, error);
}
