/*
 * Decides whether a signed publication may be used and holds its file list to it, touching only
 * bytes in memory. Open() checks, in order, that the envelope splits, that its key id names a
 * trusted key, that the signature verifies, that the statement parses, and then its kind, its
 * expiry and its version against the installed one; the first failure is the refusal returned.
 * CheckList() then takes the statement Open() produced and the downloaded list bytes, and FileOf()
 * supplies each entry's signed counterpart.
 */
#include "PatchVerifier.h"

#include "PatchSignature.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QVersionNumber>

// A null clock is replaced by the system UTC clock, so clock_ is always callable in Open().
PatchVerifier::PatchVerifier(QList<TrustedKey> keys, QString installed_version, Clock clock)
    : keys_(std::move(keys))
    , installed_version_(std::move(installed_version))
    , clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

int PatchVerifier::CompareVersions(const QString& a, const QString& b)
{
    // Compares number by number, so "1.10" orders after "1.9"; the sign is then clamped to -1, 0
    // or 1.
    const int c = QVersionNumber::compare(QVersionNumber::fromString(a), QVersionNumber::fromString(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

PatchRefusal PatchVerifier::Open(const QByteArray& envelope, PatchStatement::Kind kind, PatchStatement* statement,
                                 TrustedKey* signer) const
{
    // An empty envelope is refused with an empty detail.
    if (envelope.isEmpty())
        return PatchRefusal::Make(PatchRefusal::Unsigned, QString());
    QByteArray json, key_id, signature;
    if (!PatchEnvelope::Split(envelope, &json, &key_id, &signature))
        return PatchRefusal::Make(PatchRefusal::Unsigned, QStringLiteral("no signature file"));
    // Only a trusted key's signature makes the statement worth reading at all.
    const TrustedKey* key = PatchKeys::Find(keys_, key_id);
    if (!key)
        return PatchRefusal::Make(PatchRefusal::UnknownKey, QString::fromLatin1(key_id.left(16)));
    // The key id is the sender's claim, not a fact: name the key as claimed, never as the signer.
    if (!PatchSignature::Verify(key->public_key, json, signature))
        return PatchRefusal::Make(PatchRefusal::BadSignature, QStringLiteral("自称签名者：%1").arg(key->name));
    PatchStatement s;
    QString why;
    if (!PatchStatement::FromJson(json, &s, &why))
        return PatchRefusal::Make(PatchRefusal::Malformed, why);
    if (s.kind != kind)
        return PatchRefusal::Make(PatchRefusal::WrongKind, QString());
    const QDateTime now = clock_();
    // The statement is already expired at the exact instant `expires`.
    if (now >= s.expires)
        return PatchRefusal::Make(PatchRefusal::Expired, s.expires.toString(Qt::ISODate));
    // An empty installed version skips this check, and an equal version passes; only a strictly
    // older one is refused, e.g. "2.3 < 2.4".
    if (!installed_version_.isEmpty() && CompareVersions(s.version, installed_version_) < 0)
        return PatchRefusal::Make(PatchRefusal::Rollback, s.version + QStringLiteral(" < ") + installed_version_);
    *statement = s;
    *signer = *key;
    return PatchRefusal();
}

const SignedFile* PatchVerifier::FileOf(const PatchStatement& statement, const QString& name)
{
    // Linear scan that returns the first match; the pointer points into `statement` and must not
    // outlive it.
    for (const SignedFile& f : statement.files) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

PatchRefusal PatchVerifier::CheckList(const PatchStatement& statement, const QByteArray& list, QList<PatchEntry>* entries)
{
    // Exact size and SHA-256 come before any parsing, so only the signed bytes are parsed.
    if (qint64(list.size()) != statement.list_size || PatchSignature::Sha256Hex(list) != statement.list_sha256)
        return PatchRefusal::Make(PatchRefusal::FileMismatch, statement.list_name);
    const QJsonDocument doc = QJsonDocument::fromJson(list);
    if (!doc.isArray())
        return PatchRefusal::Make(PatchRefusal::Malformed, statement.list_name);
    const QList<PatchEntry> parsed = PatchFiles::ParseFileList(list);
    if (parsed.size() != statement.files.size())
        return PatchRefusal::Make(PatchRefusal::FileMismatch, statement.list_name);
    QSet<QString> seen;
    for (const PatchEntry& entry : parsed) {
        if (!PatchFiles::IsSafeName(entry.name))
            return PatchRefusal::Make(PatchRefusal::UnsafeName, entry.name);
        // A repeated name is refused as malformed rather than being checked twice.
        if (seen.contains(entry.name))
            return PatchRefusal::Make(PatchRefusal::Malformed, entry.name);
        seen.insert(entry.name);
        if (entry.origin_md5.isEmpty())
            return PatchRefusal::Make(PatchRefusal::NoDigest, entry.name);
        const SignedFile* f = FileOf(statement, entry.name);
        if (!f || f->origin_size != entry.origin_size || f->compressed_size != entry.compressed_size ||
            f->md5 != entry.origin_md5.toLatin1())
            return PatchRefusal::Make(PatchRefusal::FileMismatch, entry.name);
    }
    *entries = parsed;
    return PatchRefusal();
}
