/*
 * Converts a signed statement to and from its JSON form, and packs it into or unpacks it from the
 * signature envelope. ToJson fixes the bytes that Seal signs and Split hands back for
 * verification. FromJson checks each field it reads, refusing the whole statement on the first bad
 * version, expiry, size or digest. Times are written as UTC ISO text and sizes as JSON numbers,
 * which is why Size accepts only exact whole doubles.
 */
#include "PatchStatement.h"

#include "PatchSignature.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The type word ties a statement to one kind of publication, so an installer's statement does not
// parse as a patch's.
const char kPatchType[] = "velmar-patch";
const char kInstallerType[] = "velmar-installer";

QString Time(const QDateTime& t)
{
    // Converted to UTC first, so the text ends in "Z" whatever the machine's local zone.
    return t.toUTC().toString(Qt::ISODate);
}

// Only lowercase hex of the exact length passes. "ABCD" fails, in step with the lowercase output
// of toHex used for the digests.
bool IsHex(const QByteArray& text, int length)
{
    if (text.size() != length)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Sizes are whole numbers within what a double holds exactly; anything else is -1.
qint64 Size(const QJsonValue& value)
{
    if (!value.isDouble())
        return -1;
    const double d = value.toDouble();
    // 9007199254740992 is 2^53, below which every whole number is exact in a double. 1.5 fails the
    // round trip through qint64, and a string or negative gives -1, which callers treat as
    // missing.
    if (d < 0 || d > 9007199254740992.0 || d != double(qint64(d)))
        return -1;
    return qint64(d);
}

} // namespace

bool PatchStatement::IsVersion(const QString& version)
{
    // One to four dotted parts of up to nine digits each, so each part fits a 32-bit int. "1.2.0"
    // and "10" pass; "1.2.3.4.5", "v1" and "1..2" do not.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    return pattern.match(version).hasMatch();
}

QByteArray PatchStatement::ToJson() const
{
    QJsonObject obj;
    // Key names here must match those FromJson reads. A renamed key makes earlier signature files
    // fail to parse.
    obj.insert(QStringLiteral("type"), QLatin1String(kind == Kind::Patch ? kPatchType : kInstallerType));
    obj.insert(QStringLiteral("version"), version);
    obj.insert(QStringLiteral("published"), Time(published));
    obj.insert(QStringLiteral("expires"), Time(expires));
    if (kind == Kind::Patch) {
        // Sizes are written as doubles, exact up to 2^53, which Size checks again on reading.
        obj.insert(QStringLiteral("list"), QJsonObject{{QStringLiteral("name"), list_name},
                                                       {QStringLiteral("size"), double(list_size)},
                                                       {QStringLiteral("sha256"), QString::fromLatin1(list_sha256)}});
        QJsonArray array;
        for (const SignedFile& f : files) {
            array.append(QJsonObject{{QStringLiteral("name"), f.name},
                                     {QStringLiteral("origin_size"), double(f.origin_size)},
                                     {QStringLiteral("compressed_size"), double(f.compressed_size)},
                                     {QStringLiteral("md5"), QString::fromLatin1(f.md5)},
                                     {QStringLiteral("sha256"), QString::fromLatin1(f.sha256)},
                                     {QStringLiteral("resource_sha256"), QString::fromLatin1(f.resource_sha256)}});
        }
        obj.insert(QStringLiteral("files"), array);
    } else {
        obj.insert(QStringLiteral("installer"), QJsonObject{{QStringLiteral("name"), installer.name},
                                                            {QStringLiteral("size"), double(installer.origin_size)},
                                                            {QStringLiteral("md5"), QString::fromLatin1(installer.md5)},
                                                            {QStringLiteral("sha256"), QString::fromLatin1(installer.sha256)}});
    }
    // Compact output leaves no whitespace in the signed bytes, and QJsonObject keeps its keys
    // sorted, so equal fields give equal bytes.
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

bool PatchStatement::FromJson(const QByteArray& json, PatchStatement* statement, QString* error)
{
    // Any parse error yields a null document, which fails isObject just as a top-level array does.
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) {
        *error = QStringLiteral("the statement is no JSON object");
        return false;
    }
    const QJsonObject obj = doc.object();
    // Filled in a local copy and assigned only at the end, so the caller's statement is untouched
    // on every false return.
    PatchStatement s;
    const QString type = obj.value(QStringLiteral("type")).toString();
    if (type == QLatin1String(kPatchType))
        s.kind = Kind::Patch;
    else if (type == QLatin1String(kInstallerType))
        s.kind = Kind::Installer;
    else {
        *error = QStringLiteral("unknown statement type \"%1\"").arg(type);
        return false;
    }
    s.version = obj.value(QStringLiteral("version")).toString();
    // published is parsed but not required; an unparsable time stays invalid. Only expires must be
    // valid.
    s.published = QDateTime::fromString(obj.value(QStringLiteral("published")).toString(), Qt::ISODate);
    s.expires = QDateTime::fromString(obj.value(QStringLiteral("expires")).toString(), Qt::ISODate);
    if (!IsVersion(s.version) || !s.expires.isValid()) {
        *error = QStringLiteral("the statement has no valid version or expiry time");
        return false;
    }
    // toString gives empty text for a missing or non-string value, which then fails IsHex's length
    // test.
    const auto digest = [](const QJsonObject& o, const char* key, int length, QByteArray* out) {
        *out = o.value(QLatin1String(key)).toString().toLatin1();
        return IsHex(*out, length);
    };
    if (s.kind == Kind::Patch) {
        const QJsonObject list = obj.value(QStringLiteral("list")).toObject();
        s.list_name = list.value(QStringLiteral("name")).toString();
        s.list_size = Size(list.value(QStringLiteral("size")));
        // The list size may be zero but not -1, Size's mark for missing or not whole.
        if (s.list_name.isEmpty() || s.list_size < 0 || !digest(list, "sha256", 64, &s.list_sha256)) {
            *error = QStringLiteral("the statement does not describe its file list");
            return false;
        }
        // toArray gives an empty array when "files" is absent, and then the loop adds nothing.
        for (const QJsonValue& v : obj.value(QStringLiteral("files")).toArray()) {
            const QJsonObject o = v.toObject();
            SignedFile f;
            f.name = o.value(QStringLiteral("name")).toString();
            f.origin_size = Size(o.value(QStringLiteral("origin_size")));
            f.compressed_size = Size(o.value(QStringLiteral("compressed_size")));
            // Each entry needs a name, both sizes and all three digests. One bad entry refuses the
            // whole statement rather than being dropped.
            if (f.name.isEmpty() || f.origin_size < 0 || f.compressed_size < 0 || !digest(o, "md5", 32, &f.md5) ||
                !digest(o, "sha256", 64, &f.sha256) || !digest(o, "resource_sha256", 64, &f.resource_sha256)) {
                *error = QStringLiteral("a file of the statement lacks a size or digest");
                return false;
            }
            s.files.append(f);
        }
    } else {
        const QJsonObject o = obj.value(QStringLiteral("installer")).toObject();
        s.installer.name = o.value(QStringLiteral("name")).toString();
        s.installer.origin_size = Size(o.value(QStringLiteral("size")));
        if (s.installer.name.isEmpty() || s.installer.origin_size < 0 || !digest(o, "md5", 32, &s.installer.md5) ||
            !digest(o, "sha256", 64, &s.installer.sha256)) {
            *error = QStringLiteral("the statement does not describe its installer");
            return false;
        }
    }
    *statement = s;
    return true;
}

