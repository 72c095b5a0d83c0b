#pragma once

#include <QString>

/// Resolves `host` (a name or a literal address) through the system resolver (getaddrinfo, any
/// address family, stream socket, TCP, service `port`) and gives the dotted decimal form of the
/// first IPv4 address among the results; empty when the name does not resolve or has no IPv4
/// address. Blocks the calling thread for as long as the resolver takes.
QString ResolveIpv4(const QString& host, const char* port);
