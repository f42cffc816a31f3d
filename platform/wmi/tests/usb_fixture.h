#pragma once
// Builds a USB device folder as sysfs lays it out (/sys/bus/usb/devices):
// root hubs "usbN", devices "N-p" and "N-p.q", each with its descriptor files
// in hexadecimal, as tests of the USB topology need.
#include <QDir>
#include <QFile>
#include <QString>
#include <vector>

namespace wmi_test {

struct UsbNode {
    QString name;          // "usb1", "1-2", "1-2.3"
    QString idVendor;      // hex, as sysfs writes it ("06b9")
    QString idProduct;
    QString bcdDevice;
    QString serial;        // written only when hasSerial
    bool hasSerial = true;
    int maxchild = 0;      // hubs: number of ports
    QString product;       // root hubs: the controller's text
};

inline bool writeFile(const QString &path, const QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write((text + '\n').toUtf8()) > 0;
}

inline bool writeUsbFixture(const QString &folder, const std::vector<UsbNode> &nodes)
{
    for (const UsbNode &n : nodes) {
        const QString dir = folder + '/' + n.name;
        if (!QDir().mkpath(dir))
            return false;
        const bool hub = n.maxchild > 0 || n.name.startsWith("usb");
        bool ok = writeFile(dir + "/idVendor", n.idVendor.isEmpty() ? "1d6b" : n.idVendor)
                  && writeFile(dir + "/idProduct", n.idProduct.isEmpty() ? "0002" : n.idProduct)
                  && writeFile(dir + "/bcdDevice", n.bcdDevice.isEmpty() ? "0601" : n.bcdDevice)
                  && writeFile(dir + "/bDeviceClass", hub ? "09" : "00")
                  && writeFile(dir + "/maxchild", QString::number(n.maxchild));
        if (n.hasSerial)
            ok = ok && writeFile(dir + "/serial", n.serial);
        if (!n.product.isEmpty())
            ok = ok && writeFile(dir + "/product", n.product);
        // An interface folder beside each device, as sysfs has them.
        ok = ok && QDir().mkpath(folder + '/' + (n.name.startsWith("usb") ? n.name.mid(3) + "-0" : n.name) + ":1.0");
        if (!ok)
            return false;
    }
    return true;
}

// Two controllers; the first with an external hub that holds the modem
// (1721/16481/512) and a device without a serial; the second with a device
// of another maker and one that reports vendor 0.
inline std::vector<UsbNode> twoControllerFixture()
{
    return {
        {"usb1", "1d6b", "0002", "0601", "0000:00:14.0", true, 3, "xHCI Host Controller"},
        {"usb2", "1d6b", "0003", "0601", "0000:00:1d.0", true, 2, "EHCI Host Controller"},
        {"1-1", "05e3", "0608", "8537", "", false, 4, ""},
        {"1-1.2", "06b9", "4061", "0200", "KR1200042", true, 0, ""},
        {"1-1.4", "046d", "c077", "7200", "", false, 0, ""},
        {"1-3", "06b9", "a5a5", "0100", "OTHER01", true, 0, ""},
        {"2-1", "0781", "5581", "0100", "4C530001", true, 0, ""},
        {"2-2", "0000", "0000", "0000", "", false, 0, ""},
    };
}

} // namespace wmi_test
