// The Linux back-end over folders laid out as /proc, /sys and /etc lay them
// out (the tree against lsusb is in the host collector's USB tests).
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/wmi/tests/usb_fixture.h"
#include "platform/wmi/wmi.h"

using namespace wmi_test;

namespace {
// A scratch tree for one back-end: every source path points inside a temporary folder that is
// removed with the object, and uname's texts are fixed so results do not depend on the kernel
// running the test. Only the dmi and usb folders are created; cpuinfo and os-release exist only
// once a test writes them.
struct Machine {
    QTemporaryDir dir;
    WmiLinuxPaths paths;
    Machine()
    {
        paths.CpuInfo = dir.filePath("cpuinfo");
        paths.DmiFolder = dir.filePath("dmi");
        paths.OsRelease = dir.filePath("os-release");
        paths.UsbFolder = dir.filePath("usb");
        paths.KernelRelease = "6.1.0-18-amd64";
        paths.Machine = "x86_64";
        QDir().mkpath(paths.DmiFolder);
        QDir().mkpath(paths.UsbFolder);
    }
};

// Reads one property as text, with a CIM_UINT32 value in decimal. Any count other than one comes
// back as "<N values>", so a wrong count shows in the failure message instead of indexing past the
// vector.
QString one(WmiBackend &b, const char *cls, const char *prop)
{
    const auto values = b.GetInstanceValues(cls, prop);
    if (values.size() != 1)
        return QStringLiteral("<%1 values>").arg(values.size());
    return values[0].Type == CIM_UINT32 ? QString::number(values[0].Number) : values[0].Text;
}
} // namespace

TEST(WmiLinux, HardwareFactsComeFromCpuinfoAndDmi)
{
    Machine m;
    // Two processor blocks, the second with another vendor: the expectations below need exactly
    // one Win32_Processor value, and it must be taken from the first block.
    ASSERT_TRUE(writeFile(m.paths.CpuInfo, "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n"
                                           "model\t\t: 158\nmodel name\t: Intel(R) Core(TM) i7\nstepping\t: 10\n"
                                           "cpu MHz\t\t: 2591.603\n\nprocessor\t: 1\nvendor_id\t: Other\n"));
    ASSERT_TRUE(writeFile(m.paths.DmiFolder + "/product_name", "OptiPlex 7050"));
    ASSERT_TRUE(writeFile(m.paths.DmiFolder + "/bios_version", "1.4.2"));
    auto b = WmiCreateLinuxBackend(m.paths);
    EXPECT_TRUE(b->Connect());
    EXPECT_EQ(one(*b, "Win32_Processor", "Description"), "Intel64 Family 6 Model 158 Stepping 10");
    EXPECT_EQ(one(*b, "Win32_Processor", "Manufacturer"), "GenuineIntel");
    const auto clock = b->GetInstanceValues("Win32_Processor", "CurrentClockSpeed");
    ASSERT_EQ(clock.size(), 1u);
    EXPECT_EQ(clock[0].Type, CIM_UINT32);
    // cpu MHz 2591.603 is expected as 2592, so the speed is rounded to the nearest megahertz, not
    // cut off.
    EXPECT_EQ(clock[0].Number, 2592u);
    EXPECT_EQ(one(*b, "Win32_ComputerSystem", "Model"), "OptiPlex 7050");
    // Both this and architecture code 9 (x64 in the header's list) below follow from Machine
    // "x86_64".
    EXPECT_EQ(one(*b, "Win32_ComputerSystem", "SystemType"), "x64-based PC");
    EXPECT_EQ(one(*b, "Win32_BIOS", "Version"), "1.4.2");
    EXPECT_EQ(b->ProcessorArchitecture(), 9);
    EXPECT_TRUE(b->GetInstanceValues("Win32_Bogus", "Version").empty());
}

TEST(WmiLinux, MissingSourcesGiveNoValues)
{
    Machine m; // nothing written
    auto b = WmiCreateLinuxBackend(m.paths);
    // With no cpuinfo file and empty dmi and usb folders, each query yields nothing rather than an
    // error or a placeholder.
    EXPECT_TRUE(b->GetInstanceValues("Win32_Processor", "Description").empty());
    EXPECT_TRUE(b->GetInstanceValues("Win32_ComputerSystem", "Model").empty());
    EXPECT_TRUE(b->GetInstanceValues("Win32_BIOS", "Version").empty());
    EXPECT_TRUE(b->UsbControllers().empty());
    std::vector<WMI_USB_PORT> ports;
    // usb1 has no folder here, so its ports cannot be read.
    EXPECT_FALSE(b->UsbHubPorts("usb1", ports));
}

