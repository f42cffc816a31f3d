// Mutations of the two outside inputs of the configuration reader that carry
// offsets or structure: the DHCP driver's lease table and the proxy text.
#include "lib/netcfg/ipconfigaccess_registry.h"
#include "lib/netcfg/vdhcpinfo.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

TEST(NetcfgFuzz, LeaseTableWithRandomOffsetsIsReadWithinItsBounds)
{
    QRandomGenerator random(99);
    for (int round = 0; round < 5000; ++round) {
        std::vector<unsigned char> table(size_t(random.bounded(200)));
        for (unsigned char &b : table)
            b = static_cast<unsigned char>(random.bounded(256));
        // Small counts and offsets now and then, so records get read.
        if (table.size() >= 48 && random.bounded(2)) {
            table[0] = static_cast<unsigned char>(random.bounded(4));
            table[1] = table[2] = table[3] = 0;
            for (size_t field = 4; field + 4 <= 48; field += 4) {
                table[field] = static_cast<unsigned char>(random.bounded(int(table.size()) + 8));
                table[field + 1] = table[field + 2] = table[field + 3] = 0;
            }
        }
        CVdhcpInfo info;
        info.setTable(table);
        (void)info.domainName();
        (void)info.dnsServerText();
        QString server;
        QDateTime start, end;
        const unsigned char mac[6] = {0, 0, 0, 0, 0, 0};
        (void)info.leaseOf(table.size() >= 6 ? CMacAddress(table.data()) : CMacAddress(mac), &server, &start, &end);
    }
}

TEST(NetcfgFuzz, ProxyEntriesNeverReachBeyondTheirOwnEntry)
{
    QRandomGenerator random(5);
    const char alphabet[] = "hftps=:;0123456789.ab";
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int length = random.bounded(40);
        for (int i = 0; i < length; ++i)
            text += QLatin1Char(alphabet[random.bounded(int(sizeof alphabet - 1))]);
        QString host;
        quint16 port = 0;
        if (!CIpConfigAccessRegistry::parseProxyEntry(text, QStringLiteral("http="), &host, &port))
            continue;
        ASSERT_FALSE(host.contains(QLatin1Char(';'))) << qPrintable(text);
        const int at = text.indexOf(QLatin1String("http="));
        const int end = text.indexOf(QLatin1Char(';'), at);
        ASSERT_TRUE(end < 0 || text.indexOf(QLatin1Char(':'), at) < end) << qPrintable(text);
    }
}
