#pragma once
// One Ethernet router as the setup wizard sees it: identity, log-in, the
// router's INFO properties, file transfer and the CLI commands the wizard
// configures it with. CDeviceImpl runs each operation as one MDAP action on
// the endpoint of the finder that found the router (devicefinder.h).
//
// Failures are CDeviceException (deviceexception.h). Every action of one
// object runs under its own lock; copies of one router share the endpoint,
// whose transaction lock runs their actions one after the other. Once the
// finder is gone every action fails with 204.
//
// Values put into CLI lines are checked before anything is sent (205):
// addresses and masks must be dotted, names must hold no blank, a new
// password no double quote or control character.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "setupwiz/hostnet/adapterinfo.h"
#include "setupwiz/util/byte_stream.h"

namespace setupwiz {

class CAntAction;
class CDeviceFinderImpl;
struct CDeviceFinderLink;

class CDevice
{
public:
    virtual ~CDevice() = default;
    virtual std::unique_ptr<CDevice> Clone() const = 0;
    virtual void UploadUserIni(const std::string &text) = 0;
    virtual std::string DownloadUserIni() = 0;
    virtual void UploadFile(const std::string &name, const std::string &text) = 0;
    virtual void UploadBinaryFile(const std::string &name, const CByteStream &data, bool base64) = 0;
    virtual void DownloadBinaryFile(const std::string &name, CByteStream &data) = 0;
    virtual std::string DownloadFile(const std::string &name) = 0;
    virtual void SystemReboot() = 0;
    virtual void IpApAdd(const std::string &address, const std::string &mask) = 0;
    virtual void IpApDelete(const std::string &address) = 0;
    virtual void RefreshInfo() = 0;
    virtual void SystemReset() = 0;
    virtual void SetMainIpAddress(const std::string &address, const std::string &mask) = 0;
    virtual void EnvSet(const std::string &name, const std::string &value) = 0;
    virtual void EnableDhcpServer(bool on) = 0;
    virtual void DhcpServerPoolConfig(const std::string &name, const std::string &start, const std::string &end,
                                      const std::string &mask) = 0;
    virtual void DhcpServerLeaseFlush(const std::string &pool) = 0;
    virtual void LanguageRemoveAll() = 0;
    virtual void SystemSetPassword(const std::string &oldPassword, const std::string &newPassword) = 0;
    virtual void ConfigSave() = 0;
    virtual void ConfigLoad(bool loadAddress, bool persistent) = 0;
    virtual std::string GetUserId() const = 0;
    virtual std::string GetPassword() const = 0;
    virtual bool IsAuthenticated() = 0;
    virtual void Login(const std::string &user, const std::string &password) = 0;
    virtual std::string GetId() const = 0;
    virtual std::string GetName() const = 0;
    virtual std::string GetTpVersion() const = 0;
    virtual std::string GetMacAddress() = 0;
    virtual std::string GetMainIpAddress() = 0;
    virtual std::string GetMainIpMask() = 0;
    virtual std::vector<std::string> GetIpList() = 0;
    virtual std::vector<std::string> GetIpMaskList() = 0;
    virtual std::string GetDhcpStatus() = 0;
    virtual std::string GetDhcpConfig() = 0;
    virtual std::string GetCompanyName() = 0;
    virtual std::string GetProductName() = 0;
    virtual std::string GetProductFriendlyName() = 0;
    virtual std::string GetProductNumber() = 0;
    virtual std::string GetBoardSerialNumber() = 0;
    virtual std::string GetBuild() = 0;
    virtual std::string GetPrl() = 0;
    virtual std::string GetBoardName() = 0;
    virtual std::string GetCompanyId() = 0;
    virtual std::string GetCopyright() = 0;
    virtual std::string GetUdn() = 0;
    virtual std::string GetHostSetup() = 0;
    virtual std::string GetConfRegion() = 0;
    virtual std::string GetConfProvider() = 0;
    virtual std::string GetConfService() = 0;
    virtual std::string GetConfDescription() = 0;
    virtual std::string GetConfDate() = 0;
    // A copy of the adapter the router was found on; none once the finder
    // is gone.
    virtual std::optional<CAdapterInfo> GetHostAdapter() const = 0;
};

class CDeviceImpl : public CDevice
{
public:
    // Throws CDeviceException 205 without a finder.
    CDeviceImpl(CDeviceFinderImpl *finder, const std::string &antId, const std::string &antName,
                const std::string &tpVersion, unsigned char mdapVersion);
    CDeviceImpl(const CDeviceImpl &other);
    CDeviceImpl &operator=(const CDeviceImpl &) = delete;
    ~CDeviceImpl() override;

