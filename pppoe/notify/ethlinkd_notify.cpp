// The notify object: bindings, virtual adapters and the adapters' entries.
#include "pppoe/notify/ethlinkd_notify.h"
#include "pppoe/notify/property_pages.h"
#include "pppoe/notify/registry_values.h"
#include "pppoe/notify/tapi_lines.h"

#include <cstring>
#include <strings.h>

// Module-wide counts; each CEthlinkdNotify raises g_moduleObjects in its constructor and lowers it
// in its destructor.
std::atomic<long> g_moduleObjects{0};
std::atomic<long> g_moduleLocks{0};

using ethlinkd::KeyHolder;
using ethlinkd::readDword;
using ethlinkd::setDword;
using ethlinkd::setString;

namespace {

constexpr char kAdaptersKey[] = "Adapters";
constexpr char kDevicePrefix[] = "\\Device\\";
// FindVirtualAdapter reads UpperBindings into at most this many bytes; a longer value reads as no
// virtual adapter at all.
constexpr DWORD kUpperBindingsSize = 114; // bytes, with the terminating zero

// Keeps the Win32 code inside the HRESULT, so callers can compare against
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) to tell an absent key from a real failure.
HRESULT fromWin32(LONG rc)
{
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

// Takes ownership of a task-memory string.
std::string takeString(LPSTR text)
{
    // A null text gives an empty string.
    std::string result = text ? text : "";
    CoTaskMemFree(text);
    return result;
}

// The four settings of an adapter's entry, over what *settings holds.
LONG readEntryValues(HKEY entry, CAdapterSettings *settings)
{
    // Reads stop at the first failing value; the values not read keep what *settings held, so
    // callers seed it with defaults or an earlier state.
    LONG rc = readDword(entry, "EventLogging", &settings->block.eventLogging);
    if (rc == ERROR_SUCCESS)
        rc = readDword(entry, "LimitTCPMSS", &settings->block.limitTcpMss);
    if (rc == ERROR_SUCCESS)
        rc = readDword(entry, "LinkSpeed", &settings->block.linkSpeed);
    // Seeded from configuredMtu, so when OverrideMTU is never read both MTU fields end up with the
    // old configured value.
    DWORD mtu = settings->configuredMtu;
    if (rc == ERROR_SUCCESS)
        rc = readDword(entry, "OverrideMTU", &mtu);
    settings->configuredMtu = settings->block.mtu = mtu;
    return rc;
}

} // namespace

CEthlinkdNotify::CEthlinkdNotify()
{
    ++g_moduleObjects;
}

CEthlinkdNotify::~CEthlinkdNotify()
{
    // Pages still on a sheet point at this object's settings.
    delete m_generalPage.data();
    delete m_advancedPage.data();
    if (m_context)
        m_context->Release();
    if (m_component)
        m_component->Release();
    if (m_netCfg)
        m_netCfg->Release();
    --g_moduleObjects;
}

// IUnknown answers with the INetCfgComponentControl pointer, so every query for IUnknown yields
// the same address; each success adds one reference that the caller must release.
HRESULT CEthlinkdNotify::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_INetCfgComponentControl)
        *object = static_cast<INetCfgComponentControl *>(this);
    else if (iid == IID_INetCfgComponentSetup)
        *object = static_cast<INetCfgComponentSetup *>(this);
    else if (iid == IID_INetCfgComponentPropertyUi)
        *object = static_cast<INetCfgComponentPropertyUi *>(this);
    else if (iid == IID_INetCfgComponentNotifyBinding)
        *object = static_cast<INetCfgComponentNotifyBinding *>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CEthlinkdNotify::AddRef()
{
    return ++m_refs;
}

