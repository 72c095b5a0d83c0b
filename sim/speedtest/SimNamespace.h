#pragma once

// A private network for a program that runs the speed tests against the simulator: the first
// network's test resolves ten probe names through the computer's resolver, so the tests' programs
// (and the demo's speed check) run in a network and mount namespace of their own (unshare -rnm)
// with the loopback device up and /etc/resolv.conf pointing at 127.0.0.1, where a DNS server of
// their own (SimProbeResolver) answers. Nothing leaves the namespace.

#include <QString>

namespace SimNamespace {

/// Called first thing in main(): when namespaces can be made here and this process is not yet in
/// one, starts the program again inside a new one (does not return on success). Otherwise returns
/// and the process runs where it is.
void EnterOrStay(int argc, char** argv);

/// True when this process runs in the namespace EnterOrStay made.
bool Inside();

/// Why the process is not in a namespace (for a skip message); empty inside.
QString WhyNot();

} // namespace SimNamespace
