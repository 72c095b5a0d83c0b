/*
 * Implements a settings tree node. Values are an ordered list of (name, text) pairs searched
 * linearly, and children are a vector of owned pointers. Typed getters parse the stored text and
 * fall back to the caller's default on text they cannot represent; typed setters format into text
 * and go through SetString. ToJson and FromJson convert a whole subtree recursively. MergeJson
 * does the same but reuses existing children, so outside pointers to them survive. A null name
 * counts as empty for element names, while value calls ignore it.
 */
#include "XElement.h"

#include <optional>

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

XElement::XElement(CTSTR name, XElement* parent)
    : name_(name ? name : L"")
    , parent_(parent)
{
}

XElement::~XElement() = default;

void XElement::SetName(CTSTR name)
{
    name_ = name ? name : L"";
}

XElement* XElement::GetElement(CTSTR name) const
{
    // A null name looks for children whose name is empty.
    const std::wstring wanted = name ? name : L"";
    for (const auto& child : children_) {
        if (child->name_ == wanted)
            return child.get();
    }
    return nullptr;
}

XElement* XElement::CreateElement(CTSTR name)
{
    children_.push_back(std::make_unique<XElement>(name, this));
    return children_.back().get();
}

XElement* XElement::InsertElement(UINT index, CTSTR name)
{
    // An index past the end appends. For example, 10 with 3 children inserts at position 3.
    index = std::min<UINT>(index, UINT(children_.size()));
    auto it = children_.insert(children_.begin() + index, std::make_unique<XElement>(name, this));
    return it->get();
}

XElement* XElement::GetElementByID(UINT index) const
{
    return index < children_.size() ? children_[index].get() : nullptr;
}

int XElement::GetElementIndex(const XElement* child) const
{
    for (size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].get() == child)
            return int(i);
    }
    return -1;
}

bool XElement::RemoveElement(XElement* child)
{
    const int index = GetElementIndex(child);
    if (index < 0)
        return false;
    // Erasing the owning pointer destroys the child and its whole subtree, so any pointer into it
    // dangles.
    children_.erase(children_.begin() + index);
    return true;
}

bool XElement::MoveElement(XElement* child, UINT index)
{
    const int from = GetElementIndex(child);
    if (from < 0)
        return false;
    // The index is clamped after the child is taken out, so it counts positions among the
    // remaining children. For example, moving A to 2 in A,B,C gives B,C,A.
    std::unique_ptr<XElement> owned = std::move(children_[size_t(from)]);
    children_.erase(children_.begin() + from);
    index = std::min<UINT>(index, UINT(children_.size()));
    children_.insert(children_.begin() + index, std::move(owned));
    return true;
}

const std::wstring* XElement::Find(CTSTR name) const
{
    if (!name)
        return nullptr;
    for (const auto& value : values_) {
        if (value.first == name)
            return &value.second;
    }
    return nullptr;
}

CTSTR XElement::GetString(CTSTR name, CTSTR def) const
{
    const std::wstring* value = Find(name);
    // The pointer aims into the stored text, so a later SetString of the same name can invalidate
    // it.
    return value ? value->c_str() : def;
}

void XElement::SetString(CTSTR name, CTSTR value)
{
    if (!name)
        return;
    const std::wstring text = value ? value : L"";
    for (auto& entry : values_) {
        if (entry.first == name) {
            entry.second = text;
            return;
        }
    }
    // New names are appended, so values keep their insertion order in memory.
    values_.emplace_back(name, text);
}

namespace {

/// Values are stored as text; "0x..." (SetHex) is read as hexadecimal. Empty when not a number.
std::optional<uint> hexValue(const QString& text, bool* isHex)
{
    *isHex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    if (!*isHex)
        return std::nullopt;
    bool ok = false;
    // The digits after "0x" are read in base 16. A bare "0x", non-hex digits, or more than 32 bits
    // give nullopt, and the getter then returns its default.
    const uint hex = text.mid(2).toUInt(&ok, 16);
    return ok ? std::optional<uint>(hex) : std::nullopt;
}

} // namespace

int XElement::GetInt(CTSTR name, int def) const
{
    const std::wstring* value = Find(name);
    if (!value)
        return def;
    const QString text = QString::fromStdWString(*value).trimmed();
    bool isHex = false;
    const std::optional<uint> hex = hexValue(text, &isHex);
    // Hex text is never retried as decimal: a "0x" prefix with bad digits yields the default.
    if (isHex)
        return hex ? int(*hex) : def;
    bool ok = false;
    // Plain decimal text such as "12" or "-7" ends here. "2.5" fails and falls through, giving 2,
    // and "-2.7" gives -2.
    const int number = text.toInt(&ok, 10);
    if (ok)
        return number;
    // Text written by other tools ("1e3", "2.5") is read through a double and truncated; a value
    // that no int holds ("1e10", "nan", "inf") is no value at all, so the caller's default stands.
    const double real = text.toDouble(&ok);
    if (!ok || !std::isfinite(real))
        return def;
    const double truncated = std::trunc(real);
    // The range is checked on the double so the cast to int below cannot overflow. For example,
    // "3e9" returns def.
    if (truncated < double(std::numeric_limits<int>::min()) || truncated > double(std::numeric_limits<int>::max()))
        return def;
    return int(truncated);
}

void XElement::SetInt(CTSTR name, int value)
{
    SetString(name, std::to_wstring(value).c_str());
}

