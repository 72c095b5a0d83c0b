#pragma once

#include "ObsTypes.h"

/// Length of a wide C string; 0 for null.
OBSAPI_EXPORT UINT slen(CTSTR text);

/// Case-insensitive compare (Unicode simple case folding); 0 when equal, <0 / >0 like wcscmp.
/// A null string compares like an empty one.
OBSAPI_EXPORT int scmpi(CTSTR a, CTSTR b);

/// Case-sensitive compare; 0 when equal. Null compares like empty.
OBSAPI_EXPORT int scmp(CTSTR a, CTSTR b);

/// Copies at most `count` characters of `src` into `dst` and always terminates it:
/// `dst` must have room for count + 1 characters. Returns `dst`.
OBSAPI_EXPORT TSTR scpy_n(TSTR dst, CTSTR src, UINT count);

/// Owned wide string of the scene interface.
class OBSAPI_EXPORT String {
public:
    String() = default;
    String(CTSTR text);
    String(const std::wstring& text);
    String(const QString& text);

    String& operator=(CTSTR text);
    String& operator+=(const String& other);
    String& operator+=(CTSTR other);
    String operator+(const String& other) const;
    String& operator<<(const String& other) { return *this += other; }
    String& operator<<(int value);

    bool operator==(const String& other) const { return text_ == other.text_; }
    bool operator!=(const String& other) const { return text_ != other.text_; }
    bool operator==(CTSTR other) const { return scmp(Array(), other) == 0; }

    /// The characters, terminated; valid until the string changes.
    CTSTR Array() const { return text_.c_str(); }
    operator CTSTR() const { return text_.c_str(); }
    UINT Length() const { return UINT(text_.size()); }
    bool IsEmpty() const { return text_.empty(); }
    void Clear() { text_.clear(); }

    /// Replaces every occurrence of `find` by `replace`, scanning after each inserted text.
    String& FindReplace(CTSTR find, CTSTR replace);

    QString ToQString() const { return QString::fromStdWString(text_); }
    const std::wstring& Std() const { return text_; }

private:
    std::wstring text_;
};
