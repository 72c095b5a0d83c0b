#include "ChatJsonBuild_p.h"

#include <QtGlobal>

// Qt 5.15 keeps a JSON object as a CBOR container (QCborContainerPrivate): a vector of elements,
// key and value in turn, keys sorted, and one byte buffer holding every string of that level.
// Those types are private to Qt; only their inline parts are used here (Qt exports none of their
// functions), and ChatJson::ParseObject compares this builder with Qt's own parser before it
// trusts it.
static_assert(QT_VERSION >= QT_VERSION_CHECK(5, 15, 0) && QT_VERSION < QT_VERSION_CHECK(5, 16, 0),
              "written for Qt 5.15's JSON storage");

#include <private/qcborvalue_p.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace {

using QtCbor::Element;
using ContainerPointer = QExplicitlySharedDataPointer<QCborContainerPrivate>;

// QJsonObject's container pointer is private, and the constructor that adopts a container is not
// reachable from here. An explicit instantiation may name a private member (access is not checked
// there), which hands out a pointer to that member: the standard way in, no layout assumed.
struct ObjectContainer {
    using type = ContainerPointer QJsonObject::*;
    friend type MemberOf(ObjectContainer);
};
template <typename Tag, typename Tag::type Member>
struct ExposeMember {
    friend typename Tag::type MemberOf(Tag) { return Member; }
};
template struct ExposeMember<ObjectContainer, &QJsonObject::o>;

/// A QJsonObject holding `d` (one reference taken: a new container, or one shared with another
/// object). Qt deletes the container when the last
/// object lets go of it; this code never deletes one (Qt does not export the destructor).
QJsonObject Adopt(QCborContainerPrivate* d)
{
    QJsonObject object;
    // The holder ends up holding the empty object's null pointer and is never destroyed: its
    // destructor would name the container's unexported destructor, and has nothing to do.
    alignas(ContainerPointer) unsigned char storage[sizeof(ContainerPointer)];
    ContainerPointer* holder = new (storage) ContainerPointer(d);
    (object.*MemberOf(ObjectContainer())).swap(*holder);
    return object;
}

struct Field {
    std::string_view key;
    simdjson::dom::element value;
    quint32 order; ///< position in the text: among equal keys the last one stays
};

/// Fields of the objects being built, the innermost last: each object works on its own tail of
/// the vector and gives it back. Kept from payload to payload, so it stops allocating at once.
thread_local std::vector<Field> t_fields;

bool IsAscii(std::string_view s)
{
    unsigned char bits = 0;
    for (const char c : s)
        bits |= static_cast<unsigned char>(c);
    return bits < 0x80;
}

/// Byte order of two keys (as std::string_view::compare), the first bytes compared in place: keys
/// mostly differ there, and a call to memcmp for every comparison of a sort of short keys costs
/// more than the comparing.
int CompareKeys(std::string_view a, std::string_view b)
{
    if (!a.empty() && !b.empty() && a.front() != b.front())
        return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front()) ? -1 : 1;
    return a.compare(b);
}

/// Bytes a string takes in a container's buffer: its length record, the text, the alignment.
qsizetype StoredBytes(std::string_view s)
{
    constexpr size_t align = alignof(QtCbor::ByteData);
    return qsizetype((sizeof(QtCbor::ByteData) + s.size() + align - 1) & ~(align - 1));
}

qsizetype StoredBytes(simdjson::dom::element e)
{
    return e.type() == simdjson::dom::element_type::STRING ? StoredBytes(e.get_string().value_unsafe()) : 0;
}

/// Fills one container front to back. Its element vector and byte buffer are sized once, from the
/// counts worked out beforehand, and written through plain pointers: what QCborContainerPrivate's
/// append functions do, without their capacity and sharing checks for every element and string.
/// The buffer ends up holding the strings exactly as those functions lay them out.
class ContainerWriter {
public:
    /// Room for `elements` elements and `bytes` bytes of strings (StoredBytes of each). Reserving
    /// first keeps both allocations at their exact size.
    ContainerWriter(QCborContainerPrivate* d, qsizetype elements, qsizetype bytes)
        : d_(d)
    {
        if (elements > 0) {
            d->elements.reserve(elements);
            d->elements.resize(elements);
            element_ = d->elements.data();
        }
        if (bytes > 0) {
            d->data.reserve(bytes);
            d->data.resize(bytes);
            bytes_ = d->data.data();
        }
    }
    ContainerWriter(const ContainerWriter&) = delete;
    ContainerWriter& operator=(const ContainerWriter&) = delete;
    /// The buffer's size ends right after the last string, as with Qt's appends.
    ~ContainerWriter()
    {
        if (bytes_)
            d_->data.resize(used_);
    }