float XElement::GetFloat(CTSTR name, float def) const
{
    const std::wstring* value = Find(name);
    if (!value)
        return def;
    const QString text = QString::fromStdWString(*value).trimmed();
    bool isHex = false;
    const std::optional<uint> hex = hexValue(text, &isHex);
    if (isHex)
        return hex ? float(*hex) : def;
    bool ok = false;
    // Parsed as double: the 9-digit text of FLT_MAX lies just above it and must round back down.
    const double number = text.toDouble(&ok);
    // As with GetInt, text that no float holds ("nan", "inf", "1e300") is no value: an infinite or
    // NaN position or size would reach the drawing. Below this bound a double rounds to a finite
    // float (FLT_MAX plus half its last step rounds up to infinity).
    static const double kFiniteLimit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    // The negated comparison also rejects NaN, since every comparison with NaN is false. For
    // example, "3.5e38" is above the limit and returns def.
    if (!ok || !(std::fabs(number) < kFiniteLimit))
        return def;
    return float(number);
}

void XElement::SetFloat(CTSTR name, float value)
{
    // Nine significant digits are enough to round-trip any float, for example 0.1f as
    // "0.100000001".
    SetString(name, QString::number(double(value), 'g', 9).toStdWString().c_str());
}

DWORD XElement::GetHex(CTSTR name, DWORD def) const
{
    // The presence check lets a missing value return def unchanged. Present text is parsed by
    // GetInt and cast back to DWORD, so "0xFFFFFFFF" returns 0xFFFFFFFF.
    if (!Find(name))
        return def;
    return DWORD(GetInt(name, int(def)));
}

void XElement::SetHex(CTSTR name, DWORD value)
{
    // Always "0x" plus 8 uppercase digits, for example 0x00FF00FF, which hexValue parses back.
    const QString text = QString::asprintf("0x%08X", unsigned(value));
    SetString(name, text.toStdWString().c_str());
}

bool XElement::HasItem(CTSTR name) const
{
    return Find(name) != nullptr;
}

void XElement::RemoveItem(CTSTR name)
{
    if (!name)
        return;
    // Removes every entry of that name; SetString keeps names unique, so that is at most one.
    values_.erase(std::remove_if(values_.begin(), values_.end(),
                      [name](const auto& entry) { return entry.first == name; }),
        values_.end());
}

QString XElement::GetQString(CTSTR name, const QString& def) const
{
    const std::wstring* value = Find(name);
    return value ? QString::fromStdWString(*value) : def;
}

void XElement::SetQString(CTSTR name, const QString& value)
{
    SetString(name, value.toStdWString().c_str());
}

QJsonObject XElement::ToJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("name"), QString::fromStdWString(name_));
    // Empty values and children are left out; FromJson reads a missing key as an empty object or
    // array.
    if (!values_.empty()) {
        QJsonObject values;
        for (const auto& entry : values_)
            values.insert(QString::fromStdWString(entry.first), QString::fromStdWString(entry.second));
        json.insert(QStringLiteral("values"), values);
    }
    if (!children_.empty()) {
        QJsonArray elements;
        for (const auto& child : children_)
            elements.append(child->ToJson());
        json.insert(QStringLiteral("elements"), elements);
    }
    return json;
}

void XElement::FromJson(const QJsonObject& json)
{
    // Existing children are destroyed first, so pointers to them dangle; MergeJson is the variant
    // that keeps them.
    values_.clear();
    children_.clear();
    const QJsonObject values = json.value(QStringLiteral("values")).toObject();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // Numbers are accepted too, for hand-written files; they are kept as their text.
        const QJsonValue v = it.value();
        QString text;
        if (v.isString())
            text = v.toString();
        else if (v.isDouble())
            text = QString::number(v.toDouble(), 'g', 17);
        else if (v.isBool())
            text = v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        else
            continue;
        values_.emplace_back(it.key().toStdWString(), text.toStdWString());
    }
    const QJsonArray elements = json.value(QStringLiteral("elements")).toArray();
    for (const QJsonValue& value : elements) {
        // A non-object entry becomes an empty object, giving a child with an empty name and no
        // content.
        const QJsonObject childJson = value.toObject();
        XElement* child = CreateElement(childJson.value(QStringLiteral("name")).toString().toStdWString().c_str());
        child->FromJson(childJson);
    }
}

void XElement::MergeJson(const QJsonObject& json)
{
    // Reuses FromJson's value conversion on a temporary element that holds only the values, then
    // takes its list.
    XElement values(L"values");
    values.FromJson(QJsonObject{{QStringLiteral("values"), json.value(QStringLiteral("values"))}});
    values_ = std::move(values.values_);
    std::vector<std::unique_ptr<XElement>> merged;
    for (const QJsonValue& value : json.value(QStringLiteral("elements")).toArray()) {
        const QJsonObject childJson = value.toObject();
        const std::wstring name = childJson.value(QStringLiteral("name")).toString().toStdWString();
        std::unique_ptr<XElement> child;
        // A reused child leaves a null slot behind, which the `existing &&` test skips, so each
        // old child is taken at most once. For example, with old children A,A,B and JSON A,B,A,
        // the result is the first A, then B, then the second A.
        for (auto& existing : children_) {
            if (existing && existing->name_ == name) {
                child = std::move(existing);
                break;
            }
        }
        if (!child)
            child = std::make_unique<XElement>(name.c_str(), this);
        child->MergeJson(childJson);
        merged.push_back(std::move(child));
    }
    // Old children that no JSON entry claimed are destroyed here, along with the null slots.
    children_ = std::move(merged);
}