    std::unique_ptr<CDevice> Clone() const override;
    void UploadUserIni(const std::string &text) override;
    std::string DownloadUserIni() override;
    void UploadFile(const std::string &name, const std::string &text) override;
    void UploadBinaryFile(const std::string &name, const CByteStream &data, bool base64) override;
    void DownloadBinaryFile(const std::string &name, CByteStream &data) override;
    std::string DownloadFile(const std::string &name) override;
    void SystemReboot() override;
    void IpApAdd(const std::string &address, const std::string &mask) override;
    void IpApDelete(const std::string &address) override;
    void RefreshInfo() override;
    void SystemReset() override;
    void SetMainIpAddress(const std::string &address, const std::string &mask) override;
    void EnvSet(const std::string &name, const std::string &value) override;
    void EnableDhcpServer(bool on) override;
    void DhcpServerPoolConfig(const std::string &name, const std::string &start, const std::string &end,
                              const std::string &mask) override;
    void DhcpServerLeaseFlush(const std::string &pool) override;
    void LanguageRemoveAll() override;
    void SystemSetPassword(const std::string &oldPassword, const std::string &newPassword) override;
    void ConfigSave() override;
    void ConfigLoad(bool loadAddress, bool persistent) override;
    std::string GetUserId() const override { return m_userId; }
    std::string GetPassword() const override { return m_password; }
    bool IsAuthenticated() override;
    void Login(const std::string &user, const std::string &password) override;
    std::string GetId() const override { return m_antId; }
    std::string GetName() const override { return m_antName; }
    std::string GetTpVersion() const override { return m_tpVersion; }
    std::string GetMacAddress() override;
    std::string GetMainIpAddress() override;
    std::string GetMainIpMask() override;
    std::vector<std::string> GetIpList() override;
    std::vector<std::string> GetIpMaskList() override;
    std::string GetDhcpStatus() override;
    std::string GetDhcpConfig() override;
    std::string GetCompanyName() override;
    std::string GetProductName() override;
    std::string GetProductFriendlyName() override;
    std::string GetProductNumber() override;
    std::string GetBoardSerialNumber() override;
    std::string GetBuild() override;
    std::string GetPrl() override;
    std::string GetBoardName() override;
    std::string GetCompanyId() override;
    std::string GetCopyright() override;
    std::string GetUdn() override;
    std::string GetHostSetup() override;
    std::string GetConfRegion() override;
    std::string GetConfProvider() override;
    std::string GetConfService() override;
    std::string GetConfDescription() override;
    std::string GetConfDate() override;
    std::optional<CAdapterInfo> GetHostAdapter() const override;

    // Runs one action (target, credentials set here) and returns the reply
    // body. Throws CDeviceException.
    std::string ExecAction(CAntAction &action);
    // An EXEC-CLI action; returns the command's output.
    std::string ExecCli(const std::string &command);
    void ReadInfo(bool force);

    unsigned char GetMdapVersion() const { return m_mdapVersion; }

    // The INFO property of a key: the text after "KEY:" on the line that
    // begins with it, "" when no line does.
    static std::string InfoValue(const std::string &body, const std::string &key);

    // Used by the finder, under its device lock.
    void SetName(const std::string &name) { m_antName = name; }
    int m_missed = 0;
    bool m_alive = true;
    int m_diedLimit = 2;

private:
    enum Property {
        Company, ProductName, FriendlyName, ProductNumber, Serial, Build, Prl, BoardName, CompanyId, Copyright,
        Udn, HostSetup, ConfRegion, ConfProvider, ConfService, ConfDescription, ConfDate, DhcpStatus, DhcpConfig,
        PropertyCount
    };
    std::string Info(Property property);
    // An empty reply is success; anything else fails with 207.
    void RunCli(const std::string &command);

    std::shared_ptr<CDeviceFinderLink> m_link;
    std::string m_antId;
    std::string m_antName;
    std::string m_tpVersion;
    unsigned char m_mdapVersion;
    std::string m_userId;
    std::string m_password;
    std::string m_macAddress;
    std::string m_ipMain;
    std::string m_ipMaskMain;
    std::string m_ipListText;
    std::string m_ipMaskListText;
    std::vector<std::string> m_ipList;
    std::vector<std::string> m_ipMaskList;
    std::string m_properties[PropertyCount];
    bool m_infoRead = false;
    bool m_infoFailed = false;
    bool m_authenticated = false;
    bool m_authenticationKnown = false;
    mutable std::recursive_mutex m_lock;
};

} // namespace setupwiz
