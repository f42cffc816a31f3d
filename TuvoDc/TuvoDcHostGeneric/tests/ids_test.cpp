// The module's element-ID vocabulary: every name once, each text its own name.
#include <gtest/gtest.h>

#include <QSet>

#include "TuvoDc/TuvoDcHostGeneric/tuvodchostids.h"

TEST(TuvoDcHostIDs, AreTheEightyOneNamesInOrder)
{
    // The names are split on single spaces, so a doubled space would add an empty entry and break
    // the count.
    const QStringList expected = QStringLiteral(
        "tuvodckrUSB tuvodckrETH Dc HostDevice OSName OSVersion OSManufacturer Locale SystemModel SystemType "
        "Processor BIOSVersion OSInfo SystemInfo DiscoverService Name SerialNumber KR120 KRUSB KRUSBISDN KRUSB260 "
        "KR240 KR260 KR380 USBDevice USBInfoService HCIName USBTopologyService NumberOfEntries ProductID VendorID "
        "DeviceReleaseNumber Status CurrentTime CurrentDate AAA Definition File Tree LANDevice Layer3Forwarding "
        "ICMPEcho DestIPAddress EchoTimeout EchoReply InternetConfig HTTPRequest DestPort RequestURI RequestTimeout "
        "RequestHost HTTPReplyStatus DNSQuery Domain QueryTimeout DNSAnswerCode AnswerIPAddress "
        "LANEthernetLinkConfig PhysicalLinkStatus TotalBytesSent TotalBytesReceived ProxyEnabled HTTPProxy "
        "SecureProxy FTPProxy GopherProxy SocksProxy HTTPPort SecurePort FTPPort GopherPort SocksPort SerialToIndex "
        "Index InterfaceName IPAddress SubnetMask DefaultGateway DNSServer DHCPEnabled Layer3InterfaceDevice")
                                     .split(' ');
    // Checks the expected list itself before comparing it.
    ASSERT_EQ(expected.size(), 81);
    // Content and order must both match the module's list.
    EXPECT_EQ(TuvoDcHostAllIDs(), expected);
    // A set as large as the list shows that no name repeats.
    EXPECT_EQ(QSet<QString>(expected.begin(), expected.end()).size(), 81);
    // Spot checks that the first and last constants' texts equal their names.
    EXPECT_EQ(s_sIdtuvodckrETH, "tuvodckrETH");
    EXPECT_EQ(s_sIdLayer3InterfaceDevice, "Layer3InterfaceDevice");
}
