#pragma once

#include <string>
#include <vector>

namespace IngestLookup {

/// The system resolver's numeric addresses for `host` (getaddrinfo, any family, stream sockets), in
/// its order and without repeats; false with `error` when there are none. Blocks for as long as the
/// resolver takes. Touches nothing but its arguments, so it may run on a thread nobody joins.
bool Addresses(const std::string& host, std::vector<std::string>* addresses, std::string* error);

} // namespace IngestLookup