ULONG CEthlinkdNotify::Release()
{
    // The count is kept in a local, so nothing of the object is read after delete this.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// ---- INetCfgComponentControl

HRESULT CEthlinkdNotify::Initialize(INetCfgComponent *component, INetCfg *netCfg, BOOL)
{
    if (!component || !netCfg)
        return E_POINTER;
    // The new pointers gain their reference before the old ones are released, so calling
    // Initialize again with the same objects cannot drop them to zero in between.
    component->AddRef();
    netCfg->AddRef();
    if (m_component)
        m_component->Release();
    if (m_netCfg)
        m_netCfg->Release();
    m_component = component;
    m_netCfg = netCfg;
    return S_OK;
}

// Each change of this object is written when it is made, in the binding notifications and in
// ApplyProperties, so these have nothing pending to apply or cancel.
HRESULT CEthlinkdNotify::ApplyRegistryChanges() { return S_OK; }
HRESULT CEthlinkdNotify::ApplyPnpChanges(INetCfgPnpReconfigCallback *) { return S_OK; }
HRESULT CEthlinkdNotify::CancelChanges() { return S_OK; }

// ---- INetCfgComponentSetup

HRESULT CEthlinkdNotify::Install(DWORD) { return S_OK; }
HRESULT CEthlinkdNotify::Upgrade(DWORD, DWORD) { return S_OK; }
HRESULT CEthlinkdNotify::ReadAnswerFile(LPCSTR, LPCSTR) { return S_OK; }

// Deinstalls every virtual adapter, one per pass, then deletes the uninstall key; an uninstall key
// that is already gone still counts as success.
HRESULT CEthlinkdNotify::Removing()
{
    if (!m_netCfg)
        return NETCFG_E_NOT_INITIALIZED;
    ComPtr<INetCfgClass> netClass;
    HRESULT hr = m_netCfg->QueryNetCfgClass(&GUID_DEVCLASS_NET, IID_INetCfgClass, netClass.putVoid());
    if (FAILED(hr))
        return hr;
    ComPtr<INetCfgClassSetup> setup;
    hr = netClass.as(&setup);
    if (FAILED(hr))
        return hr;
    for (;;) {
        ComPtr<INetCfgComponent> virtualAdapter;
        hr = netClass->FindComponent(kVirtualAdapterId, virtualAdapter.put());
        if (FAILED(hr))
            return hr;
        // FindComponent's S_FALSE, or no component, means no virtual adapter is left and ends the
        // loop.
        if (hr != S_OK || !virtualAdapter)
            break;
        hr = setup->DeInstall(virtualAdapter.get(), nullptr, nullptr);
        if (FAILED(hr))
            return hr;
        // Apply commits each removal before the next search.
        hr = m_netCfg->Apply();
        if (FAILED(hr))
            return hr;
    }
    const LONG rc = RegDeleteTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    return rc == ERROR_FILE_NOT_FOUND ? S_OK : fromWin32(rc);
}

// ---- INetCfgComponentNotifyBinding

HRESULT CEthlinkdNotify::QueryBindingPath(DWORD, INetCfgBindingPath *)
{
    // Accepts every binding path.
    return S_OK;
}

HRESULT CEthlinkdNotify::NotifyBindingPath(DWORD changeFlags, INetCfgBindingPath *path)
{
    if (!path)
        return E_POINTER;
    ComPtr<IEnumNetCfgBindingInterface> interfaces;
    HRESULT hr = path->EnumBindingInterfaces(interfaces.put());
    if (FAILED(hr))
        return hr;
    ComPtr<INetCfgBindingInterface> first;
    hr = interfaces->Next(1, first.put(), nullptr);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK || !first)
        return S_OK; // an empty path: nothing below the protocol
    ComPtr<INetCfgComponent> adapter;
    hr = first->GetLowerComponent(adapter.put());
    if (FAILED(hr))
        return hr;
    // The first interface's lower component is the adapter the protocol binds to. Adding flags are
    // tested first, so a change carrying both an adding and a removing flag adds.
    if (changeFlags & (NCN_ADD | NCN_UPDATE | NCN_ENABLE))
        return AddVirtualAdapter(adapter.get());
    if (changeFlags & (NCN_REMOVE | NCN_DISABLE))
        return RemoveVirtualAdapter(adapter.get());
    return S_OK;
}

