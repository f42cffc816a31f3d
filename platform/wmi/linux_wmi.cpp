// The Linux back-end: facts from /proc, /sys, /etc/os-release and uname.
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <sys/utsname.h>

#include "platform/wmi/wmi.h"

namespace {

// A small text file of /proc or /sys, read whole; sysfs answers at most a page.
QString readText(const QString &path)
{
    // Reads at most 64 KiB; a file that cannot be opened gives an empty string, which every caller
    // treats as no value.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.read(64 * 1024));
}

// Trimming drops the newline that sysfs puts after each value.
QString readLine(const QString &path) { return readText(path).trimmed(); }

// "key : value" lines of the first processor of /proc/cpuinfo.
QMap<QString, QString> firstProcessor(const QString &path)
{
    QMap<QString, QString> fields;
    const QStringList lines = readText(path).split('\n');
    // Leading blank lines are skipped; the first blank line after some field ends the first
    // processor's block. Lines with no colon or a colon first are ignored, and a repeated key
    // keeps its last value. Example: "cpu MHz\t\t: 2400.000" gives key "cpu MHz" and value
    // "2400.000".
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty()) {
            if (!fields.isEmpty())
                break;
            continue;
        }
        const int colon = line.indexOf(':');
        if (colon > 0)
            fields.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return fields;
}