TEST(WmiLinux, OsFactsComeFromOsReleaseAndTheKernelRelease)
{
    // Each release maps to: the first three dotted numbers (a missing one as 0), a space, the rest
    // after the separator, then Build with the third number. "6.8" has no rest, hence the two
    // spaces.
    struct Case {
        QString release, version;
    } cases[] = {
        {"6.1.0-18-amd64", "6.1.0 18-amd64 Build 0"},
        {"5.15.133.1-microsoft-standard", "5.15.133 1-microsoft-standard Build 133"},
        {"6.8", "6.8.0  Build 0"},
    };
    for (const Case &c : cases) {
        Machine m;
        m.paths.KernelRelease = c.release;
        // The values are quoted and the last line has no newline; Name comes from PRETTY_NAME and
        // Manufacturer from NAME.
        ASSERT_TRUE(writeFile(m.paths.OsRelease, "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                                 "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\""));
        const WMI_OS_INFO os = WmiCreateLinuxBackend(m.paths)->OsInfo();
        EXPECT_TRUE(os.Live);
        EXPECT_EQ(os.Name, "Debian GNU/Linux 12 (bookworm)");
        EXPECT_EQ(os.Manufacturer, "Debian GNU/Linux");
        EXPECT_EQ(os.Version, c.version) << c.release.toStdString();
    }
}

TEST(WmiLinux, HexWordsBecomeNumbers)
{
    // Worked: 0x06b9 is 6*256 + 11*16 + 9 = 1721. "zz" is not hex, and 0x12345 is 74565, above
    // 0xFFFF, so both give 0.
    EXPECT_EQ(WmiHexWord("06b9"), 1721);
    EXPECT_EQ(WmiHexWord("4061"), 16481);
    EXPECT_EQ(WmiHexWord("0200"), 512);
    EXPECT_EQ(WmiHexWord("zz"), 0);
    EXPECT_EQ(WmiHexWord("12345"), 0);
}

TEST(WmiLinux, ControllersAndHubPortsFollowTheUsbFolder)
{
    Machine m;
    ASSERT_TRUE(writeUsbFixture(m.paths.UsbFolder, twoControllerFixture()));
    auto b = WmiCreateLinuxBackend(m.paths);
    const auto controllers = b->UsbControllers();
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0].RootHubName, "usb1");
    EXPECT_EQ(controllers[0].Description, "xHCI Host Controller");
    EXPECT_EQ(controllers[1].RootHubName, "usb2");

    // The same vector is passed to each call; 3 ports and then 4 show that it is replaced, not
    // appended to.
    std::vector<WMI_USB_PORT> ports;
    ASSERT_TRUE(b->UsbHubPorts("usb1", ports));
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].ConnectionStatus, USB_DeviceConnected);
    EXPECT_TRUE(ports[0].DeviceIsHub);
    EXPECT_EQ(ports[0].HubName, "1-1");
    EXPECT_EQ(ports[1].ConnectionStatus, USB_NoDeviceConnected);
    EXPECT_EQ(ports[2].idProduct, 0xa5a5);

    ASSERT_TRUE(b->UsbHubPorts("1-1", ports));
    ASSERT_EQ(ports.size(), 4u);
    // These are the values of the sysfs words 06b9, 4061 and 0200 decoded in
    // HexWordsBecomeNumbers.
    EXPECT_EQ(ports[1].idVendor, 1721);
    EXPECT_EQ(ports[1].idProduct, 16481);
    EXPECT_EQ(ports[1].bcdDevice, 512);
    EXPECT_TRUE(ports[1].HasSerialNumber);
    EXPECT_EQ(ports[1].SerialNumber, "KR1200042");
    EXPECT_FALSE(ports[3].HasSerialNumber);

    // Only names of the folder's own form are read.
    EXPECT_FALSE(b->UsbHubPorts("../usb1", ports));
    // A name of the right form also fails when no such hub folder exists.
    EXPECT_FALSE(b->UsbHubPorts("1-9", ports));
}

TEST(WmiLinux, TheUsbFolderCanBeSetThroughTheEnvironment)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeUsbFixture(dir.path(), twoControllerFixture()));
    qputenv("KESTREL_USB_SYSFS", dir.path().toLocal8Bit());
    // Default paths leave UsbFolder empty, so the folder comes from KESTREL_USB_SYSFS.
    const auto controllers = WmiCreateLinuxBackend()->UsbControllers();
    // Unset straight after the call so the variable does not reach later tests in the process.
    qunsetenv("KESTREL_USB_SYSFS");
    EXPECT_EQ(controllers.size(), 2u);
}
