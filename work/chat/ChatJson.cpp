#include "ChatJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

#include <simdjson.h>

#include <algorithm>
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
    // Qt keeps every number as a double; so does this.
    case simdjson::dom::element_type::INT64:
        return double(e.get_int64().value_unsafe());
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

/// True when some object at any depth names a key twice.
bool HasRepeatedKey(simdjson::dom::element e)
{
    if (e.type() == simdjson::dom::element_type::ARRAY) {
        const simdjson::dom::array items = e.get_array().value_unsafe();
        for (const simdjson::dom::element item : items)
            if (HasRepeatedKey(item))
                return true;
        return false;
    }
    if (e.type() != simdjson::dom::element_type::OBJECT)
        return false;
    const simdjson::dom::object o = e.get_object().value_unsafe();
    // Chat objects hold a handful of keys: those are compared pairwise on the stack, so the check
    // allocates nothing on the receive path; a large object sorts a copy of its keys.
    constexpr size_t kFewKeys = 16;
    if (o.size() <= kFewKeys) {
        std::string_view keys[kFewKeys];
        size_t n = 0;
        for (const simdjson::dom::key_value_pair field : o) {
            for (size_t i = 0; i < n; ++i)
                if (keys[i] == field.key)
                    return true;
            keys[n++] = field.key;
            if (HasRepeatedKey(field.value))
                return true;
        }
        return false;
    }
    std::vector<std::string_view> keys;
    keys.reserve(o.size());
    for (const simdjson::dom::key_value_pair field : o) {
        keys.push_back(field.key);
        if (HasRepeatedKey(field.value))
            return true;
    }
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

} // namespace

bool ChatJson::ParseObject(const char* data, size_t size, QJsonObject* out)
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
    // Qt's parser builds its object fastest; it only goes wrong on repeated keys, and those few
    // payloads are built from simdjson's tree instead.
    if (!HasRepeatedKey(root))
        *out = QJsonDocument::fromJson(QByteArray::fromRawData(data, int(size))).object();
    else
        *out = ToObject(root.get_object().value_unsafe());
    return true;
}
