// Chat payload JSON: the client's builders held to Qt's own parser.
//
// Input: one JSON text. Wherever simdjson accepts it, the object each builder of ChatJson makes
// (Direct: straight into Qt 5.15's storage; Portable: through QJsonObject's interface) is compared
// with the one QJsonDocument::fromJson makes from the same text: equal objects, the same keys in
// the same order, the same compact text and the same toVariantMap, nested objects included.
//
// Where an object repeats a key, Qt 5.15's parser is no reference: besides leaking the first value,
// it sorts the fields of an object unstably, so past 16 fields it may keep any of the values. The
// builders keep the last one; Qt's parser is then given the same text with the earlier fields of
// each repeated key left out (written here from simdjson's tree). So is a text with a number Qt's
// parser refuses though it is JSON (one too small for a double, which is read as zero).
//
// The portable builder can only give what QJsonObject's interface can hold, and Qt's parser holds
// two things that interface cannot: integers past 2^53 (insert passes every number through a
// double) and keys in UTF-8 byte order (insert sorts UTF-16 units, so a key above U+FFFF comes
// before one in U+E000..U+FFFF). It is therefore held to Qt's object rebuilt through that same
// interface, which is exactly Qt's object wherever neither occurs, and every key of Qt's object
// must be found in it.
//
// The direct builder's storage is compared too: the kind and flags of every element and the
// reference count of every container must be those of Qt's object (ChatJsonBuild::StorageDifference).
//
// Objects built directly are then treated as any object of the client is: copied, detached,
// changed by insert and remove at every level, their nested values kept past the parent, and all
// of it destroyed, in step with the same changes to Qt's object (AddressSanitizer sees a wrong
// reference count or a buffer Qt does not own as a use after free, double free or leak).
#include "ChatJson.h"
#include "ChatJsonBuild_p.h"
#include "FuzzSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <simdjson.h>

#include <string>
#include <string_view>
#include <unordered_map>

namespace {

void AppendString(std::string* out, std::string_view s)
{
    *out += '"';
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
            *out += escaped;
        } else {
            *out += c;
        }
    }
    *out += '"';
}

/// JSON text of `e` in which every object keeps only the last field of each key; true when some
/// object repeated a key.
bool WriteLastFields(simdjson::dom::element e, std::string* out)
{
    bool repeated = false;
    switch (e.type()) {
    case simdjson::dom::element_type::OBJECT: {
        const simdjson::dom::object object = e.get_object().value_unsafe();
        std::unordered_map<std::string_view, size_t> last;
        size_t index = 0;
        for (const simdjson::dom::key_value_pair field : object)
            last[field.key] = index++;
        repeated = last.size() != index;
        *out += '{';
        index = 0;
        bool first = true;
        for (const simdjson::dom::key_value_pair field : object) {
            if (last[field.key] != index++)
                continue;
            if (!first)
                *out += ',';
            first = false;
            AppendString(out, field.key);
            *out += ':';
            repeated |= WriteLastFields(field.value, out);
        }
        *out += '}';
        break;
    }
    case simdjson::dom::element_type::ARRAY: {
        *out += '[';
        bool first = true;
        const simdjson::dom::array items = e.get_array().value_unsafe();
        for (const simdjson::dom::element item : items) {
            if (!first)
                *out += ',';
            first = false;
            repeated |= WriteLastFields(item, out);
        }
        *out += ']';
        break;
    }
    case simdjson::dom::element_type::STRING:
        AppendString(out, e.get_string().value_unsafe());
        break;
    default: // numbers as simdjson writes them (shortest text that reads back the same), literals
        *out += simdjson::to_string(e);
        break;
    }
    return repeated;
}

QByteArray Compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

/// Equal as QJsonObject compares, with the same keys in the same order (so the same compact text)
/// and the same variant form (integers stay integers, other numbers doubles).
bool Same(const QJsonObject& a, const QJsonObject& b)
{
    return ChatJsonBuild::ValueDifference(a, b).isEmpty();
}

/// `value` as QJsonObject's and QJsonArray's interface stores it.
QJsonValue ThroughInterface(const QJsonValue& value)
{
    if (value.isObject()) {
        QJsonObject object;
        const QJsonObject from = value.toObject();
        for (auto it = from.begin(); it != from.end(); ++it)
            object.insert(it.key(), ThroughInterface(it.value()));
        return object;
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue item : value.toArray())
            array.append(ThroughInterface(item));
        return array;
    }
    return QJsonArray{value}.at(0); // stored, as insert and append store it
}

