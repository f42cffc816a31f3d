// OSInfo and SystemInfo: the texts for each Windows version where the layer
// knows no live system, the live system's own texts, and the order of the
// hardware sources (registry, WMI, root enumerator).
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cstring>

#include "TuvoDc/TuvoDcHostGeneric/tests/host_test_support.h"
#include "lib/kernel/winkernel/registrykey.h"
#include "platform/win32/win32.h"

using namespace host_test;

namespace {
// One row of the version record that the host reads, paired with the OS name and version texts
// expected from it.
struct OsCase {
    DWORD platform, major, minor, build;
    const char *pszCsd;
    bool bExtended;
    BYTE productType;
    WORD suite;
    const char *pszName;
    const char *pszVersion;
};

class OsTexts : public HostFixture, public ::testing::WithParamInterface<OsCase>
{
};

// Each call starts the command anew, so every result read reflects a separate run.
QString RunCommand(CTuvoDcCommand &rCommand, const QString &rsResult)
{
    rCommand.StartExecution();
    return rCommand.GetParameter(rsResult, DIRECTION_RESULT);
}
} // namespace

TEST_P(OsTexts, NameAndVersionFollowTheVersionRecord)
{
    const OsCase &c = GetParam();
    SystemVersion v;
    v.platformId = c.platform;
    v.major = c.major;
    v.minor = c.minor;
    v.build = c.build;
    v.servicePack = c.pszCsd;
    v.extendedRecord = c.bExtended;
    v.productType = c.productType;
    v.suiteMask = c.suite;
    // Every field of the record comes from the row, so no value is left from a previous row.
    setSystemVersion(v);
    CTuvoDcCommandGetOSInfo command;
    EXPECT_EQ(RunCommand(command, "OSName"), QString(c.pszName));
    EXPECT_EQ(RunCommand(command, "OSVersion"), QString(c.pszVersion));
    // The manufacturer text is the same in every row.
    EXPECT_EQ(RunCommand(command, "OSManufacturer"), "Microsoft Corporation");
}

// An empty service-pack text keeps both spaces around it, as in "5.1.2600  Build 2600". On
// platform 1 only the low 16 bits of the build show: 0x040A08AE gives 2222 and 0x04000457 gives
// 1111. The texts " A " and " C" become "SE" and "OSR2", and platform 7 gives "Unrecognizable ".
INSTANTIATE_TEST_SUITE_P(
    Versions, OsTexts,
    ::testing::Values(
        OsCase{2, 5, 1, 2600, "Service Pack 3", true, 1, 0, "Microsoft Windows XP Professional",
               "5.1.2600 Service Pack 3 Build 2600"},
        OsCase{2, 5, 1, 2600, "", true, 1, 0x0200, "Microsoft Windows XP Home", "5.1.2600  Build 2600"},
        OsCase{2, 5, 0, 2195, "Service Pack 4", true, 3, 0x0080, "Microsoft Windows 2000 DataCenter Server",
               "5.0.2195 Service Pack 4 Build 2195"},
        OsCase{2, 5, 2, 3790, "", true, 3, 0x0002, "Microsoft Windows NT R5.2 Advanced Server", "5.2.3790  Build 3790"},
        OsCase{2, 6, 0, 6000, "", true, 3, 0, "Microsoft Windows NT R6.0 Server", "6.0.6000  Build 6000"},
        OsCase{1, 4, 10, 0x040A08AE, " A ", false, 0, 0, "Microsoft Windows 98 ", "4.10.2222 SE Build 2222"},
        OsCase{1, 4, 0, 0x04000457, " C", false, 0, 0, "Microsoft Windows 95 ", "4.0.1111 OSR2 Build 1111"},
        OsCase{1, 4, 90, 3000, "", false, 0, 0, "Microsoft Windows ME ", "4.90.3000  Build 3000"},
        OsCase{1, 4, 20, 1, "", false, 0, 0, "Microsoft Windows R4.20 ", "4.20.1  Build 1"},
        OsCase{2, 4, 0, 1381, "Service Pack 6", false, 0, 0, "Microsoft Windows NT R4.0 ",
               "4.0.1381 Service Pack 6 Build 1381"},
        OsCase{7, 1, 0, 1, "", false, 0, 0, "Unrecognizable ", "1.0.1  Build 1"}));

TEST_F(OsTexts, AnNT4ProductTypeFromTheRegistryNamesTheEdition)
{
    SystemVersion v;
    v.major = 4;
    v.minor = 0;
    v.extendedRecord = false;
    setSystemVersion(v);
    // Without an extended record, the edition for version 4.0 is read from this registry value;
    // "SERVERNT" adds " Server " to the name.
    CRegistryKey key = CRegistryKey::create(0, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 2);
    ASSERT_TRUE(key.setString("ProductType", "SERVERNT"));
    CTuvoDcCommandGetOSInfo command;
    EXPECT_EQ(RunCommand(command, "OSName"), "Microsoft Windows NT R4.0  Server ");
}

