#pragma once
// What WMI, the keyboard locale and the version query tell the programs
// about the PC: properties of the classes Win32_Processor,
// Win32_ComputerSystem and Win32_BIOS, the locale's country, the running
// operating system, and the USB host controllers with their hub ports as the
// USB host-controller and hub drivers list them.
//
// One back-end serves the process (shared by every module that loads it): the
// Linux one reads /proc/cpuinfo, /sys/class/dmi/id, uname, /etc/os-release
// and the USB device folder of sysfs, unless a test injects its own with
// WmiSetBackend. Nothing here throws.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// CIM types a property value comes back as.
constexpr int CIM_STRING = 8;
constexpr int CIM_UINT32 = 19;

struct WMI_VALUE {
    int Type = CIM_STRING;
    QString Text;      // CIM_STRING
    quint32 Number = 0; // CIM_UINT32
};

// The running system as the programs name it. Live is false where the
// back-end knows no real system (the test back-end): callers then describe
// the Windows version that platform/win32 reports.
struct WMI_OS_INFO {
    bool Live = false;
    QString Name;
    QString Version;
    QString Manufacturer;
};

// A USB host controller: its root hub (the name its ports are read by) and
// the controller's description.
struct WMI_USB_CONTROLLER {
    QString RootHubName;
    QString Description;
};

// USB connection states of a hub port.
constexpr quint32 USB_NoDeviceConnected = 0;
constexpr quint32 USB_DeviceConnected = 1;

// One port of a hub (connection index from 1).
struct WMI_USB_PORT {
    quint32 ConnectionIndex = 0;
    quint32 ConnectionStatus = USB_NoDeviceConnected;
    bool HasSerialNumber = false; // the device descriptor names a serial string
    QString SerialNumber;
    quint16 idVendor = 0;
    quint16 idProduct = 0;
    quint16 bcdDevice = 0;
    bool DeviceIsHub = false;
    QString HubName; // for a hub: the name its own ports are read by
};

class WmiBackend
{
public:
    virtual ~WmiBackend();
    // Whether the WMI service can be reached at all.
    virtual bool Connect() = 0;
    // One value per instance of the class that has the property, in instance
    // order; empty for an unknown class or property.
    virtual std::vector<WMI_VALUE> GetInstanceValues(const QString &className, const QString &propertyName) = 0;
    // The English name of the keyboard locale's country; empty when unknown.
    virtual QString LocaleCountry() = 0;
    virtual WMI_OS_INFO OsInfo() = 0;
    // The processor architecture code of the version query (0 x86, 1 MIPS,
    // 2 Alpha, 3 PPC, 6 IA64, 9 x64, 12 ARM64), 0xFFFF when unknown.
    virtual int ProcessorArchitecture() = 0;
    // Host controllers in their numbering order.
    virtual std::vector<WMI_USB_CONTROLLER> UsbControllers() = 0;
    // The ports of a hub in port order; false when the hub cannot be opened.
    virtual bool UsbHubPorts(const QString &hubName, std::vector<WMI_USB_PORT> &ports) = 0;
};

// Where the Linux back-end reads; empty fields take the defaults
// (/proc/cpuinfo, /sys/class/dmi/id, /etc/os-release, and the USB folder from
// $KESTREL_USB_SYSFS or else /sys/bus/usb/devices).
struct WmiLinuxPaths {
    QString CpuInfo;
    QString DmiFolder;
    QString OsRelease;
    QString UsbFolder;
    // uname's release and machine texts; empty: this kernel's.
    QString KernelRelease;
    QString Machine;
};
std::unique_ptr<WmiBackend> WmiCreateLinuxBackend(const WmiLinuxPaths &paths = WmiLinuxPaths());

// Replaces the process's back-end (nullptr restores the Linux one). Tests only.
void WmiSetBackend(std::shared_ptr<WmiBackend> backend);
std::shared_ptr<WmiBackend> WmiCurrentBackend();

// Texts of sysfs: hexadecimal words ("06b9") as their number; 0 when not hex.
quint16 WmiHexWord(const QString &text);
