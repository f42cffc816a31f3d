#pragma once
// Set-up for tests that run in a network namespace of their own (netns-run).
#include <initializer_list>

namespace kestrel_test {

// Both ends of a veth pair live in the test's one namespace, so a datagram
// from one end reaches the other with a source address of this very host:
// let the kernel accept it as a separate machine would (accept_local on, no
// reverse-path filter) for "all", "default" and the given interfaces.
void acceptOwnSourcesFromTheWire(std::initializer_list<const char *> interfaces);

} // namespace kestrel_test