TEST_F(OsTexts, ALiveSystemIsDescribedAsItIs)
{
    // With a live system available, its three texts are passed through unchanged instead of being
    // built from a version record.
    m_pWmi->osInfo = {true, "Debian GNU/Linux 12 (bookworm)", "6.1.0 18-amd64 Build 0", "Debian GNU/Linux"};
    CTuvoDcCommandGetOSInfo command;
    EXPECT_EQ(RunCommand(command, "OSName"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(RunCommand(command, "OSVersion"), "6.1.0 18-amd64 Build 0");
    EXPECT_EQ(RunCommand(command, "OSManufacturer"), "Debian GNU/Linux");
}

class SystemSources : public HostFixture
{
};

TEST_F(SystemSources, WmiAnswersWhereTheRegistryHasNothing)
{
    m_pWmi->setText("Win32_Processor", "Description", "x86 Family 6 Model 158 Stepping 10");
    m_pWmi->setText("Win32_Processor", "Manufacturer", "GenuineIntel");
    m_pWmi->properties["Win32_Processor.CurrentClockSpeed"] = {WMI_VALUE{CIM_UINT32, "", 2592}};
    m_pWmi->setText("Win32_ComputerSystem", "Model", "OptiPlex 7050");
    m_pWmi->setText("Win32_ComputerSystem", "SystemType", "x64-based PC");
    m_pWmi->setText("Win32_BIOS", "Version", "DELL   - 1072009");
    CTuvoDcCommandGetSystemInformation command;
    command.StartExecution();
    EXPECT_TRUE(command.GetExecutionResult());
    // Without registry values, the processor text is built as WMI Description, Manufacturer and
    // "~<CurrentClockSpeed> Mhz", joined by spaces.
    EXPECT_EQ(command.GetParameter("Processor", DIRECTION_RESULT), "x86 Family 6 Model 158 Stepping 10 GenuineIntel ~2592 Mhz");
    EXPECT_EQ(command.GetParameter("SystemModel", DIRECTION_RESULT), "OptiPlex 7050");
    EXPECT_EQ(command.GetParameter("SystemType", DIRECTION_RESULT), "x64-based PC");
    EXPECT_EQ(command.GetParameter("BIOSVersion", DIRECTION_RESULT), "DELL   - 1072009");
}

TEST_F(SystemSources, TheRegistryComesFirstAndTheRootEnumeratorLast)
{
    // The registry's CPU identifier and vendor win over WMI, and the result then carries no clock
    // speed.
    CRegistryKey cpu = CRegistryKey::create(0, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 2);
    ASSERT_TRUE(cpu.setString("Identifier", "x86 Family 6 Model 8"));
    ASSERT_TRUE(cpu.setString("VendorIdentifier", "AuthenticAMD"));
    CRegistryKey oem = CRegistryKey::create(0, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\OemInfo", 2);
    // The registry's OEM model is expected to win over the WMI model set below.
    ASSERT_TRUE(oem.setString("WbemProduct", "Registry Model"));
    CRegistryKey item = CRegistryKey::create(0, "Enum\\Root\\*PNP0C01\\0000", 2);
    // The BIOS version falls back to the root enumerator's BIOSDate because the WMI version text
    // is rejected.
    ASSERT_TRUE(item.setString("BIOSDate", "03/14/01"));
    m_pWmi->setText("Win32_ComputerSystem", "Model", "WMI Model");
    // A WMI text with a control character counts as no value.
    m_pWmi->setText("Win32_BIOS", "Version", "bad\x01text");
    // This architecture value is expected to come out as "IA64" for SystemType.
    m_pWmi->architecture = 6;
    CTuvoDcCommandGetSystemInformation command;
    command.StartExecution();
    EXPECT_TRUE(command.GetExecutionResult());
    EXPECT_EQ(command.GetParameter("Processor", DIRECTION_RESULT), "x86 Family 6 Model 8 AuthenticAMD");
    EXPECT_EQ(command.GetParameter("SystemModel", DIRECTION_RESULT), "Registry Model");
    EXPECT_EQ(command.GetParameter("SystemType", DIRECTION_RESULT), "IA64");
    EXPECT_EQ(command.GetParameter("BIOSVersion", DIRECTION_RESULT), "03/14/01");
}

TEST_F(SystemSources, AValueFoundNowhereStaysUnknownAndTheCommandFails)
{
    // With WMI not connected and an architecture value that gives no text, every field stays
    // "<unknown/>" and the run reports failure.
    m_pWmi->connected = false;
    m_pWmi->architecture = 9;
    CTuvoDcCommandGetSystemInformation command;
    command.StartExecution();
    EXPECT_FALSE(command.GetExecutionResult());
    for (const char *pszName : {"Processor", "SystemModel", "SystemType", "BIOSVersion"})
        EXPECT_EQ(command.GetParameter(pszName, DIRECTION_RESULT), "<unknown/>") << pszName;
}

TEST_F(SystemSources, TheLastInstanceWithAReadableValueWins)
{
    // Of three instances, the third has type 99 and is not read, so the second readable one,
    // "second", is returned.
    m_pWmi->properties["Win32_BIOS.Version"] = {WMI_VALUE{CIM_STRING, "first", 0}, WMI_VALUE{CIM_STRING, "second", 0},
                                                WMI_VALUE{99, "", 0}};
    CTuvoDcWMIFacade facade;
    EXPECT_EQ(facade.GetProperty("Win32_BIOS", "Version"), "second");
}

TEST_F(SystemSources, LocaleAndTime)
{
    m_pWmi->localeCountry = "Germany";
    CTuvoDcCommandGetLocale locale;
    EXPECT_EQ(RunCommand(locale, "Locale"), "Germany");
    // An empty country gives "<unknown/>" and a failed run.
    m_pWmi->localeCountry.clear();
    CTuvoDcCommandGetLocale none;
    EXPECT_EQ(RunCommand(none, "Locale"), "<unknown/>");
    EXPECT_FALSE(none.GetExecutionResult());

    CTuvoDcCommandGetCurrentTime time;
    // The time must be two digits, a colon, two digits, a colon, two digits, a dot and three
    // digits; the date must be two digits, a dot, two digits, a dot and four digits.
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$").match(RunCommand(time, "CurrentTime")).hasMatch());
    EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d\\d\\d\\d$").match(RunCommand(time, "CurrentDate")).hasMatch());
}
