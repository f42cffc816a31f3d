/*
 * Applies the namespace set-up declared in netns.h by writing IPv4 per-interface settings under
 * /proc/sys and by running the ip tool. RefusedSends and LinkDown undo their change in their
 * destructors, so each effect lasts only while the object lives. Nothing is reported on failure: a
 * setting file that cannot be opened is skipped, and the exit status of ip is used in only one
 * place.
 */
#include "tests/support/netns.h"

#include <QFile>
#include <QProcess>
#include <QString>

#include <vector>

namespace kestrel_test {

namespace {

void writeSetting(const char *dev, const char *name, const char *value)
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/conf/%1/%2").arg(QLatin1String(dev), QLatin1String(name)));
    if (f.open(QIODevice::WriteOnly))
        f.write(value);
}

int ip(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("ip"), args);
}

} // namespace

void acceptOwnSourcesFromTheWire(std::initializer_list<const char *> interfaces)
{
    std::vector<const char *> devices{"all", "default"};
    devices.insert(devices.end(), interfaces);
    for (const char *dev : devices) {
        writeSetting(dev, "accept_local", "1");
        writeSetting(dev, "rp_filter", "0");
    }
}

RefusedSends::RefusedSends(const QString &from, const QString &to) : m_from(from), m_to(to)
{
    // The local table's rule moves behind the refusal once per namespace.
    if (ip({"rule", "add", "pref", "100", "lookup", "local"}) == 0)
        ip({"rule", "del", "pref", "0"});
    // Preference 10 sorts ahead of the local table's rule, which has moved to 100, so the prohibit
    // rule matches first.
    ip({"rule", "add", "pref", "10", "from", m_from, "to", m_to, "prohibit"});
}

RefusedSends::~RefusedSends()
{
    ip({"rule", "del", "pref", "10", "from", m_from, "to", m_to, "prohibit"});
}

LinkDown::LinkDown(const QString &link) : m_link(link)
{
    ip({"link", "set", "dev", m_link, "down"});
}

LinkDown::~LinkDown()
{
    ip({"link", "set", "dev", m_link, "up"});
}

} // namespace kestrel_test
