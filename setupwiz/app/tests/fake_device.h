/*
 * Provides an in-memory CDevice for tests. Every command method does nothing, and most getters
 * return an empty string or list, while the getters the dialogs and pages read take their values
 * from the public info map and the tpVersion and adapter fields that a test sets directly. Clone
 * copies the whole object, so a copy carries the values the test set. Subclasses override single
 * getters or commands to add behavior, as PasswordDevice and DetailedDevice do.
 */
#pragma once
// A router in memory for the application's tests: INFO values and the host
// adapter are set by the test; commands do nothing.
#include <map>

#include "setupwiz/device/device.h"

namespace wizapp_test {

using namespace setupwiz;

class FakeDevice : public CDevice
{
public:
    // The id is fixed at construction and returned by GetId.
    explicit FakeDevice(const std::string &id = "CPF") : m_id(id) {}
    std::unique_ptr<CDevice> Clone() const override { return std::make_unique<FakeDevice>(*this); }
    void UploadUserIni(const std::string &) override {}
    std::string DownloadUserIni() override { return std::string(); }
    void UploadFile(const std::string &, const std::string &) override {}
    void UploadBinaryFile(const std::string &, const CByteStream &, bool) override {}
    void DownloadBinaryFile(const std::string &, CByteStream &) override {}
    std::string DownloadFile(const std::string &) override { return std::string(); }
    void SystemReboot() override {}
    void IpApAdd(const std::string &, const std::string &) override {}
    void IpApDelete(const std::string &) override {}
    void RefreshInfo() override {}
    void SystemReset() override {}
    void SetMainIpAddress(const std::string &, const std::string &) override {}
    void EnvSet(const std::string &, const std::string &) override {}
    void EnableDhcpServer(bool) override {}
    void DhcpServerPoolConfig(const std::string &, const std::string &, const std::string &,
                              const std::string &) override {}
    void DhcpServerLeaseFlush(const std::string &) override {}
    void LanguageRemoveAll() override {}
    void SystemSetPassword(const std::string &, const std::string &) override {}
    void ConfigSave() override {}
    void ConfigLoad(bool, bool) override {}
    std::string GetUserId() const override { return std::string(); }
    std::string GetPassword() const override { return std::string(); }
    // Reports itself as authenticated in every case, and Login ignores its arguments.
    bool IsAuthenticated() override { return true; }
    void Login(const std::string &, const std::string &) override {}
    std::string GetId() const override { return m_id; }
    std::string GetName() const override { return "Kestrel 240"; }
    std::string GetTpVersion() const override { return tpVersion; }
    std::string GetMacAddress() override { return std::string(); }
    // operator[] inserts an empty value for a missing key, so a getter whose key a test erased
    // returns "".
    std::string GetMainIpAddress() override { return info["IP_MAIN"]; }
    std::string GetMainIpMask() override { return info["IPMASK_MAIN"]; }
    std::vector<std::string> GetIpList() override { return {}; }
    std::vector<std::string> GetIpMaskList() override { return {}; }
    std::string GetDhcpStatus() override { return info["DHCP_STATUS"]; }
    std::string GetDhcpConfig() override { return info["DHCP_CONFIG"]; }
    std::string GetCompanyName() override { return std::string(); }
    std::string GetProductName() override { return std::string(); }
    std::string GetProductFriendlyName() override { return std::string(); }
    std::string GetProductNumber() override { return std::string(); }
    std::string GetBoardSerialNumber() override { return info["_BOARD_SERIAL_NBR"]; }
    std::string GetBuild() override { return std::string(); }
    std::string GetPrl() override { return std::string(); }
    std::string GetBoardName() override { return std::string(); }
    std::string GetCompanyId() override { return std::string(); }
    std::string GetCopyright() override { return std::string(); }
    std::string GetUdn() override { return std::string(); }
    std::string GetHostSetup() override { return info["HOST_SETUP"]; }
    std::string GetConfRegion() override { return std::string(); }
    std::string GetConfProvider() override { return std::string(); }
    std::string GetConfService() override { return std::string(); }
    std::string GetConfDescription() override { return std::string(); }
    std::string GetConfDate() override { return info["CONF_DATE"]; }
    // Returns an empty optional until a test assigns adapter.
    std::optional<CAdapterInfo> GetHostAdapter() const override { return adapter; }

    // The defaults supply the main address and mask, the DHCP values and serial SN42, which the
    // details text expects.
    std::map<std::string, std::string> info = {{"IP_MAIN", "192.0.2.2"}, {"IPMASK_MAIN", "255.255.255.0"},
                                               {"DHCP_STATUS", "3"}, {"DHCP_CONFIG", "1"},
                                               {"_BOARD_SERIAL_NBR", "SN42"}};
    // This appears as "TP Version" in the details text; the page tests set it to 1.2.0.
    std::string tpVersion = "4.2.7.1";
    std::optional<CAdapterInfo> adapter;

private:
    std::string m_id;
};

// A PC adapter with a static address, one gateway and one DNS server.
inline CAdapterInfo StaticAdapter(const char *address = "192.0.2.1/24")
{
    CAdapterInfo adapter(2, "eth0", "Ethernet", CMacAddress());
    adapter.AddAddress(CIpAddress(address));
    adapter.AddGateway(CIpAddress("192.0.2.2"));
    adapter.AddDnsServer(CIpAddress("192.0.2.2"));
    return adapter;
}

} // namespace wizapp_test
