// Text conversion with the C library's iconv. GB2312 and GBK text is read as GB18030, their
// superset, so that any GBK byte sequence a caller produces is accepted. UTF-8 is checked, not
// converted: glibc's UTF-8 to UTF-8 passes forms Unicode does not allow.
#include "MscText.h"
#include "MscUtf8.h"

#include <iconv.h>
#include <cctype>
#include <cerrno>

namespace msc {

namespace {

std::string Lower(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const char* IconvName(const std::string& encoding)
{
    const std::string e = Lower(encoding);
    if (e == "gb2312" || e == "gbk" || e == "gb18030")
        return "GB18030";
    if (e == "utf8" || e == "utf-8")
        return "UTF-8";
    return nullptr;
}

} // namespace

bool KnownEncoding(const std::string& encoding)
{
    return IconvName(encoding) != nullptr;
}

bool ToUtf8(const std::string& encoding, const char* text, size_t length, std::string* utf8)
{
    const char* from = IconvName(encoding);
    if (!from)
        return false;
    if (std::string(from) == "UTF-8") {
        if (!IsWellFormedUtf8(text, length))
            return false;
        utf8->assign(text, length);
        return true;
    }
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    utf8->assign(length * 2 + 16, '\0');
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    char* out = &(*utf8)[0];
    size_t outLeft = utf8->size();
    const size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    if (result == size_t(-1) || inLeft != 0)
        return false;
    utf8->resize(utf8->size() - outLeft);
    return true;
}

} // namespace msc