bool PatchEnvelope::Seal(const PatchStatement& statement, const QByteArray& private_key_pem, QByteArray* envelope,
                         QString* error)
{
    // The JSON is made once, and these exact bytes are both signed and stored as base64, so the
    // verifier checks the bytes that were signed.
    const QByteArray json = statement.ToJson();
    QByteArray signature, public_key;
    // PublicKeyOf runs only to compute the key id. Both calls read the same PEM, so a bad key
    // fails at the first one with its reason in error.
    if (!PatchSignature::PublicKeyOf(private_key_pem, &public_key, error) ||
        !PatchSignature::Sign(private_key_pem, json, &signature, error))
        return false;
    const QJsonObject obj{{QStringLiteral("statement"), QString::fromLatin1(json.toBase64())},
                          {QStringLiteral("key_id"), QString::fromLatin1(PatchSignature::KeyId(public_key))},
                          {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())}};
    *envelope = QJsonDocument(obj).toJson(QJsonDocument::Indented);
    return true;
}

bool PatchEnvelope::Split(const QByteArray& envelope, QByteArray* statement_json, QByteArray* key_id,
                          QByteArray* signature)
{
    const QJsonDocument doc = QJsonDocument::fromJson(envelope);
    if (!doc.isObject())
        return false;
    const QJsonObject obj = doc.object();
    const auto base64 = [&obj](const char* key, QByteArray* out) {
        const QJsonValue v = obj.value(QLatin1String(key));
        if (!v.isString())
            return false;
        // With AbortOnBase64DecodingErrors, stray characters fail the decoding instead of being
        // skipped, so a damaged envelope is refused rather than decoded into other bytes.
        const auto result = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        *out = result.decoded;
        return bool(result);
    };
    *key_id = obj.value(QStringLiteral("key_id")).toString().toLatin1();
    return base64("statement", statement_json) && base64("signature", signature) && !key_id->isEmpty();
}
