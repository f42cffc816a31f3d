#pragma once
// An in-memory network configuration: the components of the adapter and
// protocol classes, the bindings of protocols to adapters, and the notify
// objects of components, loaded from their in-process servers. It drives
// what Windows network configuration drives: installing a component,
// binding, unbinding, enabling and disabling bindings, removing a component,
// and (netcfg_property_sheet.h) the property UI. Parameter keys live in the
// registry layer.
#include "platform/netcfg/netcfg.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// What an installation information file tells of one installable component.
struct NetCfgInf
{
    std::string id;
    GUID classGuid = GUID_NULL;
    std::string displayName;
    // A protocol's service: its bind name, and "Services\<name>\Parameters"
    // its parameter key. Empty for adapters (bind name: the instance GUID).
    std::string serviceName;
    // The component's notify object: found through the class's registration,
    // or, when notifyModule is given, in that module (absolute path).
    CLSID notifyClsid = GUID_NULL;
    std::string notifyModule;
};

class CNetCfgHost : public ComObject<INetCfg>
{
public:
    static ComPtr<CNetCfgHost> create();

    void addInf(const NetCfgInf &inf);

    // A network adapter that Plug and Play found (no installation file needed).
    HRESULT addAdapter(const std::string &displayName, ComPtr<INetCfgComponent> *adapter,
                       const GUID *instanceGuid = nullptr);
    // The machine's own network adapters (listed read-only); their instance
    // GUIDs follow from their names, so they stay the same between runs.
    HRESULT addMachineAdapters(std::vector<ComPtr<INetCfgComponent>> *adapters);

    // The user installs or removes a component (with its notify object).
    HRESULT installComponent(const std::string &id, ComPtr<INetCfgComponent> *component);
    HRESULT removeComponent(INetCfgComponent *component);

    // Binding changes, each told to the upper component's notify object.
    HRESULT bind(INetCfgComponent *upper, INetCfgComponent *lower);   // NCN_ADD | NCN_ENABLE
    HRESULT unbind(INetCfgComponent *upper, INetCfgComponent *lower); // NCN_REMOVE
    HRESULT enableBinding(INetCfgComponent *upper, INetCfgComponent *lower, bool enable);
    HRESULT updateBinding(INetCfgComponent *upper, INetCfgComponent *lower); // NCN_UPDATE
    bool isBound(INetCfgComponent *upper, INetCfgComponent *lower) const;
    // Tells the upper component's notify object of a change of the path from
    // upper to lower with the given NCN_ flags, as the calls above do,
    // without changing the bindings the host keeps.
    HRESULT notifyBinding(INetCfgComponent *upper, INetCfgComponent *lower, DWORD flags);

    std::vector<ComPtr<INetCfgComponent>> components(const GUID &classGuid) const;
    // The component's notify object (null when it has none).
    ComPtr<IUnknown> notifyObject(INetCfgComponent *component) const;
    // How many times a notify object called Apply.
    int applyCount() const { return m_applyCount; }

    // For tests: the next DeInstall fails with hr; parameter keys of the
    // component are opened with these rights only.
    void failNextDeInstall(HRESULT hr) { m_failDeInstall = hr; }
    void setParamKeyAccess(INetCfgComponent *component, REGSAM access);

    // INetCfg. Uninitialize releases every notify object.
    HRESULT Initialize(void *reserved) override;
    HRESULT Uninitialize() override;
    HRESULT Apply() override;
    HRESULT Cancel() override;
    HRESULT EnumComponents(const GUID *classGuid, IEnumNetCfgComponent **components) override;
    HRESULT FindComponent(LPCSTR id, INetCfgComponent **component) override;
    HRESULT QueryNetCfgClass(const GUID *classGuid, REFIID iid, void **object) override;

    // Used by the host's own objects.
    struct Component;
    Component *lookup(INetCfgComponent *component) const;
    HRESULT installFromInf(const std::string &id, const GUID &classGuid, ComPtr<INetCfgComponent> *component);
    HRESULT deinstall(INetCfgComponent *component);

private:
    CNetCfgHost() = default;
    ~CNetCfgHost() override;

    ComPtr<INetCfgComponent> newComponent(const NetCfgInf &inf, const GUID &instanceGuid);
    HRESULT loadNotifyObject(Component *component, const NetCfgInf &inf);

    std::map<std::string, NetCfgInf> m_infs;
    std::vector<std::unique_ptr<Component>> m_components;
    struct Binding
    {
        GUID upper;
        GUID lower;
        bool enabled;
    };
    std::vector<Binding> m_bindings;
    Binding *findBinding(INetCfgComponent *upper, INetCfgComponent *lower);
    std::map<std::string, unsigned> m_nextInstance;
    int m_applyCount = 0;
    HRESULT m_failDeInstall = S_OK;
};