// ---- Virtual adapters

HRESULT CEthlinkdNotify::netClassSetup(INetCfgClassSetup **setup)
{
    if (!m_netCfg)
        return NETCFG_E_NOT_INITIALIZED;
    // Asks the net class directly for its INetCfgClassSetup; the caller owns the returned
    // reference.
    return m_netCfg->QueryNetCfgClass(&GUID_DEVCLASS_NET, IID_INetCfgClassSetup, reinterpret_cast<void **>(setup));
}

// Fills the adapter's bind name and the net class setup before looking for its virtual adapter, so
// callers have both even when the result is S_FALSE (no virtual adapter) and can install one.
HRESULT CEthlinkdNotify::virtualAdapterOf(INetCfgComponent *adapter, std::string *bindName,
                                          INetCfgClassSetup **setup, INetCfgComponent **virtualAdapter)
{
    if (!adapter)
        return E_POINTER;
    LPSTR bindText = nullptr;
    HRESULT hr = adapter->GetBindName(&bindText);
    if (FAILED(hr))
        return hr;
    *bindName = takeString(bindText);
    hr = netClassSetup(setup);
    if (FAILED(hr))
        return hr;
    return FindVirtualAdapter(bindName->c_str(), virtualAdapter);
}

HRESULT CEthlinkdNotify::AddVirtualAdapter(INetCfgComponent *adapter)
{
    std::string bindName;
    ComPtr<INetCfgClassSetup> setup;
    ComPtr<INetCfgComponent> virtualAdapter;
    HRESULT hr = virtualAdapterOf(adapter, &bindName, setup.put(), virtualAdapter.put());
    if (FAILED(hr))
        return hr;
    // S_FALSE covers every way the lookup can come up empty: no Adapters key, no entry, an
    // unusable UpperBindings, or a virtual adapter that is no longer installed. In each of these a
    // new adapter is installed and the entry is rewritten from the defaults.
    const bool isNew = hr != S_OK;

    // A new adapter starts from the defaults; one that has its virtual
    // adapter already keeps what the user set for it.
    CAdapterSettings values;
    if (isNew) {
        hr = setup->Install(kVirtualAdapterId, nullptr, 0, 0, nullptr, nullptr, virtualAdapter.put());
        if (FAILED(hr))
            return hr;
        hr = m_netCfg->Apply();
        if (FAILED(hr))
            return hr;
    } else {
        // An existing virtual adapter whose entry cannot be read fails the whole call rather than
        // falling back to defaults.
        KeyHolder adapters, entry;
        hr = openAdaptersKey(KEY_READ, false, adapters.put());
        if (SUCCEEDED(hr))
            hr = fromWin32(RegOpenKeyEx(adapters.get(), bindName.c_str(), 0, KEY_READ, entry.put()));
        if (SUCCEEDED(hr))
            hr = fromWin32(readEntryValues(entry.get(), &values));
        if (FAILED(hr))
            return hr;
    }

    LPSTR displayText = nullptr;
    const bool haveDisplayName = SUCCEEDED(adapter->GetDisplayName(&displayText)) && displayText;
    const std::string displayName = takeString(displayText);
    // For a new adapter this is the default MTU; for an existing one readEntryValues has already
    // put the same value in both fields.
    values.block.mtu = values.configuredMtu;
    // Without a display name the DriverDesc value is left as it was.
    hr = WriteAdapterKey(bindName.c_str(), haveDisplayName ? displayName.c_str() : nullptr,
                         virtualAdapter.get(), values.block);
    if (FAILED(hr) && isNew) {
        // An adapter without its entry would never be found again.
        if (SUCCEEDED(setup->DeInstall(virtualAdapter.get(), nullptr, nullptr)))
            m_netCfg->Apply();
    }
    return hr;
}

