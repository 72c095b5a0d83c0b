// The utility library's readers of outside text: Version (from text and from a version answer),
// the tolerant JSON member readers, and CCMD5's hex parsing and digest.
//
// Input: the bytes, cut at the first two NULs into a JSON text, a version text and a key.
// Checks: version comparison is consistent, and transitive among versions of one kind; a digest
// written as hex parses back to itself; CCMD5's digest equals Qt's MD5.
#include "CCMD5.h"
#include "FuzzSupport.h"
#include "JsonReaders.h"
#include "Version.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace {

long long g_sink = 0;

/// Whether Version reads `text` as a dated version (the other kind is numbered). Versions of
/// different kinds compare equal when their leads are equal, so the order is transitive only
/// within one kind.
bool Dated(const QString& text)
{
    return text.size() >= 2 && (text.startsWith(QLatin1Char('v')) || text.contains(QLatin1Char('-')));
}

QString TextOf(const QJsonObject& obj)
{
    if (obj.contains(QLatin1String("datetime")))
        return GetJsonString(obj, QStringLiteral("datetime"), QString());
    return GetJsonString(obj, QStringLiteral("ver"), QString());
}

void CheckOrder(const Version& a, const Version& b)
{
    FUZZ_CHECK((a > b) == !(a <= b));
    FUZZ_CHECK((a >= b) == (b <= a));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (FuzzSupport::QuietProcess(), true);
    (void)quiet;
    const QByteArray all(reinterpret_cast<const char*>(data), int(size)); // a copy: the parts are read as C strings
    const QList<QByteArray> parts = all.split('\0');
    const QByteArray jsonText = parts.value(0);
    const QString versionText = QString::fromUtf8(parts.value(1));
    const QString key = QString::fromUtf8(parts.value(2));

    const QJsonObject obj = QJsonDocument::fromJson(jsonText).object();
    g_sink += GetJsonString(obj, key, QString()).size() + GetJsonInt(obj, key, -1) + GetJsonBool(obj, key, false)
              + GetJsonObject(obj, key, QJsonObject()).size() + GetJsonArray(obj, key, QJsonArray()).size();
    // A missing member gives the default back.
    if (!obj.contains(key))
        FUZZ_CHECK(GetJsonInt(obj, key, -7) == -7 && GetJsonString(obj, key, QStringLiteral("d")) == QLatin1String("d"));

    const Version fromJson(obj);
    const Version fromText(versionText);
    const Version fromFirst(QString::fromUtf8(jsonText));
    CheckOrder(fromJson, fromText);
    CheckOrder(fromText, fromFirst);
    CheckOrder(fromFirst, fromJson);
    CheckOrder(fromText, fromText);
    FUZZ_CHECK(fromText <= fromText && fromText >= fromText);
    const bool oneKind = Dated(TextOf(obj)) == Dated(versionText) && Dated(versionText) == Dated(QString::fromUtf8(jsonText));
    if (oneKind && fromJson <= fromText && fromText <= fromFirst)
        FUZZ_CHECK(fromJson <= fromFirst);
    g_sink += fromText.toString().size();

    CCMD5 digest;
    digest.GenerateMD5(const_cast<unsigned char*>(data), int(size));
    const std::string hex = digest.ToString();
    FUZZ_CHECK(QByteArray::fromStdString(hex) == QCryptographicHash::hash(all, QCryptographicHash::Md5).toHex());
    FUZZ_CHECK(CCMD5(hex.c_str()) == digest);
    CCMD5 parsed(jsonText.constData()); // any text, read as hex
    FUZZ_CHECK((parsed + digest) + digest == parsed);
    g_sink += parsed.ToString().size();
    return 0;
}
