#include "tests/support/netns.h"

#include <QFile>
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

} // namespace kestrel_test
