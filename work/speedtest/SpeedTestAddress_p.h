#pragma once

#include <QString>

// What the speed tests accept from the networks' answers before it becomes part of a URL: a node
// and the first network's test key. Anything else could change where a request goes (a '/', '?',
// '#' or '@' in a host moves the path, the query carrying the test secret, or the host itself), so
// an entry that is not plainly an address is refused, never sent.
namespace SpeedTestAddress {

/// The URL authority for a node as an answer names it: an IPv4 literal or host name (letters,
/// digits, '-' and '.'; labels of 1 to 63 characters, 253 at most in all) as given, or an IPv6
/// literal, bare or in brackets, in brackets; with `allow_port` optionally followed by ":port"
/// (1 to 65535; an IPv6 literal then in brackets). Empty when `text` is none of these.
QString NodeAuthority(const QString& text, bool allow_port);

/// Whether `text` is one DNS label: 1 to 63 letters, digits or '-'.
bool IsDnsLabel(const QString& text);

} // namespace SpeedTestAddress
