// What needs no network: error texts and the server's settings.
#include "lib/net/comnet/udpserver.h"

#include <QMetaEnum>
#include <gtest/gtest.h>
#include <type_traits>

#include "tests/support/temp_root.h"

TEST(CUdpServer, ErrorTexts)
{
    const std::pair<int, const char *> cases[] = {
        {0, "NoError"}, {1, "AlreadyBound"}, {2, "Inaccessible"}, {3, "SocketRead"}, {4, "Unknown"}, {5, "Unknown"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CUdpServer::errorText(c.first), QLatin1String(c.second)) << c.first;
}

TEST(CUdpServer, StateIsTypedWithItsOldNumbers)
{
    static_assert(std::is_same_v<decltype(std::declval<CUdpServer>().state()), CUdpServer::State>);
    const QMetaEnum e = QMetaEnum::fromType<CUdpServer::State>();
    const std::pair<int, const char *> cases[] = {{0, "Closed"}, {1, "Opening"}, {2, "Open"}};
    for (const auto &c : cases)
        EXPECT_STREQ(e.valueToKey(c.first), c.second) << c.first;
}

TEST(CUdpServer, SettingsOfTheVariants)
{
    kestrel_test::TempRoot root;
    CBroadcastServer b(67);
    EXPECT_TRUE(b.isBroadcast());
    EXPECT_FALSE(b.isMulticast());
    CMulticastServer m(3235, QHostAddress(QStringLiteral("224.0.0.103")));
    EXPECT_TRUE(m.isMulticast());
    EXPECT_EQ(m.multicastGroup().toString(), QStringLiteral("224.0.0.103"));
    EXPECT_EQ(m.state(), CUdpServer::Closed);
    EXPECT_TRUE(m.isAddressReusable());
    EXPECT_FALSE(m.bindAddress().isValid());
    m.setBindAddress(QHostAddress());
    EXPECT_FALSE(m.bindAddress().isValid()) << "a null address binds every interface";
}