/// Every key of `expected`, and of the objects inside it, is found in `object` by lookup, with the
/// value `expected` holds there once stored through the interface.
bool KeysFound(const QJsonObject& object, const QJsonObject& expected)
{
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (!object.contains(it.key()) || object.value(it.key()) != ThroughInterface(it.value()))
            return false;
        if (it.value().isObject() && !KeysFound(object.value(it.key()).toObject(), it.value().toObject()))
            return false;
    }
    return true;
}

/// What the client may do to a received object, applied to `object`: the key kept last is
/// removed, one is added, every nested object gains a key and loses its first one, every array
/// gains an item and loses its first. Returns the nested values taken out on the way (they must
/// outlive `object`).
QList<QJsonValue> Change(QJsonObject* object, int depth = 0)
{
    QList<QJsonValue> kept;
    if (depth > 8)
        return kept;
    if (!object->isEmpty())
        object->remove(object->keys().last());
    object->insert(QStringLiteral("added"), QStringLiteral("新 value"));
    for (const QString& key : object->keys()) {
        QJsonValue value = object->value(key);
        kept.append(value);
        if (value.isObject()) {
            QJsonObject inner = value.toObject();
            kept += Change(&inner, depth + 1);
            if (!inner.isEmpty())
                inner.remove(inner.keys().first());
            (*object)[key] = inner;
        } else if (value.isArray()) {
            QJsonArray array = value.toArray();
            array.append(depth);
            array.removeFirst();
            (*object)[key] = array;
        }
    }
    return kept;
}

/// Compact text of every value in `values`: reads each one (after its parent is gone).
QByteArray Texts(const QList<QJsonValue>& values)
{
    QJsonArray array;
    for (const QJsonValue& value : values)
        array.append(value);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (FuzzSupport::QuietProcess(), true);
    (void)quiet;
    const char* text = reinterpret_cast<const char*>(data);

    QJsonObject portable;
    if (!ChatJson::ParseObjectWith(ChatJson::Builder::Portable, text, size, &portable))
        return 0; // simdjson refused it: the client drops such a payload
    QJsonObject direct;
    FUZZ_CHECK(ChatJson::ParseObjectWith(ChatJson::Builder::Direct, text, size, &direct));

    simdjson::dom::parser parser;
    simdjson::dom::element root;
    FUZZ_CHECK(parser.parse(text, size).get(root) == simdjson::SUCCESS);
    std::string lastFields;
    const bool repeated = WriteLastFields(root, &lastFields);
    const QByteArray rewritten(lastFields.data(), int(lastFields.size()));
    QJsonParseError error{};
    // Qt's object alone holds its storage (no document left), as the builders' objects do theirs.
    QJsonObject qt = QJsonDocument::fromJson(repeated ? rewritten : QByteArray(text, int(size)), &error).object();
    // Qt 5.15's parser refuses a number whose value is too small for a double (1e-400), which
    // simdjson reads as zero, as the client does: Qt is then given the number as simdjson read it.
    if (error.error == QJsonParseError::IllegalNumber)
        qt = QJsonDocument::fromJson(rewritten, &error).object();
    // A top-level value that is neither an object nor an array Qt 5.15 refuses; every builder gives
    // the empty object then, as QJsonDocument::object() does.
    FUZZ_CHECK(error.error == QJsonParseError::NoError || (!root.is_object() && !root.is_array()));
    FUZZ_CHECK(error.error == QJsonParseError::NoError || (portable.isEmpty() && direct.isEmpty()));

    FUZZ_CHECK(Same(direct, qt));
    if (error.error == QJsonParseError::NoError) {
        const QString difference = ChatJsonBuild::StorageDifference(direct, qt);
        if (!difference.isEmpty())
            std::fprintf(stderr, "storage: %s\n", qUtf8Printable(difference));
        FUZZ_CHECK(difference.isEmpty());
    }
    FUZZ_CHECK(Same(portable, ThroughInterface(qt).toObject()));
    FUZZ_CHECK(KeysFound(portable, qt));

    // The built object in the client's hands, next to Qt's own under the same changes.
    {
        QJsonObject shared = direct; // one container, two holders
        QJsonObject changed = direct;
        QJsonObject expected = qt;
        QList<QJsonValue> kept = Change(&changed);
        const QList<QJsonValue> expectedKept = Change(&expected);
        FUZZ_CHECK(Compact(changed) == Compact(expected));
        FUZZ_CHECK(Same(shared, qt)); // untouched by the changes to its copy
        direct = QJsonObject();
        shared = QJsonObject();
        changed = QJsonObject(); // the taken values now hold the last references
        FUZZ_CHECK(Texts(kept) == Texts(expectedKept));
        kept.clear();
    }
    return 0;
}
