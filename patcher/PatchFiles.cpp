#include "PatchFiles.h"

#include "CMD5.h"
#include "JsonReaders.h"
#include "PatcherPlatform.h"
#include "SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

PatchEntry PatchEntry::FromJson(const QJsonObject& obj)
{
    PatchEntry e;
    e.name = GetJsonString(obj, QStringLiteral("name"), QString());
    e.compressed_size = GetJsonInt(obj, QStringLiteral("compressed_size"), -1);
    e.origin_size = GetJsonInt(obj, QStringLiteral("origin_size"), -1);
    e.origin_file_ver = GetJsonString(obj, QStringLiteral("origin_file_ver"), QString());
    e.origin_md5 = GetJsonString(obj, QStringLiteral("origin_md5"), QString());
    return e;
}

QJsonObject PatchEntry::ToJson() const
{
    QJsonObject obj;
    obj.insert(QStringLiteral("name"), name);
    obj.insert(QStringLiteral("compressed_size"), compressed_size);
    obj.insert(QStringLiteral("origin_size"), origin_size);
    obj.insert(QStringLiteral("origin_file_ver"), origin_file_ver);
    obj.insert(QStringLiteral("origin_md5"), origin_md5);
    return obj;
}

QList<PatchEntry> PatchFiles::ParseFileList(const QByteArray& body)
{
    QList<PatchEntry> entries;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isArray())
        return entries;
    const QJsonArray array = doc.array();
    entries.reserve(array.size());
    for (const QJsonValue& value : array)
        entries.append(PatchEntry::FromJson(value.toObject()));
    return entries;
}

bool PatchFiles::IsSafeName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':')) // a drive, "C:..."
        return false;
    if (QDir::isAbsolutePath(name))
        return false;
    // A name that is no valid UTF-16 has no faithful file name, and text tools (regular expressions
    // among them) may treat it as one opaque piece: refuse it before looking at its parts.
    if (!name.isValidUtf16())
        return false;
    // The publisher writes '/' only. A backslash is a separator on Windows and an ordinary character
    // elsewhere, so one name would mean two different files: refuse it everywhere.
    if (name.contains(QLatin1Char('\\')))
        return false;
    // The updater's own state and the files it stages beside their targets are never list entries.
    if (name == QLatin1String(kStateFolder) || name.startsWith(QLatin1String(kStateFolder) + QLatin1Char('/')) ||
        name.endsWith(QLatin1String(kStagedSuffix)) || name.endsWith(QLatin1String(kBackupSuffix)) ||
        name.endsWith(QLatin1String(".velmar-part")))
        return false;
    // Split by hand: every ".." must be seen whatever else the name holds.
    QString part;
    for (const QChar c : name) {
        if (c == QLatin1Char('/')) {
            if (part == QLatin1String(".."))
                return false;
            part.clear();
        } else {
            part.append(c);
        }
    }
    // A last component of "", "." or ".." names a folder, not a file.
    return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..");
}

