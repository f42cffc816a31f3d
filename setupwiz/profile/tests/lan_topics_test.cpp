// The router's LAN address and DHCP server in a profile: router commands in
// templates 1.0 and 1.1, env.ini variables in every other template.
#include <gtest/gtest.h>

#include <string>

#include "setupwiz/profile/profile.h"
#include "setupwiz/profile/tests/profile_fixture.h"

using namespace setupwiz;
using profile_test::Archive;
using profile_test::ProfileTest;
using profile_test::TopicText;

namespace {

// Builds the CONF_TPVERSION assignment that selects the template version, which decides whether
// LAN settings live in topic commands or in env.ini variables.
std::string Version(const std::string &version)
{
    return "set var=CONF_TPVERSION value=\"" + version + "\"\r\n";
}

TEST_F(ProfileTest, LanAddressLinesOfATemplate11)
{
    CProfile profile;
    // No apadd line carries type=1, so GetLanAddress falls back to the first one. Runs of blanks
    // between the fields are accepted.
    Load(profile, Archive(Version("1.1"), "[ ip.ini ]\r\n"
                                         "apadd addr=192.0.2.1/24 intf=eth0\r\n"
                                         "apadd   addr=198.51.100.1/24   intf=eth1 type=2\r\n"
                                         "ip config forwarding=on\r\n\r\n"));
    ASSERT_NE(profile.GetIpTopic(), nullptr);
    EXPECT_EQ(profile.GetLanAddress().Format(true), "192.0.2.1/24") << "no type 1: the first line";

    // The new address equals neither existing line, so it is appended as a third line marked type
    // 1, and that line is then the one read.
    profile.SetLanAddress(CIpAddress("203.0.113.9/25"));
    EXPECT_EQ(profile.GetIpTopic()->GetAddressLines().size(), 3u) << "equal to neither: appended";
    EXPECT_EQ(profile.GetLanAddress().Format(true), "203.0.113.9/25") << "the new line has type 1";

    CProfile second;
    Load(second, Archive(Version("1.1"), "[ ip.ini ]\r\n"
                                        "apadd addr=192.0.2.1/24 intf=eth0\r\n"
                                        "apadd addr=198.51.100.1/24 intf=eth1 type=2\r\n\r\n"));
    // The address matches the second line while the prefix length differs (/24 against /25). That
    // line is rewritten whole with intf=eth0 and type=1, every apadd line is written field by
    // field with a trailing blank, and no env variable is set in template 1.1.
    second.SetLanAddress(CIpAddress("198.51.100.1/25"));
    EXPECT_EQ(TopicText(second.GetIpTopic()),
              "[ ip.ini ]\r\n"
              "apadd addr=192.0.2.1/24 intf=eth0 \r\n"
              "apadd addr=198.51.100.1/25 intf=eth0 type=1 \r\n\r\n")
        << "the equal address's line is replaced whole";
    EXPECT_TRUE(second.GetVariable("KR_LAN_IP_ADDR").empty());
}

TEST_F(ProfileTest, Template10RewritesAddressLinesAndKeepsOthers)
{
    CProfile profile;
    // In template 1.0 the apadd line is rewritten with single blanks and a trailing blank, while
    // the ip config line keeps its own spacing.
    Load(profile, Archive(Version("1.0"), "[ ip.ini ]\r\n"
                                         "  apadd    addr=192.0.2.1/24     intf=eth0   type=1  \r\n"
                                         "ip  config   forwarding=on\r\n\r\n"));
    EXPECT_EQ(TopicText(profile.GetIpTopic(), true),
              "[ ip.ini ]\r\napadd addr=192.0.2.1/24 intf=eth0 type=1 \r\nip  config   forwarding=on\r\n\r\n");
}

TEST_F(ProfileTest, UnreadableAddressFailsTheLoadWithItsLine)
{
    // An apadd line whose address cannot be read aborts the load, and the error reports the line
    // and its text.
    const auto error = LoadError(Archive(Version("1.0"), "[ ip.ini ]\r\n\r\napadd addr=.1.2.3\r\n\r\n"));
    EXPECT_EQ(error.GetKind(), 1);
    EXPECT_EQ(error.GetLine(), 9);
    EXPECT_EQ(error.GetText(), "apadd addr=.1.2.3");
    const auto octet = LoadError(Archive(Version("1.1"), "[ ip.ini ]\r\napadd addr=192.0.2.300\r\n\r\n"));
    EXPECT_EQ(octet.GetKind(), 1) << "an octet above 255 is no address";
}

TEST_F(ProfileTest, DhcpTopicOfATemplate10SwitchesOnAndOff)
{
    CProfile profile;
    // A stop line reads as inactive. Switching the server on drops stop and appends start while
    // the other lines stay. No default pool is added, because the topic already has lines.
    Load(profile, Archive(Version("1.0"), "[ dhcp.ini ]\r\nstop\r\nserver config x=1\r\n\r\n"));
    EXPECT_FALSE(profile.IsDhcpServerActive());
    profile.SetDhcpServerActive(true);
    EXPECT_TRUE(profile.IsDhcpServerActive());
    EXPECT_EQ(TopicText(profile.GetDhcpTopic()), "[ dhcp.ini ]\r\nserver config x=1\r\nstart\r\n\r\n")
        << "a topic with lines gets no defaults";

    // SetDhcpPool adds a pool add and pool config pair ahead of the existing lines and writes the
    // prefix length as a dotted netmask: 24 becomes 255.255.255.0. Switching the server off then
    // appends stop.
    profile.SetDhcpPool("LAN_private", CIpAddress("192.0.2.100"), CIpAddress("192.0.2.150"), 24);
    profile.SetDhcpServerActive(false);
    EXPECT_EQ(TopicText(profile.GetDhcpTopic()),
              "[ dhcp.ini ]\r\n"
              "pool add name=LAN_private \r\n"
              "pool config name=LAN_private poolstart=192.0.2.100 poolend=192.0.2.150 netmask=255.255.255.0 \r\n"
              "server config x=1\r\nstop\r\n\r\n");

    // Setting the same pool name again rewrites its config line in place instead of adding lines;
    // prefix 25 becomes 255.255.255.128.
    profile.SetDhcpPool("LAN_private", CIpAddress("192.0.2.20"), CIpAddress("192.0.2.30"), 25);
    EXPECT_EQ(profile.GetDhcpTopic()->GetPools().size(), 2u) << "the config pool is changed in place";
    EXPECT_EQ(profile.GetDhcpTopic()->GetPools()[1].GetText(),
              "pool config name=LAN_private poolstart=192.0.2.20 poolend=192.0.2.30 netmask=255.255.255.128 ");
}

TEST_F(ProfileTest, NewDhcpTopicGetsTheRouterDefaults)
{
    CProfile profile;
    // Version 1.1 with no dhcp.ini topic: switching the server on creates the topic with a default
    // pool and the config, policy and spoof lines, followed by start.
    Load(profile, Archive(Version("1.1")));
    EXPECT_FALSE(profile.IsDhcpServerActive()) << "no topic";
    profile.SetDhcpServerActive(true);
    EXPECT_EQ(TopicText(profile.GetDhcpTopic()),
              "[ dhcp.ini ]\r\n"
              "pool add name=LAN_private \r\n"
              "pool config name=LAN_private poolstart=10.0.0.1 poolend=10.255.255.254 netmask=255.0.0.0 \r\n"
              "config spoofing=off autodhcp=off scantime=20 trace=off\r\n"
              "policy verifyfirst=off trustclient=on\r\n"
              "spoof failtime=4 errorlt=60 dodlt=10\r\n"
              "start\r\n\r\n");
}

TEST_F(ProfileTest, Template20KeepsTheSettingsInVariables)
{
    CProfile profile;
    // From template 2.0 the ip topic is kept line for line, even with an unclosed #if. The LAN
    // address and DHCP state are read from env.ini variables instead, so the apadd line gives no
    // valid address.
    const std::string ipTopic = "[ ip.ini ]\r\napadd   addr=192.0.2.1/24\r\n#if A=1\r\n\r\n";
    Load(profile, Archive(Version("2.0") + "set var=KR_DHCP_SRV_ACTIVE value=1\r\n",
                          ipTopic + "[ dhcp.ini ]\r\nstop\r\n\r\n"));
    EXPECT_EQ(TopicText(profile.GetIpTopic()), "[ ip.ini ]\r\napadd   addr=192.0.2.1/24\r\n#if A=1\r\n\r\n")
        << "written back line for line";
    EXPECT_FALSE(profile.GetLanAddress().IsValid());
    EXPECT_TRUE(profile.IsDhcpServerActive());

    // SetLanAddress stores the address and a dotted netmask in two variables, and GetLanAddress
    // then returns the address with the /25 prefix.
    profile.SetLanAddress(CIpAddress("198.51.100.1/25"));
    EXPECT_EQ(profile.GetVariable("KR_LAN_IP_ADDR"), "198.51.100.1");
    EXPECT_EQ(profile.GetVariable("KR_LAN_NET_MASK"), "255.255.255.128");
    EXPECT_EQ(profile.GetLanAddress().Format(true), "198.51.100.1/25");
    // The DHCP switch and the pool also end up in variables, while the ip topic text stays
    // unchanged.
    profile.SetDhcpServerActive(false);
    EXPECT_EQ(profile.GetVariable("KR_DHCP_SRV_ACTIVE"), "0");
    profile.SetDhcpPool("LAN_private", CIpAddress("198.51.100.10"), CIpAddress("198.51.100.20"), 25);
    EXPECT_EQ(profile.GetVariable("KR_DHCP_POOL_START"), "198.51.100.10");
    EXPECT_EQ(profile.GetVariable("KR_DHCP_POOL_END"), "198.51.100.20");
    EXPECT_EQ(TopicText(profile.GetIpTopic()), "[ ip.ini ]\r\napadd   addr=192.0.2.1/24\r\n#if A=1\r\n\r\n");
}

TEST_F(ProfileTest, IpTopicBeforeEnvTopicIsReadInTheVariableMode)
{
    CProfile profile;
    // ip.ini comes before env.ini, so the version assignment has not been read when the topic is
    // parsed. The apadd line is therefore kept as a plain command, not as an address line.
    Load(profile, "[ ip.ini ]\r\napadd addr=192.0.2.1/24\r\n\r\n[ env.ini ]\r\n" + std::string(profile_test::kIdentity) +
                      Version("1.0") + "\r\n[ endofarch ]\r\n");
    EXPECT_TRUE(profile.GetIpTopic()->GetAddressLines().empty());
    EXPECT_EQ(profile.GetIpTopic()->GetCommands().size(), 1u);
}

TEST_F(ProfileTest, CopiesKeepTheLanTopics)
{
    CProfile profile;
    Load(profile, Archive(Version("1.1"), "[ ip.ini ]\r\napadd addr=192.0.2.1/24 type=1\r\n\r\n"
                                         "[ dhcp.ini ]\r\nstart\r\n\r\n"));
    // The copy reads the same address and DHCP state as the source, and a change made through the
    // copy leaves the source's address as it was.
    CProfile copy(profile);
    EXPECT_EQ(copy.GetLanAddress().Format(true), "192.0.2.1/24");
    EXPECT_TRUE(copy.IsDhcpServerActive());
    copy.SetLanAddress(CIpAddress("192.0.2.2/24"));
    EXPECT_EQ(profile.GetLanAddress().Format(true), "192.0.2.1/24");
}

} // namespace
