#pragma once
// The notify object of the PPP over Ethernet protocol: it keeps one virtual
// WAN adapter ("NX_ETHLINKD") for each network adapter that the protocol is
// bound to, records the pairing and the adapter's settings under the
// protocol's parameter key, and shows the settings on two property pages.
//
// Registry, under the protocol's parameter key:
//   Adapters\<adapter bind name>: DriverDesc, EventLogging, LimitTCPMSS,
//     LinkSpeed, OverrideMTU, UpperBindings ("\Device\" + virtual adapter's
//     bind name)
// and WanEndPoints under the virtual adapter's own parameter key.
#include "platform/netcfg/netcfg.h"
#include "pppoe/notify/tapi_device_config.h"

#include <QPointer>

#include <atomic>
#include <mutex>
#include <string>

class CGeneralPage;
class CAdvancedPage;

// The class of the notify object, named by the protocol's installation file.
inline constexpr CLSID CLSID_CEthlinkdNotify = {0x6A3E5C1D, 0x8B27, 0x4F0E, {0x9D, 0x4A, 0x2C, 0x71, 0xB5, 0xE0, 0xA9, 0xF3}};

constexpr char kVirtualAdapterId[] = "NX_ETHLINKD";
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ethlinkd";

class CEthlinkdNotify : public INetCfgComponentControl,
                        public INetCfgComponentSetup,
                        public INetCfgComponentPropertyUi,
                        public INetCfgComponentNotifyBinding
{
public:
    CEthlinkdNotify();
    CEthlinkdNotify(const CEthlinkdNotify &) = delete;
    CEthlinkdNotify &operator=(const CEthlinkdNotify &) = delete;

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // INetCfgComponentControl
    HRESULT Initialize(INetCfgComponent *component, INetCfg *netCfg, BOOL installing) override;
    HRESULT ApplyRegistryChanges() override;
    HRESULT ApplyPnpChanges(INetCfgPnpReconfigCallback *callback) override;
    HRESULT CancelChanges() override;

    // Own operations. Results are HRESULTs; Find* give S_FALSE for "none".
    virtual HRESULT AddVirtualAdapter(INetCfgComponent *adapter);
    virtual HRESULT RemoveVirtualAdapter(INetCfgComponent *adapter);
    virtual HRESULT FindVirtualAdapter(LPCSTR adapterBindName, INetCfgComponent **virtualAdapter);
    virtual HRESULT FindNetComponent(LPCSTR bindName, INetCfgComponent **component);
    // Writes the adapter's entry with the values of block.
    virtual HRESULT WriteAdapterKey(LPCSTR adapterBindName, LPCSTR displayName,
                                    INetCfgComponent *virtualAdapter, const TapiDeviceConfig &block);
    virtual HRESULT DeleteAdapterKey(LPCSTR adapterBindName);
    virtual HRESULT LoadConfiguration(const GUID &adapterGuid);
    virtual HRESULT SaveConfiguration(const GUID &adapterGuid);

    // INetCfgComponentSetup
    HRESULT Install(DWORD setupFlags) override;
    HRESULT Upgrade(DWORD setupFlags, DWORD upgradeFromBuild) override;
    HRESULT ReadAnswerFile(LPCSTR answerFile, LPCSTR answerSections) override;
    HRESULT Removing() override;

    // INetCfgComponentPropertyUi
    HRESULT QueryPropertyUi(IUnknown *context) override;
    HRESULT SetContext(IUnknown *context) override;
    HRESULT MergePropPages(DWORD *defaultPages, BYTE **pages, UINT *pageCount, HWND parent,
                           LPCSTR *startPage) override;
    HRESULT ValidateProperties(HWND sheet) override;
    HRESULT ApplyProperties() override;
    HRESULT CancelProperties() override;

    // INetCfgComponentNotifyBinding
    HRESULT QueryBindingPath(DWORD changeFlags, INetCfgBindingPath *path) override;
    HRESULT NotifyBindingPath(DWORD changeFlags, INetCfgBindingPath *path) override;

    // The values the pages show and edit.
    const CAdapterSettings &settings() const { return m_settings; }

protected:
    virtual ~CEthlinkdNotify();

private:
    HRESULT openAdaptersKey(REGSAM access, bool create, HKEY *key);
    HRESULT netClassSetup(INetCfgClassSetup **setup);
    // The adapter's bind name, the class installer, and its virtual adapter:
    // S_OK when it has one, S_FALSE when not.
    HRESULT virtualAdapterOf(INetCfgComponent *adapter, std::string *bindName, INetCfgClassSetup **setup,
                             INetCfgComponent **virtualAdapter);

    std::mutex m_cs;
    std::atomic<ULONG> m_refs{1};
    CAdapterSettings m_settings;
    INetCfg *m_netCfg = nullptr;
    INetCfgComponent *m_component = nullptr;
    IUnknown *m_context = nullptr;
    GUID m_adapterGuid = GUID_NULL;
    QPointer<CGeneralPage> m_generalPage;
    QPointer<CAdvancedPage> m_advancedPage;
};

// Objects and server locks alive in this module (for DllCanUnloadNow).
extern std::atomic<long> g_moduleObjects;
extern std::atomic<long> g_moduleLocks;
