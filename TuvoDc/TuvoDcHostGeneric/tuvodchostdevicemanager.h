#pragma once
// Decides which discovered devices the collector supports and which
// device-type plug-in module serves them, and hangs one device-type plug
// proxy per type below the root "Dc", to which every found device is passed
// by its own identity. USB modems are keyed by product ID (decimal), routers
// by device name.
#include <QMap>
#include <QStringList>
#include <map>
#include <memory>

class CTuvoDcDataElement;
class CTuvoDcDeviceTypePlugProxy;

struct CTuvoDcHostDeviceInfo {
    QStringList AcceptedVersions;
    QString sPackageLibraryName;
    QString sDeviceId;
};

class CTuvoDcHostDeviceManager
{
public:
    // The owner is the host plug; the root "Dc" is found through its parents.
    explicit CTuvoDcHostDeviceManager(CTuvoDcDataElement &rOwner);
    ~CTuvoDcHostDeviceManager();
    CTuvoDcHostDeviceManager(const CTuvoDcHostDeviceManager &) = delete;
    CTuvoDcHostDeviceManager &operator=(const CTuvoDcHostDeviceManager &) = delete;

    // Whether the device is supported; its model ID into rsDeviceId (empty on entry).
    bool GetDeviceId(const QString &rsRootDeviceName, const QString &rsVersion, QString &rsDeviceId);
    bool IsDeviceSupported(const QString &rsRootDeviceName, const QString &rsVersion) const;
    void AddDevice(const QString &rsDeviceId, const QString &rsRootDeviceName);
    void RequestDevice(const QString &rsDeviceId, const QString &rsRootDeviceName);

    const QMap<QString, CTuvoDcHostDeviceInfo> &DeviceInfo() const { return m_DeviceInfo; }
    // The proxy hung for a table key ("16481", "Kestrel 240"); null when none.
    CTuvoDcDeviceTypePlugProxy *Proxy(const QString &rsKey) const;
    int ProxyCount() const { return int(m_Proxies.size()); }

private:
    static bool IsRouterName(const QString &rsName);

    QMap<QString, CTuvoDcHostDeviceInfo> m_DeviceInfo;
    std::map<QString, std::unique_ptr<CTuvoDcDeviceTypePlugProxy>> m_Proxies;
    CTuvoDcDataElement &m_rOwner;
};