// os-release: KEY=value lines, values possibly quoted.
QString osReleaseValue(const QString &text, const QString &key)
{
    for (const QString &line : text.split('\n')) {
        // The '=' makes the prefix exact, so key "NAME" does not match a "PRETTY_NAME=" line; the
        // first matching line wins.
        if (!line.startsWith(key + '='))
            continue;
        QString v = line.mid(key.size() + 1).trimmed();
        // Quotes are removed only when both ends carry the same one; escapes inside are kept as
        // written.
        if (v.size() >= 2 && (v.startsWith('"') || v.startsWith('\'')) && v.endsWith(v.at(0)))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return QString();
}

WMI_VALUE text(const QString &t)
{
    WMI_VALUE v;
    v.Text = t;
    return v;
}

class LinuxWmiBackend : public WmiBackend
{
public:
    // Each empty path takes its default; the USB folder may instead come from KESTREL_USB_SYSFS.
    // KernelRelease and Machine fall back to uname and stay empty if uname fails.
    explicit LinuxWmiBackend(const WmiLinuxPaths &paths) : m_Paths(paths)
    {
        if (m_Paths.CpuInfo.isEmpty())
            m_Paths.CpuInfo = QStringLiteral("/proc/cpuinfo");
        if (m_Paths.DmiFolder.isEmpty())
            m_Paths.DmiFolder = QStringLiteral("/sys/class/dmi/id");
        if (m_Paths.OsRelease.isEmpty())
            m_Paths.OsRelease = QStringLiteral("/etc/os-release");
        if (m_Paths.UsbFolder.isEmpty())
            m_Paths.UsbFolder = qEnvironmentVariableIsEmpty("KESTREL_USB_SYSFS")
                                    ? QStringLiteral("/sys/bus/usb/devices")
                                    : qEnvironmentVariable("KESTREL_USB_SYSFS");
        utsname u{};
        if (::uname(&u) == 0) {
            if (m_Paths.KernelRelease.isEmpty())
                m_Paths.KernelRelease = QString::fromLocal8Bit(u.release);
            if (m_Paths.Machine.isEmpty())
                m_Paths.Machine = QString::fromLocal8Bit(u.machine);
        }
    }

    bool Connect() override { return true; }

    // Each call rereads its source; classes and properties not handled here give no instances.
    std::vector<WMI_VALUE> GetInstanceValues(const QString &className, const QString &propertyName) override
    {
        if (className == QLatin1String("Win32_Processor"))
            return processor(propertyName);
        if (className == QLatin1String("Win32_ComputerSystem")) {
            if (propertyName == QLatin1String("Model"))
                return dmi(QStringLiteral("product_name"));
            if (propertyName == QLatin1String("Manufacturer"))
                return dmi(QStringLiteral("sys_vendor"));
            if (propertyName == QLatin1String("SystemType")) {
                const QString type = systemType();
                return type.isEmpty() ? std::vector<WMI_VALUE>() : std::vector<WMI_VALUE>{text(type)};
            }
        }
        if (className == QLatin1String("Win32_BIOS") && propertyName == QLatin1String("Version"))
            return dmi(QStringLiteral("bios_version"));
        return {};
    }

    QString LocaleCountry() override
    {
        const QLocale::Country country = QLocale::system().country();
        // AnyCountry means no country is known, which is reported as empty text.
        return country == QLocale::AnyCountry ? QString() : QLocale::countryToString(country);
    }

    WMI_OS_INFO OsInfo() override
    {
        WMI_OS_INFO info;
        // Live is set even when os-release or the kernel release cannot be read.
        info.Live = true;
        const QString release = readText(m_Paths.OsRelease);
        info.Name = osReleaseValue(release, QStringLiteral("PRETTY_NAME"));
        info.Manufacturer = osReleaseValue(release, QStringLiteral("NAME"));
        // "6.1.0-18-amd64": numbers major.minor.build, the rest as the service text.
        static const QRegularExpression re(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?[-+.]?(.*)$"));
        // Example: "6.1.0-18-amd64" captures 6, 1, 0 and "18-amd64", giving "6.1.0 18-amd64 Build
        // 0"; "5.15" has no third number and no rest, giving "5.15.0  Build 0". An empty release
        // does not match, and Version stays unset.
        const QRegularExpressionMatch m = re.match(m_Paths.KernelRelease);
        if (m.hasMatch()) {
            const QString build = m.captured(3).isEmpty() ? QStringLiteral("0") : m.captured(3);
            info.Version = QStringLiteral("%1.%2.%3 %4 Build %5")
                               .arg(m.captured(1), m.captured(2).isEmpty() ? QStringLiteral("0") : m.captured(2),
                                    build, m.captured(4), build);
        }
        return info;
    }

    int ProcessorArchitecture() override
    {
        const QString &m = m_Paths.Machine;
        // Tested in order; i386 to i686 share the value that systemType calls X86, and a machine
        // no test matches, such as "armv7l", gets 0xFFFF.
        if (QRegularExpression(QStringLiteral("^i[3-6]86$")).match(m).hasMatch())
            return 0;
        if (m == QLatin1String("x86_64"))
            return 9;
        if (m == QLatin1String("aarch64"))
            return 12;
        if (m.startsWith(QLatin1String("mips")))
            return 1;
        if (m.startsWith(QLatin1String("alpha")))
            return 2;
        if (m.startsWith(QLatin1String("ppc")))
            return 3;
        if (m == QLatin1String("ia64"))
            return 6;
        return 0xFFFF;
    }

    // One controller per root bus ("usbN"), in bus order; the description is
    // the root hub's product text.
    std::vector<WMI_USB_CONTROLLER> UsbControllers() override
    {
        std::vector<std::pair<int, QString>> buses;
        static const QRegularExpression root(QStringLiteral("^usb(\\d+)$"));
        const QStringList names = QDir(m_Paths.UsbFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            const QRegularExpressionMatch m = root.match(name);
            if (m.hasMatch())
                buses.emplace_back(m.captured(1).toInt(), name);
        }
        // Pairs sort by bus number first, so usb2 comes before usb10.
        std::sort(buses.begin(), buses.end());
        std::vector<WMI_USB_CONTROLLER> result;
        for (const auto &bus : buses) {
            WMI_USB_CONTROLLER c;
            c.RootHubName = bus.second;
            // A root hub without a product file gets an empty description.
            c.Description = readLine(devicePath(bus.second, QStringLiteral("product")));
            result.push_back(c);
        }
        return result;
    }

    bool UsbHubPorts(const QString &hubName, std::vector<WMI_USB_PORT> &ports) override
    {
        // Cleared first so that every failure returns no ports.
        ports.clear();
        // Names come from this folder's own listing; anything else is refused.
        static const QRegularExpression valid(QStringLiteral("^(usb\\d+|\\d+-\\d+(\\.\\d+)*)$"));
        // The name must also be a folder that exists under the USB folder.
        if (!valid.match(hubName).hasMatch() || !QFileInfo(devicePath(hubName, QString())).isDir())
            return false;
        bool ok = false;
        // An unreadable or non-numeric maxchild fails the call; 0 gives true with no ports.
        const int count = readLine(devicePath(hubName, QStringLiteral("maxchild"))).toInt(&ok);
        if (!ok)
            return false;
        // Ports are numbered from 1, at most 255. Every port gets an entry, and an empty port
        // keeps the WMI_USB_PORT defaults apart from its index.
        for (int p = 1; p <= std::min(count, 255); ++p) {
            WMI_USB_PORT port;
            port.ConnectionIndex = quint32(p);
            const QString child = childName(hubName, p);
            if (QFileInfo(devicePath(child, QString())).isDir()) {
                port.ConnectionStatus = USB_DeviceConnected;
                const QString serialPath = devicePath(child, QStringLiteral("serial"));
                // HasSerialNumber follows the file's existence, so a present but empty serial
                // still counts.
                port.HasSerialNumber = QFileInfo::exists(serialPath);
                port.SerialNumber = readLine(serialPath);
                port.idVendor = WmiHexWord(readLine(devicePath(child, QStringLiteral("idVendor"))));
                port.idProduct = WmiHexWord(readLine(devicePath(child, QStringLiteral("idProduct"))));
                port.bcdDevice = WmiHexWord(readLine(devicePath(child, QStringLiteral("bcdDevice"))));
                // Class "09" marks a hub; its HubName lets the caller list its ports with a
                // further UsbHubPorts call.
                port.DeviceIsHub = readLine(devicePath(child, QStringLiteral("bDeviceClass"))) == QLatin1String("09");
                if (port.DeviceIsHub)
                    port.HubName = child;
            }
            ports.push_back(port);
        }
        return true;
    }

private:
    QString devicePath(const QString &device, const QString &file) const
    {
        // An empty file name gives the device's folder itself.
        return file.isEmpty() ? m_Paths.UsbFolder + '/' + device : m_Paths.UsbFolder + '/' + device + '/' + file;
    }

    // Root hubs drop "usb" and start a bus address; other hubs append a port: "usb1" with port 2
    // gives "1-2", and "1-1" with port 4 gives "1-1.4".
    static QString childName(const QString &hub, int port)
    {
        if (hub.startsWith(QLatin1String("usb")))
            return hub.mid(3) + '-' + QString::number(port);
        return hub + '.' + QString::number(port);
    }

    std::vector<WMI_VALUE> dmi(const QString &file) const
    {
        const QString value = readLine(m_Paths.DmiFolder + '/' + file);
        // A missing or blank DMI file gives no instance rather than an empty one.
        return value.isEmpty() ? std::vector<WMI_VALUE>() : std::vector<WMI_VALUE>{text(value)};
    }

    QString systemType() const
    {
        // The const_cast only reaches ProcessorArchitecture, which reads m_Paths; architectures
        // without text here give no SystemType instance.
        switch (const_cast<LinuxWmiBackend *>(this)->ProcessorArchitecture()) {
        case 0:
            return QStringLiteral("X86-based PC");
        case 9:
            return QStringLiteral("x64-based PC");
        case 12:
            return QStringLiteral("ARM64-based PC");
        default:
            return QString();
        }
    }

    std::vector<WMI_VALUE> processor(const QString &property) const
    {
        // cpuinfo is reread for each property; an unreadable or empty file gives no instance.
        const QMap<QString, QString> cpu = firstProcessor(m_Paths.CpuInfo);
        if (cpu.isEmpty())
            return {};
        if (property == QLatin1String("Manufacturer")) {
            const QString vendor = cpu.value(QStringLiteral("vendor_id"));
            return vendor.isEmpty() ? std::vector<WMI_VALUE>() : std::vector<WMI_VALUE>{text(vendor)};
        }
        if (property == QLatin1String("CurrentClockSpeed")) {
            bool ok = false;
            const double mhz = cpu.value(QStringLiteral("cpu MHz")).toDouble(&ok);
            if (!ok || mhz <= 0)
                return {};
            WMI_VALUE v;
            v.Type = CIM_UINT32;
            // Rounded to whole MHz, so "2399.998" gives 2400; text that does not parse or a
            // non-positive value gives no instance above.
            v.Number = quint32(std::lround(mhz));
            return {v};
        }
        if (property == QLatin1String("Name")) {
            const QString name = cpu.value(QStringLiteral("model name"));
            return name.isEmpty() ? std::vector<WMI_VALUE>() : std::vector<WMI_VALUE>{text(name)};
        }
        if (property == QLatin1String("Description")) {
            // As Windows words it: "<architecture> Family f Model m Stepping s".
            if (!cpu.contains(QStringLiteral("cpu family")))
                return {text(m_Paths.Machine)};
            // Without a "cpu family" field, the machine name alone was returned above. Any machine
            // other than x86_64 is named x86; example: x86_64 with family 6, model 158, stepping
            // 10 gives "Intel64 Family 6 Model 158 Stepping 10".
            const QString arch = m_Paths.Machine == QLatin1String("x86_64") ? QStringLiteral("Intel64")
                                                                            : QStringLiteral("x86");
            return {text(QStringLiteral("%1 Family %2 Model %3 Stepping %4")
                             .arg(arch, cpu.value(QStringLiteral("cpu family")), cpu.value(QStringLiteral("model")),
                                  cpu.value(QStringLiteral("stepping"))))};
        }
        return {};
    }

    // Every field is filled by the constructor, except KernelRelease and Machine when uname
    // failed.
    WmiLinuxPaths m_Paths;
};

} // namespace

// Fields left empty in paths take the constructor's defaults.
std::unique_ptr<WmiBackend> WmiCreateLinuxBackend(const WmiLinuxPaths &paths)
{
    return std::make_unique<LinuxWmiBackend>(paths);
}