    void Append(const Element& e) { *element_++ = e; }

    void AppendString(std::string_view s)
    {
        constexpr qsizetype align = alignof(QtCbor::ByteData);
        const qsizetype offset = (used_ + align - 1) & ~(align - 1);
        auto* b = new (bytes_ + offset) QtCbor::ByteData;
        b->len = QByteArray::size_type(s.size());
        if (!s.empty())
            std::memcpy(b->byte(), s.data(), s.size());
        const qsizetype increment = qsizetype(sizeof(QtCbor::ByteData) + s.size());
        used_ = offset + increment;
        d_->usedData += increment;
        // simdjson has checked the UTF-8; ASCII is marked, as Qt's parser does, for the fast paths
        // of lookups and conversions.
        Append(Element(offset, QCborValue::String,
                       Element::HasByteData | (IsAscii(s) ? Element::StringIsAscii : Element::ValueFlags())));
    }

    /// A number that came as a double: Qt keeps one with an integral value in qint64's range as an
    /// integer (QJsonValue(double) does so, and so does its parser), any other as a double.
    void AppendDouble(double v)
    {
        constexpr double kTwo63 = 9223372036854775808.0;
        if (v >= -kTwo63 && v < kTwo63 && std::trunc(v) == v) {
            Append(Element(qint64(v), QCborValue::Integer));
            return;
        }
        qint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        Append(Element(bits, QCborValue::Double));
    }

    void AppendValue(simdjson::dom::element e);

private:
    QCborContainerPrivate* d_;
    Element* element_ = nullptr;
    char* bytes_ = nullptr;
    qsizetype used_ = 0;
};

QCborContainerPrivate* BuildObject(simdjson::dom::object o);
QCborContainerPrivate* BuildArray(simdjson::dom::array a);

void ContainerWriter::AppendValue(simdjson::dom::element e)
{
    switch (e.type()) {
    case simdjson::dom::element_type::OBJECT: {
        const simdjson::dom::object object = e.get_object().value_unsafe();
        // An empty object or array inside another is kept as Qt's parser keeps it: the type alone,
        // no container.
        if (object.begin() == object.end()) {
            Append(Element(qint64(0), QCborValue::Map));
        } else {
            QCborContainerPrivate* child = BuildObject(object);
            child->ref.ref(); // the parent's reference
            Append(Element(child, QCborValue::Map));
        }
        return;
    }
    case simdjson::dom::element_type::ARRAY: {
        const simdjson::dom::array array = e.get_array().value_unsafe();
        if (array.begin() == array.end()) {
            Append(Element(qint64(0), QCborValue::Array));
        } else {
            QCborContainerPrivate* child = BuildArray(array);
            child->ref.ref();
            Append(Element(child, QCborValue::Array));
        }
        return;
    }
    case simdjson::dom::element_type::STRING:
        AppendString(e.get_string().value_unsafe());
        return;
    // Numbers as Qt's parser keeps them: a 64-bit integer as an integer, anything else as above.
    case simdjson::dom::element_type::INT64:
        Append(Element(qint64(e.get_int64().value_unsafe()), QCborValue::Integer));
        return;
    case simdjson::dom::element_type::UINT64:
        AppendDouble(double(e.get_uint64().value_unsafe()));
        return;
    case simdjson::dom::element_type::DOUBLE:
        AppendDouble(e.get_double().value_unsafe());
        return;
    case simdjson::dom::element_type::BOOL:
        Append(Element(qint64(0), e.get_bool().value_unsafe() ? QCborValue::True : QCborValue::False));
        return;
    case simdjson::dom::element_type::NULL_VALUE:
        Append(Element(qint64(0), QCborValue::Null));
        return;
    }
}

QCborContainerPrivate* BuildObject(simdjson::dom::object o)
{
    std::vector<Field>& fields = t_fields;
    const size_t first = fields.size();
    quint32 order = 0;
    for (const simdjson::dom::key_value_pair field : o)
        fields.push_back({field.key, field.value, order++});
    // QJsonObject finds a key by binary search over keys sorted by their bytes (the order Qt's
    // parser gives UTF-8 keys). A repeated key keeps its last value, as with Qt's parser.
    std::sort(fields.begin() + std::ptrdiff_t(first), fields.end(), [](const Field& a, const Field& b) {
        const int c = CompareKeys(a.key, b.key);
        return c != 0 ? c < 0 : a.order < b.order;
    });
    size_t kept = first;
    qsizetype bytes = 0;
    for (size_t i = first; i < fields.size(); ++i) {
        if (i + 1 < fields.size() && CompareKeys(fields[i + 1].key, fields[i].key) == 0)
            continue;
        bytes += StoredBytes(fields[i].key) + StoredBytes(fields[i].value);
        fields[kept++] = fields[i];
    }
    fields.resize(kept);

    auto* d = new QCborContainerPrivate;
    {
        ContainerWriter writer(d, qsizetype(2 * (kept - first)), bytes);
        for (size_t i = first; i < kept; ++i) {
            const Field field = fields[i]; // a copy: a nested object grows the vector
            writer.AppendString(field.key);
            writer.AppendValue(field.value);
        }
    }
    fields.resize(first);
    return d;
}

