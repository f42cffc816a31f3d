#pragma once
// The device-type plug "KR240" of the module tuvodckrETH: it finds the
// Kestrel 2xx and 3xx routers on the LAN and hangs one gateway package per
// router below itself ("Dc.KR240.<ANT-ID>"). A router the host collector asks
// for makes the finder search every second until every router asked for was
// found (or refused by its name); then it searches every five seconds.
//
// When the diagnostic tool's repositories are there (the interface object
// from tuvosystray), a change of the GUI's state of a router refreshes it
// (every router when it is the active one), and a description-changed flag
// "1" refreshes the router whose description changed.
#include <QHash>
#include <QSet>
#include <memory>

#include "TuvoDc/TuvoDcFramework/tuvodcdevicetypeplug.h"
#include "TuvoDc/TuvoDcIGDSupport/tuvodcigdgateway.h"
#include "TuvoDc/TuvoDcKR240Support/tuvodckr240device.h"

class CKestrelDev;
class CKestrelDevFinderEx;
class CTuvoNguiDataElement;
class CTuvoNguiItfc;

// Where the plug finds the interface object; tuvosystray's getSystrayNguiItfc
// unless a test set another source.
using TuvoDcKR240NguiItfcSource = CTuvoNguiItfc *(*)();
void SetKR240NguiItfcSource(TuvoDcKR240NguiItfcSource pSource);

class CTuvoDcKR240DeviceFinder : public QObject
{
    Q_OBJECT
public:
    CTuvoDcKR240DeviceFinder();
    ~CTuvoDcKR240DeviceFinder() override;

    // Searches every second; nothing when already searching.
    void Start();
    void Stop();
    // Searches on at the new interval (only while searching).
    void Restart(int iIntervalMs);
    bool IsActive() const { return m_bActive; }
    int GetInterval() const { return m_iInterval; }
    CKestrelDevFinderEx &GetKestrelDeviceFinder() { return *m_pKestrelDeviceFinder; }
    // The device made for a router; null when none was found.
    CTuvoDcKR240Device *GetDevice(const QString &rsID) const;

signals:
    void KR240DeviceFound(CTuvoDcKR240Device &rDevice);
    // A router of another family: it gets no package.
    void KR240DeviceRefused(const QString &rsID);

public slots:
    void DeviceFound(const CKestrelDev &rDevice);

private:
    CKestrelDevFinderEx *m_pKestrelDeviceFinder;
    std::map<QString, std::unique_ptr<CTuvoDcKR240Device>> m_Devices;
    bool m_bActive = false;
    int m_iInterval = 0;
};

class CTuvoDcKR240DataTreeBuilder : public CTuvoDcDataTreeBuilder
{
    Q_OBJECT
public:
    CTuvoDcKR240DataTreeBuilder(CTuvoDcDeviceTypePlug &rPlug, CTuvoDcIGDDeviceFactory &rFactory);
    ~CTuvoDcKR240DataTreeBuilder() override;

    void RequestDevice(const QString &rsDeviceID);
    CTuvoDcKR240DeviceFinder &GetFinder() { return *m_pFinder; }
    QSet<QString> GetRequested() const { return m_Requested; }
    // Requests not yet found, over every plug of the module.
    static int GetPendingCount();

public slots:
    void KR240DeviceFound(CTuvoDcKR240Device &rDevice);
    void KR240DeviceRefused(const QString &rsID);
    void DeviceUpdate();

private:
    void Found(const QString &rsID);
    void Watch(CTuvoNguiItfc &rNgui, const QString &rsName);
    void Refresh(const QString &rsElementID);

    std::unique_ptr<CTuvoDcKR240DeviceFinder> m_pFinder;
    QSet<QString> m_Requested;
    CTuvoDcIGDDeviceFactory &m_rFactory;
    CTuvoDcDeviceTypePlug &m_rPlug;
    QList<CTuvoNguiDataElement *> m_Watched;  // one reference each, given back with the builder
};

class CTuvoDcKR240Plug : public CTuvoDcDeviceTypePlug
{
public:
    CTuvoDcKR240Plug();
    ~CTuvoDcKR240Plug() override;
    void RequestDevice(const QString &rsDeviceID) override;
    CTuvoDcKR240DataTreeBuilder &GetBuilder() { return *m_pBuilder; }

private:
    CTuvoDcIGDDeviceFactory m_Factory;
    std::unique_ptr<CTuvoDcKR240DataTreeBuilder> m_pBuilder;
};
