#pragma once
// Set-up for tests that run in a network namespace of their own (netns-run).
#include <initializer_list>

#include <QString>

namespace kestrel_test {

// Both ends of a veth pair live in the test's one namespace, so a datagram
// from one end reaches the other with a source address of this very host:
// let the kernel accept it as a separate machine would (accept_local on, no
// reverse-path filter) for "all", "default" and the given interfaces.
void acceptOwnSourcesFromTheWire(std::initializer_list<const char *> interfaces);

// While it lives, a datagram from one address to another fails in the call
// that sends it: a prohibit rule ahead of the local table, as both ends of a
// veth pair are this host's own addresses and no route of the main table is
// ever asked for them.
class RefusedSends
{
public:
    RefusedSends(const QString &from, const QString &to);
    ~RefusedSends();
    RefusedSends(const RefusedSends &) = delete;
    RefusedSends &operator=(const RefusedSends &) = delete;

private:
    QString m_from, m_to;
};

// While it lives, the link is down: group and broadcast datagrams sent
// through it fail in the sending call.
class LinkDown
{
public:
    explicit LinkDown(const QString &link);
    ~LinkDown();
    LinkDown(const LinkDown &) = delete;
    LinkDown &operator=(const LinkDown &) = delete;

private:
    QString m_link;
};

} // namespace kestrel_test
