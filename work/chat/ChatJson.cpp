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

namespace {

/// The direct builder fills Qt's private storage: it is trusted only on the Qt it was written for
/// and only once it has built, from a sample with every kind of value, the very object Qt's own
/// parser builds (no repeated key in the sample: there Qt's parser is sound).
bool DirectBuilderWorks()
{
    if (!QByteArray(qVersion())
             .startsWith(QByteArray::number(QT_VERSION_MAJOR) + '.' + QByteArray::number(QT_VERSION_MINOR) + '.'))
        return false;
    static const char sample[] =
        R"({"s":"弹幕 ok","n":-7,"u":18446744073709551615,"d":1.5,"t":true,"f":false,)"
        R"("z":null,"a":[1,"x",{"k":[]},[]],"o":{"y":{},"é":"\u00e9\n"},"":0})";
    QJsonObject direct;
    if (!ChatJson::ParseObjectWith(ChatJson::Builder::Direct, sample, sizeof sample - 1, &direct))
        return false;
    const QJsonObject expected = QJsonDocument::fromJson(QByteArray(sample)).object();
    const bool same =
        direct == expected && direct.keys() == expected.keys()
        && QJsonDocument(direct).toJson(QJsonDocument::Compact)
               == QJsonDocument(expected).toJson(QJsonDocument::Compact)
        && direct.value(QLatin1String("o")).toObject().value(QStringLiteral("é")).toString() == QStringLiteral("é\n");
    if (!same)
        qWarning("chat JSON: Qt %s keeps its JSON objects differently; payloads are built the portable way",
                 qVersion());
    return same;
}

} // namespace
