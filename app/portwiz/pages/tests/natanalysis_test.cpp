// The analysis of the router's NAT entries and the to-do lists of Fix and Add.
#include "app/portwiz/pages/natanalysis.h"
#include "app/portwiz/portmap/portmaps.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Web needs TCP 80 and 443, Game needs UDP and TCP 27015, and Site shares TCP 80 with Web, so port
// 80 maps to two applications.
class NatAnalysisTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString file = m_dir.filePath(QStringLiteral("map.xml"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<maps>"
                "<application name=\"Web\"><p value=\"80\" protocol=\"TCP\"/><p value=\"443\" protocol=\"TCP\"/></application>"
                "<application name=\"Game\"><p value=\"27015\" protocol=\"UDP\"/><p value=\"27015\" protocol=\"TCP\"/></application>"
                "<application name=\"Site\"><p value=\"80\" protocol=\"TCP\"/></application>"
                "</maps>");
        f.close();
        m_maps = std::make_unique<CPortMaps>(file);
        // The tests need a loaded map; a failed load leaves both look-up tables empty.
        ASSERT_EQ(m_maps->getStatus(), CPortMaps::eMapLoaded);
    }
    QTemporaryDir m_dir;
    std::unique_ptr<CPortMaps> m_maps;
};

TEST_F(NatAnalysisTest, PortsOnDifferentHostsShowOnlyWithShowAll)
{
    // Web's two ports go to different hosts, while Site's single port sits on one host.
    const CPortDefExList entries{CPortDefEx(80, QStringLiteral("TCP"), QStringLiteral("10.0.0.2")),
                                 CPortDefEx(443, QStringLiteral("TCP"), QStringLiteral("10.0.0.3"))};
    // Without show-all, only applications complete on a single host get a row, and a port row
    // names only applications that have one: port 80 gives "Site", port 443 gives nothing.
    const NatAnalysis hidden = analyseNat(entries, *m_maps, false);
    ASSERT_EQ(hidden.applicationRows.size(), 1) << "only Site, complete on one host";
    EXPECT_EQ(hidden.applicationRows[0].application, QStringLiteral("Site"));
    EXPECT_EQ(hidden.portRows[0].applications, QStringLiteral("Site")) << "Web has no row: not named";
    EXPECT_EQ(hidden.portRows[1].applications, QString());

    // With show-all, Web gets a row after Site with host "-" and a warning, and port 80 names both
    // applications in file order.
    const NatAnalysis all = analyseNat(entries, *m_maps, true);
    ASSERT_EQ(all.applicationRows.size(), 2);
    EXPECT_EQ(all.applicationRows[1].application, QStringLiteral("Web"));
    EXPECT_EQ(all.applicationRows[1].host, QStringLiteral("-"));
    EXPECT_EQ(all.applicationRows[1].remark, QStringLiteral("Warning: Ports configured to different hosts"));
    EXPECT_EQ(all.portRows[0].applications, QStringLiteral("Web, Site"));
}

TEST_F(NatAnalysisTest, DefaultHostMissingPortsAndUnknownPorts)
{
    // The host-only constructor makes the default inbound host entry; Game has only its UDP port;
    // UDP 5000 belongs to no application.
    CPortDefExList entries{CPortDefEx(QStringLiteral("192.0.2.7")),
                           CPortDefEx(27015, QStringLiteral("UDP"), QStringLiteral("192.0.2.5")),
                           CPortDefEx(5000, QStringLiteral("UDP"), QStringLiteral("192.0.2.6"))};
    const NatAnalysis r = analyseNat(entries, *m_maps, true);
    // Two rows are expected, the default host and the half-set Game; the unknown port adds no
    // application row.
    ASSERT_EQ(r.applicationRows.size(), 2);
    EXPECT_EQ(r.applicationRows[0].application, QStringLiteral("Default inbound host"));
    EXPECT_EQ(r.applicationRows[0].host, QStringLiteral("192.0.2.7"));
    EXPECT_TRUE(r.applicationRows[0].remark.isEmpty());
    EXPECT_EQ(r.applicationRows[1].remark, QStringLiteral("Warning: Not all ports configured"));
    // One port row per entry, in entry order, with "-" as the port of the default host.
    ASSERT_EQ(r.portRows.size(), 3);
    EXPECT_EQ(r.portRows[0].port, QStringLiteral("-"));
    EXPECT_EQ(r.portRows[0].applications, QStringLiteral("Default inbound host"));
    EXPECT_EQ(r.portRows[2].port, QStringLiteral("5000"));
    EXPECT_TRUE(r.portRows[2].applications.isEmpty()) << "an unknown port still has its row";
}

TEST_F(NatAnalysisTest, FixCreatesOnlyMissingPortsAndDeletesOtherHostsFirst)
{
    const CPortDefExList partial{CPortDefEx(27015, QStringLiteral("UDP"), QStringLiteral("192.0.2.5"))};
    // Same host as the existing entry: only Game's TCP port is missing, so one add.
    const CPortDefExList missing = fixApplicationTodo(*m_maps, QStringLiteral("Game"), QStringLiteral("192.0.2.5"), partial);
    ASSERT_EQ(missing.size(), 1);
    EXPECT_EQ(missing[0], CPortDefEx(27015, QStringLiteral("TCP"), QStringLiteral("192.0.2.5")));
    EXPECT_TRUE(missing[0].isAdd());

    // New host: the UDP entry on the old host is deleted first, then both Game ports are added for
    // the new host, 1 + 2 = 3 entries.
    const CPortDefExList moved = fixApplicationTodo(*m_maps, QStringLiteral("Game"), QStringLiteral("192.0.2.9"), partial);
    ASSERT_EQ(moved.size(), 3);
    EXPECT_FALSE(moved[0].isAdd()) << "the old entry goes first";
    EXPECT_EQ(moved[0].host(), QStringLiteral("192.0.2.5"));
    EXPECT_TRUE(moved[1].isAdd());
    EXPECT_TRUE(moved[2].isAdd());
    EXPECT_EQ(moved[2].host(), QStringLiteral("192.0.2.9"));
}

} // namespace
