#include "ChatFields.h"

#include "ChatJson.h"
#include "ChatJsonBuild_p.h"

#include <QJsonValue>

#include <private/qcborvalue_p.h>

#include <atomic>
#include <cstring>

// Every received chat line goes through here. A QJsonObject lookup per field costs a binary search
// with a key comparison at each step, a QJsonValue with its reference counting and, for strings,
// a temporary; walking the members in place costs one key comparison per member and builds only
// the QStrings the message keeps. Qt 5.15 keeps an object as a CBOR container: its elements are
// key, value, key, value..., keys as strings in the container's byte buffer (UTF-8, or UTF-16 for
// a non-ASCII key inserted through QJsonObject's interface).

namespace {

using QtCbor::Element;

std::atomic<bool> g_force_per_field{false};

bool KeyEquals(const Element& e, const QtCbor::ByteData* bytes, QLatin1String key)
{
    if (e.flags & Element::StringIsUtf16) {
        if (bytes->len != 2 * key.size())
            return false;
        const QChar* text = bytes->utf16();
        for (int i = 0; i < key.size(); ++i) {
            if (text[i].unicode() != ushort(uchar(key.data()[i])))
                return false;
        }
        return true;
    }
    // The first bytes compared in place: most members are told from a field there, without a call.
    return bytes->len == key.size()
        && (key.size() == 0
            || (bytes->byte()[0] == key.data()[0]
                && std::memcmp(bytes->byte(), key.data(), size_t(key.size())) == 0));
}

/// The integer of an Int field, as QJsonValue::toInt(0) gives it for a number.
int IntOf(const Element& e)
{
    if (e.type == QCborValue::Integer)
        return qint64(int(e.value)) == e.value ? int(e.value) : 0;
    return QJsonValue(e.fpvalue()).toInt(0);
}

void SetDefault(ChatFields::Field& field)
{
    switch (field.type) {
    case ChatFields::Type::Int:
        *static_cast<int*>(field.out) = field.def;
        return;
    case ChatFields::Type::String:
        static_cast<QString*>(field.out)->clear();
        return;
    case ChatFields::Type::Object:
        *static_cast<QJsonObject*>(field.out) = QJsonObject();
        return;
    case ChatFields::Type::Array:
        *static_cast<QJsonArray*>(field.out) = QJsonArray();
        return;
    }
}

/// Fills `field` from the value at `index` of `d`, the storage of `object`.
void Take(const QJsonObject& object, const QCborContainerPrivate* d, qsizetype index, ChatFields::Field& field)
{
    field.found = true;
    const Element& e = d->elements.at(index);
    switch (field.type) {
    case ChatFields::Type::Int:
        if (e.type == QCborValue::String)
            *static_cast<int*>(field.out) = d->stringAt(index).toInt();
        else if (e.type == QCborValue::Integer || e.type == QCborValue::Double)
            *static_cast<int*>(field.out) = IntOf(e);
        else
            *static_cast<int*>(field.out) = field.def;
        return;
    case ChatFields::Type::String:
        // stringAt copies: the message may outlive the object.
        if (e.type == QCborValue::String)
            *static_cast<QString*>(field.out) = d->stringAt(index);
        else
            static_cast<QString*>(field.out)->clear();
        return;
    case ChatFields::Type::Object:
        if (e.type == QCborValue::Map && (e.flags & Element::IsContainer))
            *static_cast<QJsonObject*>(field.out) = ChatJsonBuild::SharedObject(e.container);
        else
            *static_cast<QJsonObject*>(field.out) = QJsonObject(); // an empty object keeps no container
        return;
    case ChatFields::Type::Array:
        // Arrays come only with the rare dispatcher message: the public lookup is good enough.
        if (e.type == QCborValue::Array)
            *static_cast<QJsonArray*>(field.out) = object.value(field.key).toArray();
        else
            *static_cast<QJsonArray*>(field.out) = QJsonArray();
        return;
    }
}

} // namespace

void ChatFields::ForcePerField(bool force)
{
    g_force_per_field.store(force, std::memory_order_relaxed);
}

void ChatFields::Read(const QJsonObject& object, Field* fields, int count)
{
    if (g_force_per_field.load(std::memory_order_relaxed) || !ChatJson::DirectBuilderUsable()) {
        ReadPerField(object, fields, count);
        return;
    }
    for (int f = 0; f < count; ++f)
        fields[f].found = false;
    if (const QCborContainerPrivate* d = ChatJsonBuild::StorageOf(object)) {
        int next = 0; // the field after the last one met: with both in key order, the next to meet
        const qsizetype size = d->elements.size();
        for (qsizetype i = 0; i + 1 < size; i += 2) {
            const Element& key = d->elements.at(i);
            const QtCbor::ByteData* bytes = d->byteData(key);
            if (!bytes)
                continue;
            for (int tried = 0; tried < count; ++tried) {
                const int f = next + tried < count ? next + tried : next + tried - count;
                if (!KeyEquals(key, bytes, fields[f].key))
                    continue;
                Take(object, d, i + 1, fields[f]);
                next = f + 1 < count ? f + 1 : 0;
                break;
            }
        }
    }
    for (int f = 0; f < count; ++f) {
        if (!fields[f].found)
            SetDefault(fields[f]);
    }
}

void ChatFields::ReadPerField(const QJsonObject& object, Field* fields, int count)
{
    for (int f = 0; f < count; ++f) {
        Field& field = fields[f];
        const auto it = object.constFind(field.key);
        field.found = it != object.constEnd();
        const QJsonValue v = field.found ? it.value() : QJsonValue(QJsonValue::Undefined);
        switch (field.type) {
        case Type::Int:
            if (v.isString())
                *static_cast<int*>(field.out) = v.toString().toInt();
            else if (v.isDouble())
                *static_cast<int*>(field.out) = v.toInt(0);
            else
                *static_cast<int*>(field.out) = field.def;
            break;
        case Type::String:
            *static_cast<QString*>(field.out) = v.isString() ? v.toString() : QString();
            break;
        case Type::Object:
            *static_cast<QJsonObject*>(field.out) = v.isObject() ? v.toObject() : QJsonObject();
            break;
        case Type::Array:
            *static_cast<QJsonArray*>(field.out) = v.isArray() ? v.toArray() : QJsonArray();
            break;
        }
    }
}

bool ChatFields::TextOf(const QJsonObject& object, QLatin1String key, QLatin1String* text, QByteArray* copy)
{
    *text = QLatin1String();
    const QCborContainerPrivate* d = nullptr;
    if (!g_force_per_field.load(std::memory_order_relaxed) && ChatJson::DirectBuilderUsable())
        d = ChatJsonBuild::StorageOf(object);
    if (d) {
        const qsizetype size = d->elements.size();
        qsizetype i = 0;
        for (; i + 1 < size; i += 2) {
            const Element& k = d->elements.at(i);
            const QtCbor::ByteData* bytes = d->byteData(k);
            if (bytes && KeyEquals(k, bytes, key))
                break;
        }
        if (i + 1 >= size)
            return false;
        const Element& v = d->elements.at(i + 1);
        if (v.type != QCborValue::String)
            return true;
        if (!(v.flags & Element::StringIsUtf16)) {
            const QtCbor::ByteData* value = d->byteData(v);
            *text = QLatin1String(value->byte(), int(value->len));
            return true;
        }
        // Kept as UTF-16: converted below.
    }
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return false;
    *copy = it.value().toString().toUtf8();
    *text = QLatin1String(copy->constData(), copy->size());
    return true;
}
