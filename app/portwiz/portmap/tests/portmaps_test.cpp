/*
 * Checks how CPortMaps reads an application port-map XML file and what its lookups and port values
 * return afterwards. A parameterised fixture writes each case's XML into a temporary folder and
 * loads it. It then compares either the application table, flattened by describe(), or the error
 * text and line. Further tests cover the two-way lookups, portDefsEx(), missing paths, the map
 * file kept in the source tree, and the order and equality of CPortDef and CPortDefEx.
 */
#include "app/portwiz/portmap/portmaps.h"
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// "name=port/proto,port/proto;name=..." in application order.
QString describe(const CPortMaps &rMaps)
{
    // Walks applications() in the order the map gives them, and for each one lists portsOf() as
    // "port/protocol", so one string captures the whole table.
    QStringList parts;
    for (const QString &sName : rMaps.applications()) {
        QStringList ports;
        for (const CPortDef &rDef : rMaps.portsOf(sName))
            ports << QStringLiteral("%1/%2").arg(rDef.port()).arg(rDef.protocol());
        // An application with no ports still shows as "name=" with nothing after it.
        parts << sName + QLatin1Char('=') + ports.join(QLatin1Char(','));
    }
    return parts.join(QLatin1Char(';'));
}

// One row of the parameterised test: the XML to load and the outcome expected from it.
struct MapCase
{
    const char *name;
    const char *xml;
    // Picks the branch of the test: eMapLoaded checks expected, any other status checks errorPart
    // and errorLine.
    CPortMaps::status status;
    const char *expected;   // describe() when loaded
    const char *errorPart;  // substring of errorString() when not loaded
    // Zero means the line is not checked, as for the empty file, where no element exists to point
    // at.
    int errorLine;
};