HRESULT CEthlinkdNotify::RemoveVirtualAdapter(INetCfgComponent *adapter)
{
    std::string bindName;
    ComPtr<INetCfgClassSetup> setup;
    ComPtr<INetCfgComponent> virtualAdapter;
    HRESULT hr = virtualAdapterOf(adapter, &bindName, setup.put(), virtualAdapter.put());
    if (FAILED(hr))
        return hr;
    // Only a found virtual adapter leads to removal; without one, the entry under Adapters is not
    // touched.
    if (hr != S_OK)
        return S_OK; // no virtual adapter: nothing to remove
    hr = setup->DeInstall(virtualAdapter.get(), nullptr, nullptr);
    if (FAILED(hr))
        return hr;
    hr = m_netCfg->Apply();
    if (FAILED(hr))
        return hr;
    // The entry goes last, after the virtual adapter is gone.
    return DeleteAdapterKey(bindName.c_str());
}

// Opens, or with create makes, the Adapters key under the protocol's parameter key. *key is nulled
// first, and a missing key comes back as HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), which the
// callers test for.
HRESULT CEthlinkdNotify::openAdaptersKey(REGSAM access, bool create, HKEY *key)
{
    *key = nullptr;
    if (!m_component)
        return NETCFG_E_NOT_INITIALIZED;
    KeyHolder params;
    HRESULT hr = m_component->OpenParamKey(params.put());
    if (FAILED(hr))
        return hr;
    const LONG rc = create ? RegCreateKeyEx(params.get(), kAdaptersKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            access, nullptr, key, nullptr)
                           : RegOpenKeyEx(params.get(), kAdaptersKey, 0, access, key);
    return fromWin32(rc);
}

// Follows an adapter's entry to its virtual adapter: S_OK with the component when found, S_FALSE
// when any link is missing or malformed, a failure only for other errors. Example: UpperBindings
// "\Device\X" is cut after the 8-character prefix and X is looked up among the net components.
HRESULT CEthlinkdNotify::FindVirtualAdapter(LPCSTR adapterBindName, INetCfgComponent **virtualAdapter)
{
    if (!adapterBindName || !virtualAdapter)
        return E_POINTER;
    *virtualAdapter = nullptr;
    KeyHolder adapters, entry;
    HRESULT hr = openAdaptersKey(KEY_READ, false, adapters.put());
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    LONG rc = RegOpenKeyEx(adapters.get(), adapterBindName, 0, KEY_READ, entry.put());
    if (rc == ERROR_FILE_NOT_FOUND)
        return S_FALSE;
    if (rc != ERROR_SUCCESS)
        return fromWin32(rc);
    std::string upper;
    DWORD type = 0;
    rc = registry::readValue(entry.get(), "UpperBindings", kUpperBindingsSize, &type, &upper);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_MORE_DATA)
        return S_FALSE; // missing, or longer than any device name we write
    if (rc != ERROR_SUCCESS)
        return fromWin32(rc);
    // Only a terminated "\Device\<name>" names a virtual adapter.
    const size_t prefix = std::strlen(kDevicePrefix);
    // The value must be a string whose bytes end in a zero.
    if (type != REG_SZ || upper.empty() || upper.back() != '\0')
        return S_FALSE;
    // strlen stops at the first zero, so text after an embedded zero is ignored; a value that is
    // only the prefix, with no name after it, is rejected, and the prefix matches in any letter
    // case.
    const size_t length = std::strlen(upper.c_str());
    if (length <= prefix || ::strncasecmp(upper.c_str(), kDevicePrefix, prefix) != 0)
        return S_FALSE;
    return FindNetComponent(upper.c_str() + prefix, virtualAdapter);
}

