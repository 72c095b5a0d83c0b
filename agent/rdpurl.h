#pragma once
// The remote service URL as the agent reads it, and the pieces it reuses in its local URL.

#include "Udplane_export.h"

#include <string>

struct UDPLANE_EXPORT RDPUrl {
    std::string scheme;     ///< text before the first ':'
    std::string authority;  ///< after "//" up to the next '/', '?', '#' or the end
    std::string host;       ///< authority up to ':'
    std::string port;       ///< after ':' in the authority, "1935" when absent
    std::string path;       ///< from the '/' after the authority up to '?' or '#'
    std::string query;      ///< after '?' up to '#'
    std::string fragment;   ///< after '#'
    /// Path part of the local URL: the text after the authority's '/' for a dotted IPv4 host,
    /// else everything from the start of the authority on (a named host stays in the path).
    std::string rest;
    bool hostIsIpv4 = false;

    /// Splits `url`; false when it has no scheme, no authority, no host or a port that is not a
    /// number from 1 to 65535.
    bool Parse(const char *url);
    /// The port as a number (valid after a successful Parse).
    unsigned short PortNumber() const;
};
