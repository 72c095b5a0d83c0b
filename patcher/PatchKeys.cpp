/*
 * Reads trusted keys from text, one line per key, and picks the key set: the settings file when it
 * exists, else the built-in list. Both paths go through Parse, so built-in keys are held to the
 * same format. Find matches a signature's key id against a list by computing KeyId for each key.
 */
#include "PatchKeys.h"

#include "KitFolders.h"
#include "PatchSignature.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace {

// The public halves of the kit's release keys. Two, so that releases can move to the second key
// while updaters that know only these still accept both; their private halves are kept by whoever
// publishes the releases, never in this repository.
const char kBuiltInKeys[] =
    "ed25519 gK93dczBrNpWFjD87P96mdHBL7IG/7Oy5vm4kF/MdSM= Velmar release 2025\n"
    "ed25519 sXnOPrLnTGinZuL6K6RrqMYE6SRvzUEOOeEXBHZANDA= Velmar release 2026\n";

} // namespace

QList<TrustedKey> PatchKeys::Parse(const QString& text, QStringList* problems)
{
    QList<TrustedKey> keys;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        // Lines are trimmed first, so indented comments are skipped too. Blank lines and comments
        // are skipped without being reported.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QRegExp(QStringLiteral("\\s+")));
        TrustedKey key;
        // A line that is not ed25519, has bad base64 (which decodes to empty under this option) or
        // has the wrong length fails the size check below and is reported with its 1-based number.
        if (parts.size() >= 2 && parts.at(0) == QLatin1String("ed25519"))
            key.public_key = QByteArray::fromBase64(parts.at(1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (key.public_key.size() != PatchSignature::kPublicKeySize) {
            if (problems)
                problems->append(QStringLiteral("line %1 is no \"ed25519 <base64 key> <name>\" line").arg(i + 1));
            continue;
        }
        // The name is rejoined with single spaces, so "release   one" becomes "release one".
        key.name = parts.mid(2).join(QLatin1Char(' '));
        if (key.name.isEmpty())
            key.name = QString::fromLatin1(PatchSignature::KeyId(key.public_key));
        keys.append(key);
    }
    return keys;
}

QString PatchKeys::Format(const TrustedKey& key)
{
    return QStringLiteral("ed25519 %1 %2").arg(QString::fromLatin1(key.public_key.toBase64()), key.name);
}

QList<TrustedKey> PatchKeys::BuiltIn()
{
    return Parse(QString::fromLatin1(kBuiltInKeys), nullptr);
}

QString PatchKeys::SettingsFile()
{
    return QDir(KitFolders::Path(KitFolders::UserFolder::Config)).filePath(QStringLiteral("trusted_keys"));
}

bool PatchKeys::Load(QList<TrustedKey>* keys, QString* error)
{
    const QString path = SettingsFile();
    keys->clear();
    if (!QFile::exists(path)) {
        *keys = BuiltIn();
        return true;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QStringList problems;
    *keys = Parse(QString::fromUtf8(file.readAll()), &problems);
    // A file holding only comments or bad lines counts as holding no key.
    if (keys->isEmpty()) {
        *error = QStringLiteral("%1 holds no key (%2)").arg(path, problems.join(QStringLiteral("; ")));
        return false;
    }
    return true;
}

const TrustedKey* PatchKeys::Find(const QList<TrustedKey>& keys, const QByteArray& id)
{
    for (const TrustedKey& key : keys) {
        if (PatchSignature::KeyId(key.public_key) == id)
            return &key;
    }
    return nullptr;
}
