#include "ChatJson.h"
#include "ChatJsonBuild_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

#include <simdjson.h>

#include <atomic>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

QString Text(std::string_view s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

QJsonValue ToValue(simdjson::dom::element e);

QJsonObject ToObject(const simdjson::dom::object o)
{
    QJsonObject obj;
    for (const simdjson::dom::key_value_pair field : o)
        obj.insert(Text(field.key), ToValue(field.value)); // a repeated key: the last value stays
    return obj;
}

QJsonValue ToValue(simdjson::dom::element e)
{
    switch (e.type()) {
    case simdjson::dom::element_type::OBJECT:
        return ToObject(e.get_object().value_unsafe());
    case simdjson::dom::element_type::ARRAY: {
        QJsonArray array;
        const simdjson::dom::array items = e.get_array().value_unsafe();
        for (const simdjson::dom::element item : items)
            array.append(ToValue(item));
        return array;
    }
    case simdjson::dom::element_type::STRING:
        return Text(e.get_string().value_unsafe());
    // As Qt's parser: a 64-bit integer stays one; QJsonValue(double) keeps an integral double
    // in qint64's range as an integer too.
    case simdjson::dom::element_type::INT64:
        return qint64(e.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
        return double(e.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE:
        return e.get_double().value_unsafe();
    case simdjson::dom::element_type::BOOL:
        return e.get_bool().value_unsafe();
    case simdjson::dom::element_type::NULL_VALUE:
        return QJsonValue(QJsonValue::Null);
    }
    return QJsonValue();
}

bool DirectBuilderWorks();

std::atomic<bool> g_force_portable{false};

} // namespace

QJsonObject ChatJsonBuild::Portable(simdjson::dom::object object)
{
    return ToObject(object);
}

bool ChatJson::DirectBuilderUsable()
{
    static const bool usable = DirectBuilderWorks();
    return usable;
}

void ChatJson::ForcePortableBuilder(bool force)
{
    g_force_portable.store(force, std::memory_order_relaxed);
}

bool ChatJson::ParseObject(const char* data, size_t size, QJsonObject* out)
{
    const bool direct = !g_force_portable.load(std::memory_order_relaxed) && DirectBuilderUsable();
    return ParseObjectWith(direct ? Builder::Direct : Builder::Portable, data, size, out);
}

bool ChatJson::ParseObjectWith(Builder builder, const char* data, size_t size, QJsonObject* out)
{
    *out = QJsonObject();
    // One parser per thread keeps its buffers from payload to payload (they grow to the largest
    // payload seen, bounded by the frame size limit).
    thread_local simdjson::dom::parser parser;
    // simdjson reads SIMDJSON_PADDING bytes past the text: a kept copy with that room spares an
    // allocation per payload.
    thread_local std::vector<char> padded;
    if (padded.size() < size + simdjson::SIMDJSON_PADDING)
        padded.resize(size + simdjson::SIMDJSON_PADDING);
    if (size > 0)
        std::memcpy(padded.data(), data, size);
    std::memset(padded.data() + size, 0, simdjson::SIMDJSON_PADDING);
    simdjson::dom::element root;
    if (parser.parse(padded.data(), size, false).get(root) != simdjson::SUCCESS)
        return false;
    if (root.type() != simdjson::dom::element_type::OBJECT)
        return true;
    const simdjson::dom::object object = root.get_object().value_unsafe();
    *out = builder == Builder::Direct ? ChatJsonBuild::Direct(object) : ChatJsonBuild::Portable(object);
    return true;
}

QString ChatJson::DirectBuilderDifference(const QByteArray& text)
{
    QJsonObject direct;
    if (!ParseObjectWith(Builder::Direct, text.constData(), size_t(text.size()), &direct))
        return QStringLiteral("not parsed");
    QJsonParseError error{};
    const QJsonObject expected = QJsonDocument::fromJson(text, &error).object();
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("Qt's parser refused it: ") + error.errorString();
    const QString difference = ChatJsonBuild::ValueDifference(direct, expected);
    return difference.isEmpty() ? ChatJsonBuild::StorageDifference(direct, expected) : difference;
}

QString ChatJsonBuild::ValueDifference(const QJsonObject& a, const QJsonObject& b)
{
    if (a != b)
        return QStringLiteral("different values");
    if (a.keys() != b.keys())
        return QStringLiteral("keys in another order");
    const QByteArray compact = QJsonDocument(a).toJson(QJsonDocument::Compact);
    if (compact != QJsonDocument(b).toJson(QJsonDocument::Compact))
        return QStringLiteral("different compact text: ") + QString::fromUtf8(compact);
    if (a.toVariantMap() != b.toVariantMap())
        return QStringLiteral("different variant form");
    return QString();
}

namespace {

/// The direct builder fills Qt's private storage: it is trusted only on the Qt it was written for
/// and only once it has built, from samples with every kind of value, string and container, the
/// very objects Qt's own parser builds, down to the flags and reference counts of their storage
/// (no repeated key in the samples: there Qt's parser is no reference).
bool DirectBuilderWorks()
{
    if (!QByteArray(qVersion())
             .startsWith(QByteArray::number(QT_VERSION_MAJOR) + '.' + QByteArray::number(QT_VERSION_MINOR) + '.'))
        return false;
    static const char* const samples[] = {
        R"({"s":"弹幕 ok","n":-7,"u":18446744073709551615,"d":1.5,"t":true,"f":false,)"
        R"("z":null,"a":[1,"x",{"k":[]},[]],"o":{"y":{},"é":"\u00e9\n"},"":0})",
        // Escapes (Qt's parser keeps these strings as UTF-16), a NUL included.
        "{\"q\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\",\"u\":\"\\u5f39\\ud83d\\ude00\",\"k\\n\":\"a\\u0000b\"}",
        // Empty objects and arrays at every level.
        R"({"o":{},"a":[],"l":[{},[],{"e":{},"f":[[]]}]})",
        // More fields than Qt sorts by insertion, integers a double cannot hold, keys whose UTF-8
        // and UTF-16 orders differ (U+FFFF, U+10000).
        R"({"t":1,"s":2,"r":3,"q":4,"p":5,"o":6,"n":7,"m":8,"l":9,"k":10,"j":11,"i":12,"h":13,"g":14,)"
        R"("f":15,"e":16,"d":17,"p53":9007199254740993,"max":9223372036854775807,"￿":1,"𐀀":2,"é":3})",
    };
    for (const char* sample : samples) {
        const QString difference = ChatJson::DirectBuilderDifference(QByteArray(sample));
        if (!difference.isEmpty()) {
            qWarning("chat JSON: Qt %s keeps its JSON objects differently (%s); payloads are built the portable way",
                     qVersion(), qUtf8Printable(difference));
            return false;
        }
    }
    return true;
}

} // namespace
