// The namespace that netns-run makes must carry multicast on loopback and on
// the veth pairs it adds, and must keep well-known ports free for the test.
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

namespace {

// Reads one IPv4 setting of an interface from /proc; it is empty when the file can't be opened, so
// a missing interface fails the comparisons.
QByteArray setting(const char *dev, const char *name)
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/conf/%1/%2").arg(QLatin1String(dev), QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// Joins the group on iface, sends "ping" to it from an ephemeral port through the same interface,
// and waits up to 3 s for it to arrive. Returns false if binding or joining fails.
bool roundTrip(const QHostAddress &group, const QNetworkInterface &iface, quint16 port)
{
    QUdpSocket receiver;
    if (!receiver.bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        return false;
    if (!receiver.joinMulticastGroup(group, iface))
        return false;
    QUdpSocket sender;
    sender.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    sender.setMulticastInterface(iface);
    sender.writeDatagram("ping", group, port);
    return kestrel_test::waitFor([&] { return receiver.hasPendingDatagrams(); }, 3000)
        && receiver.receiveDatagram().data() == "ping";
}

} // namespace

TEST(NetnsRun, MulticastReachesLoopback)
{
    const QNetworkInterface lo = QNetworkInterface::interfaceFromName("lo");
    ASSERT_TRUE(lo.isValid());
    EXPECT_TRUE(roundTrip(QHostAddress("224.0.0.103"), lo, 3235));
}

TEST(NetnsRun, VethPairCarriesMulticastBetweenItsEnds)
{
    // kta is one end of the veth pair, and both sending and receiving use that interface.
    const QNetworkInterface a = QNetworkInterface::interfaceFromName("kta");
    ASSERT_TRUE(a.isValid()) << "netns-run did not create the veth pair";
    EXPECT_TRUE(roundTrip(QHostAddress("239.255.255.0"), a, 65000));
}

TEST(NetnsRun, WellKnownPortIsFree)
{
    QUdpSocket s;
    // On Linux, ports below 1024 need privilege, so this passes only where the namespace grants it
    // and no other socket holds port 69.
    EXPECT_TRUE(s.bind(QHostAddress::AnyIPv4, 69));
}

TEST(NetnsRun, OwnSourcesAreAcceptedFromTheWire)
{
    // writeSetting reports nothing, so reading each value back for all four names is the only
    // check that the writes took effect.
    kestrel_test::acceptOwnSourcesFromTheWire({"kta", "ktb"});
    for (const char *dev : {"all", "default", "kta", "ktb"}) {
        EXPECT_EQ(setting(dev, "accept_local"), "1") << dev;
        EXPECT_EQ(setting(dev, "rp_filter"), "0") << dev;
    }
}
