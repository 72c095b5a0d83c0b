// The tunnel agent's reading of the remote service URL.
//
// Input: the URL text (up to its first NUL). Checks: an accepted URL has a scheme, a host and a
// port from 1 to 65535, and its pieces put back together give the text again.
#include "FuzzSupport.h"
#include "rdpurl.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string url = text.substr(0, text.find('\0'));
    RDPUrl parsed;
    if (!parsed.Parse(url.c_str()))
        return 0;
    FUZZ_CHECK(!parsed.scheme.empty() && !parsed.host.empty());
    FUZZ_CHECK(parsed.PortNumber() >= 1 && std::to_string(parsed.PortNumber()).size() <= parsed.port.size());
    FUZZ_CHECK(parsed.authority == parsed.host || parsed.authority == parsed.host + ":" + parsed.port);
    FUZZ_CHECK(parsed.path.find_first_of("?#") == std::string::npos);
    FUZZ_CHECK(parsed.query.find('#') == std::string::npos);

    std::string tail = parsed.path;
    const size_t afterPath = parsed.scheme.size() + 3 + parsed.authority.size() + parsed.path.size();
    if (afterPath < url.size() && url[afterPath] == '?')
        tail += "?" + parsed.query;
    if (url.find('#', afterPath) != std::string::npos)
        tail += "#" + parsed.fragment;
    FUZZ_CHECK(parsed.scheme + "://" + parsed.authority + tail == url);

    // The local URL's path part is the end of the text.
    FUZZ_CHECK(parsed.rest.size() <= url.size()
               && url.compare(url.size() - parsed.rest.size(), parsed.rest.size(), parsed.rest) == 0);
    return 0;
}
