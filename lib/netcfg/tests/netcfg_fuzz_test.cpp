// Mutations of the two outside inputs of the configuration reader that carry
// offsets or structure: the DHCP driver's lease table and the proxy text.
#include "lib/netcfg/ipconfigaccess_registry.h"
#include "lib/netcfg/vdhcpinfo.h"
#include "tests/support/mutate.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

void put32(QByteArray &t, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        t[at + i] = char((v >> (8 * i)) & 0xFF);
}

const unsigned char kMac[6] = {2, 0, 0, 0, 0, 0x22};

// Two records that share their MAC, DNS list and domain text.
QByteArray leaseTable()
{
    QByteArray t(200, '\0');
    put32(t, 0, 2);
    for (int rec = 4; rec <= 48; rec += 44) {
        put32(t, rec, 100);
        put32(t, rec + 20, 86400);
        t.replace(rec + 24, 4, QByteArray("\xC0\x00\x02\x01", 4));
        put32(t, rec + 28, 8);
        put32(t, rec + 32, 120);
        put32(t, rec + 36, 9);
        put32(t, rec + 40, 140);
    }
    t.replace(100, 6, QByteArray(reinterpret_cast<const char *>(kMac), 6));
    t.replace(120, 8, QByteArray("\xC6\x33\x64\x35\xC6\x33\x64\x36", 8));
    t.replace(140, 9, QByteArray("lan.test", 9));
    return t;
}

} // namespace

TEST(NetcfgFuzz, LeaseTableWithDamagedOffsetsIsReadWithinItsBounds)
{
    const QByteArray seed = leaseTable();
    // Mostly the count and the records' offsets and lengths, now and then anything.
    kestrel_test::Mutator records(99), anywhere(100);
    records.setEdits(kestrel_test::Mutator::OverwriteByte).setMaxEdits(6).setWindow(0, 92);
    const QRegularExpression dotted(QStringLiteral("^(\\d{1,3}\\.){3}\\d{1,3}$"));
    for (int round = 0; round < 5000; ++round) {
        const QByteArray bytes = round % 4 == 0 ? anywhere(records(seed)) : records(seed);
        const std::vector<unsigned char> table(bytes.cbegin(), bytes.cend());
        CVdhcpInfo info;
        info.setTable(table);
        EXPECT_LE(info.domainName().size(), bytes.size());
        const QStringList servers = info.dnsServerText().split(QLatin1Char(','));
        EXPECT_TRUE(servers.last().isEmpty());
        for (int i = 0; i + 1 < servers.size(); ++i)
            EXPECT_TRUE(dotted.match(servers.at(i)).hasMatch()) << qPrintable(servers.at(i));
        QString server;
        QDateTime start, end;
        if (info.leaseOf(CMacAddress(kMac), &server, &start, &end)) {
            EXPECT_TRUE(bytes.contains(QByteArray(reinterpret_cast<const char *>(kMac), 6)));
            EXPECT_TRUE(dotted.match(server).hasMatch());
            EXPECT_TRUE(start.isValid() && end.isValid());
        }
        if (HasFailure())
            break;
    }
}

TEST(NetcfgFuzz, ProxyEntriesNeverReachBeyondTheirOwnEntry)
{
    const QByteArray seed = "http=192.0.2.8:8080;https=h:443;ftp=f.test:21";
    kestrel_test::Mutator mutate(5, kestrel_test::Mutator::tokens("http=", "h", "f", "t", "p", "s", "=", ":", ";", "0",
                                                                  "9", ".", "a", "b", "\xb2", "\xd9\xa3"));
    for (int round = 0; round < 20000; ++round) {
        const QString text = QString::fromUtf8(mutate(seed));
        QString host;
        quint16 port = 0;
        if (!CIpConfigAccessRegistry::parseProxyEntry(text, QStringLiteral("http="), &host, &port))
            continue;
        ASSERT_FALSE(host.contains(QLatin1Char(';'))) << qPrintable(text);
        const int at = text.indexOf(QLatin1String("http="));
        const int end = text.indexOf(QLatin1Char(';'), at);
        ASSERT_TRUE(end < 0 || text.indexOf(QLatin1Char(':'), at) < end) << qPrintable(text);
        ASSERT_TRUE(text.mid(at).contains(host + QLatin1Char(':'))) << qPrintable(text);
    }
}
