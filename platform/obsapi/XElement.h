#pragma once

#include "ObsTypes.h"

#include <QJsonObject>

#include <memory>
#include <utility>
#include <vector>

/// A node of the host's settings tree: named values plus ordered, named child elements.
///
/// Names are wide strings. Child names may repeat (lookup by name gives the first); value names are
/// unique per element and compared exactly. Every value is kept as text: integers in decimal, floats
/// with 9 significant digits (so every float reads back bit-identical), colours from SetHex as
/// "0x" + 8 hex digits, which GetInt reads back. A child is owned by its parent; pointers stay valid
/// until the child (or an ancestor) is removed.
class OBSAPI_EXPORT XElement {
public:
    explicit XElement(CTSTR name, XElement* parent = nullptr);
    ~XElement();
    XElement(const XElement&) = delete;
    XElement& operator=(const XElement&) = delete;

    CTSTR GetName() const { return name_.c_str(); }
    void SetName(CTSTR name);
    XElement* GetParent() const { return parent_; }

    /// First child of that name, or null.
    XElement* GetElement(CTSTR name) const;
    /// Appends a new child (even when one of that name exists).
    XElement* CreateElement(CTSTR name);
    /// Inserts a new child at `index` (clamped to the end).
    XElement* InsertElement(UINT index, CTSTR name);
    UINT NumElements() const { return UINT(children_.size()); }
    /// Child by index, or null when out of range.
    XElement* GetElementByID(UINT index) const;
    /// Index of a direct child, -1 when it is not one.
    int GetElementIndex(const XElement* child) const;
    /// Deletes a direct child (and its subtree); false when it is not one.
    bool RemoveElement(XElement* child);
    /// Moves a direct child to `index` (clamped); false when it is not one.
    bool MoveElement(XElement* child, UINT index);

    /// The text of a value, or `def` when missing. The pointer lives until the value is changed or
    /// the element is deleted.
    CTSTR GetString(CTSTR name, CTSTR def = nullptr) const;
    void SetString(CTSTR name, CTSTR value);
    int GetInt(CTSTR name, int def = 0) const;
    void SetInt(CTSTR name, int value);
    /// The default for text no finite float holds (as GetInt for ints).
    float GetFloat(CTSTR name, float def = 0.0f) const;
    void SetFloat(CTSTR name, float value);
    DWORD GetHex(CTSTR name, DWORD def = 0) const;
    /// Stores a colour as "0x" + 8 hex digits; GetInt / GetHex read it back.
    void SetHex(CTSTR name, DWORD value);

    bool HasItem(CTSTR name) const;
    void RemoveItem(CTSTR name);
    UINT NumItems() const { return UINT(values_.size()); }

    /// QString conveniences over GetString / SetString.
    QString GetQString(CTSTR name, const QString& def = QString()) const;
    void SetQString(CTSTR name, const QString& value);

    /// The subtree as JSON: {"name", "values": {name: text}, "elements": [...]}.
    QJsonObject ToJson() const;
    /// Replaces values and children by those of `json`; the element's own name is kept.
    void FromJson(const QJsonObject& json);
    /// Makes the subtree equal to `json` like FromJson, but keeps the child elements that `json` has
    /// too (matched by name, in order) and changes them in place, so that pointers to them (a
    /// source's "data" element) stay valid. Children `json` lacks are deleted.
    void MergeJson(const QJsonObject& json);

private:
    const std::wstring* Find(CTSTR name) const;

    std::wstring name_;
    XElement* parent_;
    std::vector<std::pair<std::wstring, std::wstring>> values_;
    std::vector<std::unique_ptr<XElement>> children_;
};
