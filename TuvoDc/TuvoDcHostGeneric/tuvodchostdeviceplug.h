#pragma once
// The host collector's plug "HostDevice": everything the collector knows
// about the PC (operating system, locale, time, hardware, USB topology,
// network interfaces, proxy settings, network probes, self-test definition),
// and the device manager that hangs the found modems' and routers' plug-ins
// below the root "Dc". The module hands it out through getDcPlugInstance.
#include <memory>

#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostaaa.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostdevicemanager.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostlan.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostusb.h"
#include "TuvoDc/TuvoDcHostWintel/tuvodccommandgetsysteminformation.h"
#include "TuvoDc/TuvoDcHostWintel/tuvodchostprobes.h"
#include "lib/netcfg/ipconfig.h"

class CTuvoDcHostDeviceDataElementProvider : public CTuvoDcDataElementProvider
{
public:
    explicit CTuvoDcHostDeviceDataElementProvider(CTuvoDcHostDeviceManager &rDeviceManager);
    ~CTuvoDcHostDeviceDataElementProvider() override;

    CIpHostInfo &HostInfo() { return m_HostInfo; }

private:
    CIpConfig m_IpConfig;
    CIpHostInfo m_HostInfo;
    CTuvoDcCommandGetOSInfo m_OSInfo;
    CTuvoDcCommandGetLocale m_Locale;
    CTuvoDcCommandGetSystemInformation m_SystemInformation;
    CTuvoDcCommandGetCurrentTime m_CurrentTime;
    CTuvoDcHostBoundParameters m_Parameters;
    CTuvoDcHostUSBDevicePackage m_USBDevice;
    CTuvoDcHostLANDevicePackage m_LANDevice;
    CTuvoDcHostAAAPackage m_AAA;
    CTuvoDcHostLayer3ForwardingPackage m_Layer3Forwarding;
    CTuvoDcHostInternetConfigPackage m_InternetConfig;
    CTuvoDcHostLayer3InterfaceDevicePackage m_Layer3InterfaceDevice;
};

class CTuvoDcHostDeviceDataTreeBuilder : public CTuvoDcDataTreeBuilder
{
    Q_OBJECT
public:
    CTuvoDcHostDeviceDataTreeBuilder(CTuvoDcDataPackage &rPackage, CTuvoDcDataElementProvider &rProvider);
    ~CTuvoDcHostDeviceDataTreeBuilder() override;

    // Whether the system offers the USB topology: Windows 98, ME, 2000 and later.
    static bool IsUSBTopologyOffered();

private:
    CTuvoDcDataNode m_OSInfo;
    CTuvoDcDataNode m_SystemInfo;
};

class CTuvoDcHostDevicePlug : public CTuvoDcDataPackagePlug
{
public:
    CTuvoDcHostDevicePlug();
    ~CTuvoDcHostDevicePlug() override;

    CTuvoDcHostDeviceManager &DeviceManager() { return *m_pDeviceManager; }
    CTuvoDcHostDeviceDataElementProvider &Provider() { return *m_pProvider; }

private:
    std::unique_ptr<CTuvoDcHostDeviceManager> m_pDeviceManager;
    std::unique_ptr<CTuvoDcHostDeviceDataElementProvider> m_pProvider;
    std::unique_ptr<CTuvoDcHostDeviceDataTreeBuilder> m_pTreeBuilder;
};
