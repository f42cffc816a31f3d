// Proxy settings from the environment, and the registry's as fall-back.
#include "lib/netcfg/proxyenv.h"

#include <QMap>
#include <gtest/gtest.h>

#include "lib/netcfg/ipconfig.h"
#include "lib/kernel/winkernel/registrykey.h"
#include "platform/ip/fake_ip.h"
#include "tests/support/temp_root.h"

TEST(ProxyEnvironment, EachVariableInEitherCase)
{
    const QMap<QString, QString> env{{"http_proxy", "http://proxy.example.test:3128/"},
                                     {"HTTPS_PROXY", "https://user:secret@secure.example.test:8443"},
                                     {"ftp_proxy", "ftp.example.test"},
                                     {"gopher_proxy", ""},
                                     {"ALL_PROXY", "socks5://socks.example.test:1080"}};
    CIpHostInfo info;
    ASSERT_TRUE(readProxyEnvironment(info, [&env](const char *name) { return env.value(name); }));
    EXPECT_TRUE(info.isProxyRead());
    EXPECT_TRUE(info.isProxyEnabled());
    EXPECT_EQ(info.httpProxyHost(), "proxy.example.test");
    EXPECT_EQ(info.httpProxyPort(), 3128);
    // The user name and password of the URL are not kept.
    EXPECT_EQ(info.httpsProxyHost(), "secure.example.test");
    EXPECT_EQ(info.httpsProxyPort(), 8443);
    EXPECT_EQ(info.ftpProxyHost(), "ftp.example.test");
    EXPECT_EQ(info.ftpProxyPort(), 0);
    EXPECT_EQ(info.gopherProxyHost(), "");
    EXPECT_EQ(info.socksProxyHost(), "socks.example.test");
    EXPECT_EQ(info.socksProxyPort(), 1080);
}

TEST(ProxyEnvironment, SocksProxyComesBeforeAllProxy)
{
    const QMap<QString, QString> env{{"socks_proxy", "a.example.test:1"}, {"all_proxy", "b.example.test:2"}};
    CIpHostInfo info;
    ASSERT_TRUE(readProxyEnvironment(info, [&env](const char *name) { return env.value(name); }));
    EXPECT_EQ(info.socksProxyHost(), "a.example.test");
    EXPECT_EQ(info.httpProxyHost(), "");
}

TEST(ProxyEnvironment, NothingSetLeavesTheRegistryToSpeak)
{
    CIpHostInfo info;
    EXPECT_FALSE(readProxyEnvironment(info, [](const char *) { return QString(); }));
    EXPECT_FALSE(info.isProxyRead());

    kestrel_test::TempRoot root;
    ScopedIpBackend ip(std::make_shared<FakeIpBackend>());
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                             "gopher_proxy", "GOPHER_PROXY", "socks_proxy", "SOCKS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    CRegistryKey key = CRegistryKey::create(1, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 2);
    ASSERT_TRUE(key.setDword("ProxyEnable", 1));
    ASSERT_TRUE(key.setString("ProxyServer", "registry.example.test:8080"));
    CIpConfig config;
    CIpHostInfo fromRegistry = config.hostInfo(false);
    EXPECT_TRUE(fromRegistry.isProxyRead());
    EXPECT_EQ(fromRegistry.httpProxyHost(), "registry.example.test");
    qputenv("http_proxy", "http://env.example.test:81");
    CIpHostInfo fromEnvironment = config.hostInfo(false);
    qunsetenv("http_proxy");
    EXPECT_EQ(fromEnvironment.httpProxyHost(), "env.example.test");
    EXPECT_EQ(fromEnvironment.httpProxyPort(), 81);
}
