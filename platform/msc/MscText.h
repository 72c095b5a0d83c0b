#pragma once

#include <string>

namespace msc {

/// `length` bytes of `text` in `encoding` ("gb2312", "gbk", "gb18030" or "utf8"/"utf-8",
/// case-insensitive) as UTF-8. False for an unknown encoding or bytes that are not valid in it.
bool ToUtf8(const std::string& encoding, const char* text, size_t length, std::string* utf8);

/// True for the encodings ToUtf8 knows.
bool KnownEncoding(const std::string& encoding);

} // namespace msc