namespace {

QString Normalised(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// The path was built by joining a folder and the entry's name, so the name is its tail. A folder
// part of the name must match folder by folder, which the plain string tail guarantees once both use
// one separator.
bool NameMatches(const PatchEntry& entry, const QString& path, bool compressed)
{
    if (entry.name.isEmpty())
        return false;
    QString expected = Normalised(entry.name);
    if (compressed)
        expected += QLatin1String(".qcompress");
    return Normalised(path).endsWith(expected);
}

} // namespace

QByteArray PatchFiles::FileDigest(const QString& path)
{
    std::string native = QFile::encodeName(path).toStdString();
    return QByteArray::fromStdString(CMD5().GetFileMD5(native));
}

bool PatchFiles::IsCurrent(const PatchEntry& entry, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    const bool compressed = info.suffix() == QLatin1String("qcompress");
    if (!NameMatches(entry, path, compressed))
        return false;
    if (compressed)
        return info.size() == qint64(entry.compressed_size);
    if (info.size() != qint64(entry.origin_size))
        return false;
    const QString version = GetFileVersion(path);
    if (!version.isEmpty())
        return version == entry.origin_file_ver;
    const QByteArray digest = FileDigest(path);
    return !digest.isEmpty() && digest == entry.origin_md5.toUtf8();
}

bool PatchFiles::UnpackResource(const PatchEntry& entry, const QByteArray& body, QByteArray* unpacked, QString* why)
{
    unpacked->clear();
    if (qint64(body.size()) != qint64(entry.compressed_size)) {
        *why = QStringLiteral("compressed length %1, expected %2").arg(body.size()).arg(entry.compressed_size);
        return false;
    }
    // The first four bytes declare the unpacked length; checking them first keeps a damaged or
    // hostile header from making qUncompress reserve gigabytes.
    if (body.size() < 4) {
        *why = QStringLiteral("no length header");
        return false;
    }
    const auto* h = reinterpret_cast<const uchar*>(body.constData());
    const quint32 declared = (quint32(h[0]) << 24) | (quint32(h[1]) << 16) | (quint32(h[2]) << 8) | quint32(h[3]);
    if (qint64(declared) != qint64(entry.origin_size)) {
        *why = QStringLiteral("declared length %1, expected %2").arg(declared).arg(entry.origin_size);
        return false;
    }
    *unpacked = declared ? qUncompress(body) : QByteArray();
    if (qint64(unpacked->size()) != qint64(entry.origin_size)) {
        *why = QStringLiteral("unpacked length %1, expected %2").arg(unpacked->size()).arg(entry.origin_size);
        unpacked->clear();
        return false;
    }
    // An entry without a digest has nothing to be checked against: it is refused, never installed blind.
    if (entry.origin_md5.isEmpty() || GetMD5(*unpacked) != entry.origin_md5.toUtf8()) {
        *why = QStringLiteral("digest differs");
        unpacked->clear();
        return false;
    }
    return true;
}

bool PatchFiles::WriteReplacing(const QString& target, const std::function<bool(QFile&)>& fill, bool durable,
                                QString* error)
{
    // One fixed temporary name per target: only one updater runs at a time, and a part left by a
    // crash is simply replaced by the next run.
    const QString temporary = target + QStringLiteral(".velmar-part");
    QFile::remove(temporary);
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QStringLiteral("cannot create %1: %2").arg(temporary, out.errorString());
        return false;
    }
    const QFileInfo old(target);
    if (old.exists() && !old.isSymLink())
        out.setPermissions(old.permissions());
    bool ok = fill(out);
    if (!ok)
        *error = QStringLiteral("cannot write %1: %2").arg(temporary, out.errorString());
    if (ok && durable && !PatcherPlatform::SyncFile(out)) {
        *error = QStringLiteral("cannot flush %1").arg(temporary);
        ok = false;
    }
    out.close();
    if (ok && out.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot close %1: %2").arg(temporary, out.errorString());
        ok = false;
    }
    QString why;
    if (ok && !PatcherPlatform::ReplaceFile(temporary, target, &why)) {
        *error = QStringLiteral("cannot replace %1: %2").arg(target, why);
        ok = false;
    }
    if (!ok)
        QFile::remove(temporary);
    return ok;
}

static void MakeParent(const QString& target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
}

bool PatchFiles::WriteBytes(const QString& target, const QByteArray& data, bool durable, QString* error)
{
    MakeParent(target);
    return WriteReplacing(
        target, [&data](QFile& out) { return out.write(data) == qint64(data.size()); }, durable, error);
}

bool PatchFiles::InstallFile(const QString& source, const QString& target, QString* error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(source, in.errorString());
        return false;
    }
    MakeParent(target);
    return WriteReplacing(
        target,
        [&in](QFile& out) {
            constexpr qint64 kChunk = 1 << 20;
            QByteArray buffer(int(kChunk), Qt::Uninitialized);
            for (;;) {
                const qint64 got = in.read(buffer.data(), kChunk);
                if (got < 0)
                    return false;
                if (got == 0)
                    return true;
                if (out.write(buffer.constData(), got) != got)
                    return false;
            }
        },
        true, error);
}

QString PatchFiles::NextInstallerName(const QString& name)
{
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    // A name without any suffix gets none, rather than a trailing dot.
    const QString suffix = dot < 0 ? QString() : name.mid(dot);
    const int underscore = base.lastIndexOf(QLatin1Char('_'));
    if (underscore >= 0) {
        const int n = base.mid(underscore + 1).toInt(); // 0 when not a number
        if (n != 0)
            return base.left(underscore + 1) + QString::number(n + 1) + suffix;
    }
    return base + QStringLiteral("_1") + suffix;
}

QString PatchFiles::ChooseFreeInstallerName(const QString& name, const QString& folder)
{
    QString candidate = name;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        QFile file(folder + candidate);
        if (file.open(QIODevice::ReadWrite | QIODevice::Append)) {
            file.close();
            return candidate;
        }
        candidate = NextInstallerName(candidate);
    }
    return QString();
}