QCborContainerPrivate* BuildArray(simdjson::dom::array a)
{
    qsizetype count = 0;
    qsizetype bytes = 0;
    for (const simdjson::dom::element item : a) {
        ++count;
        bytes += StoredBytes(item);
    }
    auto* d = new QCborContainerPrivate;
    ContainerWriter writer(d, count, bytes);
    for (const simdjson::dom::element item : a)
        writer.AppendValue(item);
    return d;
}

const QCborContainerPrivate* ContainerOf(const QJsonObject& object)
{
    return (object.*MemberOf(ObjectContainer())).data();
}

QString Describe(const Element& e)
{
    return QStringLiteral("type 0x%1 flags 0x%2").arg(int(e.type), 0, 16).arg(int(e.flags), 0, 16);
}

/// Where container `built` differs from `reference` (at `path`); empty when they agree.
QString ContainerDifference(const QCborContainerPrivate* built, const QCborContainerPrivate* reference,
                            const QString& path)
{
    if (!built || !reference)
        return built == reference ? QString() : path + QStringLiteral(": container only on one side");
    if (built->ref.loadRelaxed() != reference->ref.loadRelaxed())
        return path + QStringLiteral(": %1 references, Qt's parser %2")
                          .arg(built->ref.loadRelaxed())
                          .arg(reference->ref.loadRelaxed());
    if (built->elements.size() != reference->elements.size())
        return path + QStringLiteral(": %1 elements, Qt's parser %2")
                          .arg(built->elements.size())
                          .arg(reference->elements.size());
    for (qsizetype i = 0; i < built->elements.size(); ++i) {
        const Element b = built->elements.at(i);
        const Element r = reference->elements.at(i);
        const QString at = path + QLatin1Char('/') + QString::number(i);
        const QString versus = QStringLiteral(": %1, Qt's parser %2").arg(Describe(b), Describe(r));
        if (b.type != r.type)
            return at + versus;
        if (r.flags & Element::HasByteData) {
            // Qt's parser keeps a string that had escapes as UTF-16, any other as UTF-8 marked
            // ASCII when it is; this builder never sees the escapes and keeps every string the
            // second way. The text must be the same, and the ASCII mark true.
            const QString text = built->stringAt(i);
            const bool ascii = !(b.flags & Element::StringIsUtf16) && IsAscii(std::string_view(
                                   built->byteData(b)->byte(), size_t(built->byteData(b)->len)));
            const Element::ValueFlags expected = (r.flags & Element::StringIsUtf16)
                ? Element::ValueFlags(Element::HasByteData) | (ascii ? Element::StringIsAscii : Element::ValueFlags())
                : r.flags;
            if (b.flags != expected || text != reference->stringAt(i))
                return at + versus
                       + QStringLiteral(", text \"%1\", Qt's parser \"%2\"").arg(text, reference->stringAt(i));
            continue;
        }
        if (b.flags != r.flags)
            return at + versus;
        if (r.flags & Element::IsContainer) {
            const QString inner = ContainerDifference(b.container, r.container, at);
            if (!inner.isEmpty())
                return inner;
        } else if (b.value != r.value) {
            return at + versus + QStringLiteral(", value %1, Qt's parser %2").arg(b.value).arg(r.value);
        }
    }
    return QString();
}

} // namespace

QJsonObject ChatJsonBuild::Direct(simdjson::dom::object object)
{
    return Adopt(BuildObject(object));
}

const QCborContainerPrivate* ChatJsonBuild::StorageOf(const QJsonObject& object)
{
    return ContainerOf(object);
}

QJsonObject ChatJsonBuild::SharedObject(QCborContainerPrivate* container)
{
    return Adopt(container);
}

QString ChatJsonBuild::StorageDifference(const QJsonObject& built, const QJsonObject& reference)
{
    return ContainerDifference(ContainerOf(built), ContainerOf(reference), QString());
}