// Scans every net-class component for one whose bind name equals bindName in any letter case. Any
// Next result other than S_OK, an error included, ends the scan with S_FALSE; a candidate whose
// name cannot be read is skipped.
HRESULT CEthlinkdNotify::FindNetComponent(LPCSTR bindName, INetCfgComponent **component)
{
    if (!bindName || !component)
        return E_POINTER;
    *component = nullptr;
    if (!m_netCfg)
        return NETCFG_E_NOT_INITIALIZED;
    ComPtr<INetCfgClass> netClass;
    HRESULT hr = m_netCfg->QueryNetCfgClass(&GUID_DEVCLASS_NET, IID_INetCfgClass, netClass.putVoid());
    if (FAILED(hr))
        return hr;
    ComPtr<IEnumNetCfgComponent> all;
    hr = netClass->EnumComponents(all.put());
    if (FAILED(hr))
        return hr;
    for (;;) {
        ComPtr<INetCfgComponent> candidate;
        if (all->Next(1, candidate.put(), nullptr) != S_OK)
            return S_FALSE;
        LPSTR name = nullptr;
        if (FAILED(candidate->GetBindName(&name)))
            continue;
        const bool same = name && ::strcasecmp(name, bindName) == 0;
        CoTaskMemFree(name);
        if (same) {
            *component = candidate.detach();
            return S_OK;
        }
    }
}

// Creates the Adapters key and the adapter's entry as needed and writes the settings plus
// UpperBindings, "\Device\" followed by the virtual adapter's bind name, the form
// FindVirtualAdapter parses back.
HRESULT CEthlinkdNotify::WriteAdapterKey(LPCSTR adapterBindName, LPCSTR displayName,
                                         INetCfgComponent *virtualAdapter, const TapiDeviceConfig &block)
{
    if (!adapterBindName || !virtualAdapter)
        return E_POINTER;
    KeyHolder adapters, entry;
    HRESULT hr = openAdaptersKey(KEY_ALL_ACCESS, true, adapters.put());
    if (FAILED(hr))
        return hr;
    hr = fromWin32(RegCreateKeyEx(adapters.get(), adapterBindName, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, entry.put(), nullptr));
    if (FAILED(hr))
        return hr;
    LPSTR virtualBind = nullptr;
    hr = virtualAdapter->GetBindName(&virtualBind);
    if (FAILED(hr))
        return hr;
    const std::string upper = kDevicePrefix + takeString(virtualBind);
    // Every write counts: the first one that fails is the result.
    LONG rc = displayName ? setString(entry.get(), "DriverDesc", displayName) : ERROR_SUCCESS;
    if (rc == ERROR_SUCCESS)
        rc = setDword(entry.get(), "EventLogging", block.eventLogging);
    if (rc == ERROR_SUCCESS)
        rc = setDword(entry.get(), "LimitTCPMSS", block.limitTcpMss);
    if (rc == ERROR_SUCCESS)
        rc = setDword(entry.get(), "LinkSpeed", block.linkSpeed);
    if (rc == ERROR_SUCCESS)
        rc = setDword(entry.get(), "OverrideMTU", block.mtu);
    // For a newly created entry, a failed earlier write leaves UpperBindings unwritten, so
    // FindVirtualAdapter does not reach the adapter through it.
    if (rc == ERROR_SUCCESS)
        rc = setString(entry.get(), "UpperBindings", upper);
    return fromWin32(rc);
}

// Removing an entry that does not exist, or when no Adapters key exists, gives S_OK, so removing
// twice succeeds both times.
HRESULT CEthlinkdNotify::DeleteAdapterKey(LPCSTR adapterBindName)
{
    if (!adapterBindName)
        return E_POINTER;
    KeyHolder adapters;
    HRESULT hr = openAdaptersKey(KEY_ALL_ACCESS, false, adapters.put());
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return S_OK; // no entries at all
    if (FAILED(hr))
        return hr;
    const LONG rc = RegDeleteTree(adapters.get(), adapterBindName);
    return rc == ERROR_FILE_NOT_FOUND ? S_OK : fromWin32(rc);
}