// Each test gets a fresh QTemporaryDir, so every case writes its own copy of the same file name.
class PortMapFile : public ::testing::TestWithParam<MapCase>
{
protected:
    // The QFile closes when it goes out of scope at return, so the content is flushed before
    // CPortMaps opens the path.
    QString write(const QByteArray &content)
    {
        // The fixed name matters: the not_well_formed and empty_file cases expect
        // "ApplPortMaps.xml" in the error text.
        const QString sPath = m_dir.filePath(QStringLiteral("ApplPortMaps.xml"));
        QFile file(sPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return sPath;
    }
    QTemporaryDir m_dir;
};

// Together the rows show the parser's rules: a port child may have any tag, and only "TCP" or
// "UDP" in upper case are kept. Comments and text are skipped, and a missing name becomes "-".
// Applications are found at any depth, and a repeated name gathers every port, duplicates
// included. A value outside 1..65535 or not a number refuses the whole file, naming the
// application and value and giving the line. The first case also expects applications() in name
// order, Game before Web server, though the file lists them the other way.
const MapCase kCases[] = {
    {"two_applications",
     "<maps>\n"
     " <application name='Web server'><port value='80' protocol='TCP'/></application>\n"
     " <application name='Game'><port value='27015' protocol='UDP'/><x value='27015' protocol='TCP'/></application>\n"
     "</maps>\n",
     CPortMaps::eMapLoaded, "Game=27015/UDP,27015/TCP;Web server=80/TCP", "", 0},
    {"missing_name_is_dash",
     "<m><application><p value='22' protocol='TCP'/></application></m>",
     CPortMaps::eMapLoaded, "-=22/TCP", "", 0},
    {"lower_case_protocol_ignored",
     "<m><application name='A'><p value='1' protocol='tcp'/><p value='2' protocol='UDP'/>"
     "<p value='3'/><!-- note -->text</application></m>",
     CPortMaps::eMapLoaded, "A=2/UDP", "", 0},
    {"nested_anywhere_and_same_name_merged",
     "<m><group><application name='A'><p value='1' protocol='TCP'/></application></group>"
     "<application name='A'><p value='1' protocol='TCP'/></application></m>",
     CPortMaps::eMapLoaded, "A=1/TCP,1/TCP", "", 0},
    {"no_applications_is_empty_but_loaded", "<m><other/></m>", CPortMaps::eMapLoaded, "", "", 0},
    {"port_above_range_refused",
     "<m>\n<application name='Game'>\n  <p value='70000' protocol='UDP'/>\n</application></m>",
     CPortMaps::eMapParseError, "", "application \"Game\": port \"70000\"", 3},
    {"port_zero_refused",
     "<m><application name='Zero'><p value='0' protocol='TCP'/></application></m>",
     CPortMaps::eMapParseError, "", "\"Zero\"", 1},
    {"port_not_a_number_refused",
     "<m><application name='Bad'><p value='8o' protocol='TCP'/></application></m>",
     CPortMaps::eMapParseError, "", "port \"8o\"", 1},
    {"negative_port_refused",
     "<m><application name='Neg'><p value='-1' protocol='TCP'/></application></m>",
     CPortMaps::eMapParseError, "", "\"Neg\"", 1},
    {"missing_value_refused",
     "<m><application name='NoValue'><p protocol='TCP'/></application></m>",
     CPortMaps::eMapParseError, "", "\"NoValue\"", 1},
    {"not_well_formed",
     "<m>\n<application name='A'>\n<p value='1' protocol='TCP'>\n</application></m>",
     CPortMaps::eMapParseError, "", "ApplPortMaps.xml:4:", 4},
    {"empty_file", "", CPortMaps::eMapParseError, "", "ApplPortMaps.xml", 0},
};

// Each case goes through the constructor alone; the status and the tables are read straight after
// it.
TEST_P(PortMapFile, LoadsOrRefusesWithThePlace)
{
    const MapCase &c = GetParam();
    CPortMaps maps(write(c.xml));
    // The error text is streamed on failure so a wrong status shows why the file was refused.
    EXPECT_EQ(maps.getStatus(), c.status) << maps.errorString().toStdString();
    if (c.status == CPortMaps::eMapLoaded) {
        EXPECT_EQ(describe(maps), QString::fromUtf8(c.expected));
        EXPECT_TRUE(maps.errorString().isEmpty());
    } else {
        EXPECT_TRUE(maps.errorString().contains(QString::fromUtf8(c.errorPart)))
            << maps.errorString().toStdString();
        // For port_above_range_refused the bad port sits on the third line of the XML, so
        // errorLine() must give 3.
        if (c.errorLine > 0) {
            EXPECT_EQ(maps.errorLine(), c.errorLine);
        }
        // A refused file leaves no half-filled tables behind.
        EXPECT_TRUE(maps.applications().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PortMapFile, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// applicationsOf() must give names in file order, unlike applications(): for 53/UDP that is Zeta
// before Alpha.
TEST_F(PortMapFile, PortTableNamesEveryApplicationInFileOrder)
{
    CPortMaps maps(write("<m><application name='Zeta'><p value='53' protocol='UDP'/></application>"
                         "<application name='Alpha'><p value='53' protocol='UDP'/>"
                         "<p value='53' protocol='TCP'/></application></m>"));
    ASSERT_EQ(maps.getStatus(), CPortMaps::eMapLoaded);
    EXPECT_EQ(maps.applicationsOf(CPortDef(53, QStringLiteral("UDP"))),
              (QStringList{QStringLiteral("Zeta"), QStringLiteral("Alpha")}));
    EXPECT_EQ(maps.applicationsOf(CPortDef(53, QStringLiteral("TCP"))), QStringList{QStringLiteral("Alpha")});
    EXPECT_TRUE(maps.applicationsOf(CPortDef(80, QStringLiteral("TCP"))).isEmpty());
    EXPECT_TRUE(maps.portsOf(QStringLiteral("Nobody")).isEmpty());

    // portDefsEx() copies an application's ports in file order, each tagged with the given
    // address. They are marked as additions and never as the default server.
    const CPortDefExList entries = maps.portDefsEx(QStringLiteral("Alpha"), QStringLiteral("192.0.2.7"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0], CPortDefEx(53, QStringLiteral("UDP"), QStringLiteral("192.0.2.7")));
    EXPECT_EQ(entries[1], CPortDefEx(53, QStringLiteral("TCP"), QStringLiteral("192.0.2.7")));
    EXPECT_TRUE(entries[1].isAdd());
    EXPECT_FALSE(entries[1].isDefServer());
}

// A missing file and a folder path both give eMapNotOpened rather than a parse error; for the
// file, the error names it.
TEST_F(PortMapFile, MissingFileOrFolderIsNotOpened)
{
    CPortMaps missing(m_dir.filePath(QStringLiteral("nothing.xml")));
    EXPECT_EQ(missing.getStatus(), CPortMaps::eMapNotOpened);
    EXPECT_TRUE(missing.errorString().contains(QStringLiteral("nothing.xml")));
    CPortMaps folder(m_dir.path());
    EXPECT_EQ(folder.getStatus(), CPortMaps::eMapNotOpened);
}

// Loads the map from the source tree, not from a copy, and checks a minimum size and one
// well-known entry.
TEST(PortMapDelivered, LoadsWithKnownApplications)
{
    CPortMaps maps(QDir(kestrel_test::sourceDir()).filePath(QStringLiteral("app/portwiz/ApplPortMaps.xml")));
    ASSERT_EQ(maps.getStatus(), CPortMaps::eMapLoaded) << maps.errorString().toStdString();
    EXPECT_GE(maps.applications().size(), 10);
    EXPECT_EQ(maps.applicationsOf(CPortDef(80, QStringLiteral("TCP"))), QStringList{QStringLiteral("Web server")});
}

// Order is by port first, then protocol, with TCP before UDP at equal ports. Equality of
// CPortDefEx compares port, protocol and address but not the add flag.
TEST(PortDefValues, OrderAndEqualityFollowTheirFields)
{
    EXPECT_TRUE(CPortDef(80, QStringLiteral("UDP")) < CPortDef(81, QStringLiteral("TCP")));
    EXPECT_TRUE(CPortDef(80, QStringLiteral("TCP")) < CPortDef(80, QStringLiteral("UDP")));
    EXPECT_FALSE(CPortDef(80, QStringLiteral("TCP")) < CPortDef(80, QStringLiteral("TCP")));

    CPortDefEx removal(80, QStringLiteral("TCP"), QStringLiteral("192.0.2.2"));
    removal.setAdd(false);
    EXPECT_EQ(removal, CPortDefEx(80, QStringLiteral("TCP"), QStringLiteral("192.0.2.2")));
    EXPECT_NE(removal, CPortDefEx(80, QStringLiteral("TCP"), QStringLiteral("192.0.2.3")));

    // A CPortDefEx built from an address alone is the default server, with port 0 and no protocol.
    const CPortDefEx server(QStringLiteral("192.0.2.9"));
    EXPECT_TRUE(server.isDefServer());
    EXPECT_TRUE(server.isAdd());
    EXPECT_EQ(server.port(), 0);
    EXPECT_TRUE(server.protocol().isEmpty());
    const CPortDefEx plain;
    EXPECT_FALSE(plain.isDefServer());
    EXPECT_TRUE(plain.isAdd());
}

} // namespace