// ---- Settings of one adapter

HRESULT CEthlinkdNotify::LoadConfiguration(const GUID &adapterGuid)
{
    // Each adapter starts from the defaults, not from the one shown before.
    m_settings = CAdapterSettings();
    // The adapter's GUID text serves as its bind name for the entry and for both component
    // lookups.
    const std::string bindName = GuidToString(adapterGuid);

    KeyHolder adapters, entry;
    HRESULT hr = openAdaptersKey(KEY_READ, false, adapters.put());
    if (SUCCEEDED(hr))
        hr = fromWin32(RegOpenKeyEx(adapters.get(), bindName.c_str(), 0, KEY_READ, entry.put()));
    if (SUCCEEDED(hr))
        hr = fromWin32(readEntryValues(entry.get(), &m_settings));
    // A missing key, entry or value is not an error: the settings then keep the defaults and
    // whatever values were read before the gap.
    if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return hr;

    ComPtr<INetCfgComponent> virtualAdapter;
    hr = FindVirtualAdapter(bindName.c_str(), virtualAdapter.put());
    if (FAILED(hr))
        return hr;
    if (hr == S_OK) {
        KeyHolder params;
        hr = virtualAdapter->OpenParamKey(params.put());
        if (FAILED(hr))
            return hr;
        // Seeded with the configured count; any failure from readDword fails the whole load.
        DWORD endPoints = m_settings.configuredWanEndPoints;
        hr = fromWin32(readDword(params.get(), "WanEndPoints", &endPoints));
        if (FAILED(hr))
            return hr;
        // Both the configured count and the block's count take the value stored in the virtual
        // adapter's own parameters.
        m_settings.configuredWanEndPoints = m_settings.block.wanEndPoints = endPoints;
    }

    // The protocol's own view, when one of its lines has it, wins.
    ComPtr<INetCfgComponent> adapter;
    hr = FindNetComponent(bindName.c_str(), adapter.put());
    // Without the adapter among the net components, the registry values stand and the load
    // succeeds.
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_OK;
    LPSTR displayText = nullptr;
    hr = adapter->GetDisplayName(&displayText);
    if (FAILED(hr))
        return hr;
    // loadTapi3Config may overwrite the block, while configuredMtu and configuredWanEndPoints keep
    // the registry's values; those configured fields are what SaveConfiguration writes back.
    hr = loadTapi3Config(takeString(displayText), &m_settings.block);
    // S_FALSE and other success codes become S_OK.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CEthlinkdNotify::SaveConfiguration(const GUID &adapterGuid)
{
    const std::string bindName = GuidToString(adapterGuid);
    ComPtr<INetCfgComponent> adapter;
    // The TAPI side is saved first, and only when the adapter is among the net components; a
    // failure there leaves the registry unwritten.
    HRESULT hr = FindNetComponent(bindName.c_str(), adapter.put());
    if (FAILED(hr))
        return hr;
    if (hr == S_OK) {
        LPSTR displayText = nullptr;
        hr = adapter->GetDisplayName(&displayText);
        if (FAILED(hr))
            return hr;
        hr = saveTapi3Config(takeString(displayText), m_settings.block);
        if (FAILED(hr))
            return hr;
    }

    KeyHolder adapters, entry;
    hr = openAdaptersKey(KEY_ALL_ACCESS, true, adapters.put());
    if (FAILED(hr))
        return hr;
    // The Adapters key may be created, but the entry must already exist: a missing entry returns
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
    LONG rc = RegOpenKeyEx(adapters.get(), bindName.c_str(), 0, KEY_WRITE, entry.put());
    if (rc == ERROR_SUCCESS)
        rc = setDword(entry.get(), "EventLogging", m_settings.block.eventLogging);
    if (rc == ERROR_SUCCESS)
        rc = setDword(entry.get(), "LimitTCPMSS", m_settings.block.limitTcpMss);
    if (rc == ERROR_SUCCESS)
        rc = setDword(entry.get(), "LinkSpeed", m_settings.block.linkSpeed);
    // OverrideMTU, like WanEndPoints below, is taken from the configured field, not from the
    // block.
    if (rc == ERROR_SUCCESS)
        rc = setDword(entry.get(), "OverrideMTU", m_settings.configuredMtu);
    if (rc != ERROR_SUCCESS)
        return fromWin32(rc);

    ComPtr<INetCfgComponent> virtualAdapter;
    hr = FindVirtualAdapter(bindName.c_str(), virtualAdapter.put());
    if (FAILED(hr))
        return hr;
    if (hr != S_OK) // the number of lines has nowhere to go
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    KeyHolder params;
    hr = virtualAdapter->OpenParamKey(params.put());
    if (FAILED(hr))
        return hr;
    return fromWin32(setDword(params.get(), "WanEndPoints", m_settings.configuredWanEndPoints));
}

// ---- INetCfgComponentPropertyUi

HRESULT CEthlinkdNotify::QueryPropertyUi(IUnknown *context)
{
    // Property pages are offered only when a context is given.
    return context ? S_OK : S_FALSE;
}

HRESULT CEthlinkdNotify::SetContext(IUnknown *context)
{
    // Any earlier context is dropped first; a null context only clears it.
    if (m_context) {
        m_context->Release();
        m_context = nullptr;
    }
    if (!context)
        return S_OK;
    // The reference is kept even if the queries below fail; m_adapterGuid, read here, is the
    // adapter that ApplyProperties saves to.
    context->AddRef();
    m_context = context;
    ComPtr<INetLanConnectionUiInfo> info;
    HRESULT hr = context->QueryInterface(IID_INetLanConnectionUiInfo, info.putVoid());
    if (FAILED(hr))
        return hr;
    hr = info->GetDeviceGuid(&m_adapterGuid);
    if (FAILED(hr))
        return hr;
    return LoadConfiguration(m_adapterGuid);
}

HRESULT CEthlinkdNotify::MergePropPages(DWORD *defaultPages, BYTE **pages, UINT *pageCount, HWND,
                                        LPCSTR *)
{
    if (!defaultPages || !pages || !pageCount)
        return E_POINTER;
    *defaultPages = 0;
    *pages = nullptr;
    *pageCount = 0;
    // Room for two page handles in task memory; if the allocation fails, the call still succeeds
    // with no pages.
    auto *handles = static_cast<HPROPSHEETPAGE *>(CoTaskMemAlloc(2 * sizeof(HPROPSHEETPAGE)));
    if (!handles)
        return S_OK;
    // Both pages edit m_settings through a pointer, so they must not outlive this object; the
    // destructor deletes those still held.
    auto *general = new CGeneralPage(&m_settings);
    m_generalPage = general;
    handles[0] = general;
    auto *advanced = new CAdvancedPage(&m_settings);
    m_advancedPage = advanced;
    handles[1] = advanced;
    *pages = reinterpret_cast<BYTE *>(handles);
    *pageCount = 2;
    return S_OK;
}

HRESULT CEthlinkdNotify::ValidateProperties(HWND)
{
    // Copies each held page's fields back into m_settings, which ApplyProperties then saves.
    if (m_generalPage)
        m_generalPage->readBack(&m_settings);
    if (m_advancedPage)
        m_advancedPage->readBack(&m_settings);
    return S_OK;
}

HRESULT CEthlinkdNotify::ApplyProperties()
{
    // Saves m_settings for the adapter chosen in SetContext.
    return SaveConfiguration(m_adapterGuid);
}

HRESULT CEthlinkdNotify::CancelProperties()
{
    // Nothing is written before ApplyProperties, so there is nothing to undo; the next
    // LoadConfiguration starts again from the defaults.
    return S_OK;
}
