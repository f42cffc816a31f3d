// The in-memory network configuration and its components, classes and
// binding paths.
#include "platform/netcfg/netcfg_host.h"
#include "platform/netcfg/machine_adapters.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace {

// Both paths are relative to HKEY_LOCAL_MACHINE and end in a backslash, so a class GUID text or
// service name can be appended directly.
constexpr char kClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";

// Case-insensitive match of component ids; a null b is never a match, so looking up a null id
// reports S_FALSE.
bool sameText(const std::string &a, const char *b)
{
    return b && ::strcasecmp(a.c_str(), b) == 0;
}

// One component as network configuration hands it out.
class CHostComponent : public ComObject<INetCfgComponent>
{
public:
    // Keeps its own copy of the INF, so a later addInf with the same id leaves existing components
    // unchanged; bindName and paramKey are worked out by CNetCfgHost::newComponent.
    CHostComponent(const NetCfgInf &inf, const GUID &instance, std::string bindName,
                   std::string paramKey)
        : m_inf(inf), m_instance(instance), m_bindName(std::move(bindName)),
          m_paramKey(std::move(paramKey))
    {
    }

    const NetCfgInf &inf() const { return m_inf; }
    const GUID &instance() const { return m_instance; }
    const std::string &bindName() const { return m_bindName; }
    const std::string &paramKey() const { return m_paramKey; }
    // The stored rights are used by every later OpenParamKey; the default, KEY_ALL_ACCESS, hands
    // back the created key itself.
    void setParamAccess(REGSAM access) { m_access = access; }

    // Each getter returns a fresh task-memory copy that the caller frees with CoTaskMemFree.
    HRESULT GetDisplayName(LPSTR *out) override { return dup(m_inf.displayName, out); }
    HRESULT GetId(LPSTR *out) override { return dup(m_inf.id, out); }
    HRESULT GetBindName(LPSTR *out) override { return dup(m_bindName, out); }
    // The instance GUID is what the host uses to find this component again, both in lookup and in
    // stored bindings.
    HRESULT GetInstanceGuid(GUID *guid) override
    {
        if (!guid)
            return E_POINTER;
        *guid = m_instance;
        return S_OK;
    }
    HRESULT GetClassGuid(GUID *guid) override
    {
        if (!guid)
            return E_POINTER;
        *guid = m_inf.classGuid;
        return S_OK;
    }
    HRESULT OpenParamKey(HKEY *key) override
    {
        if (!key)
            return E_POINTER;
        *key = nullptr;
        // Created with full rights first, then opened with the rights the
        // component's key is meant to have.
        HKEY created = nullptr;
        LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, m_paramKey.c_str(), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &created, nullptr);
        if (rc != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(rc);
        if (m_access == KEY_ALL_ACCESS) {
            *key = created;
            return S_OK;
        }
        // With narrower rights, such as KEY_READ set through setParamKeyAccess, the full-access
        // handle is closed and the key, now known to exist, is reopened; ERROR_SUCCESS maps to
        // S_OK and any other code to a failing HRESULT.
        RegCloseKey(created);
        rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, m_paramKey.c_str(), 0, m_access, key);
        return HRESULT_FROM_WIN32(rc);
    }

private:
    static HRESULT dup(const std::string &text, LPSTR *out)
    {
        if (!out)
            return E_POINTER;
        *out = CoTaskMemStrDup(text);
        // A null copy is reported as E_OUTOFMEMORY.
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    NetCfgInf m_inf;
    GUID m_instance;
    std::string m_bindName;
    std::string m_paramKey;
    REGSAM m_access = KEY_ALL_ACCESS;
};

using CEnumComponents = ComEnumerator<IEnumNetCfgComponent, INetCfgComponent>;

// The single interface of a CBindingPath, holding references to both ends; its name is the fixed
// text "ndis5".
class CBindingInterface : public ComObject<INetCfgBindingInterface>
{
public:
    CBindingInterface(INetCfgComponent *upper, INetCfgComponent *lower) : m_upper(upper), m_lower(lower) {}

    HRESULT GetName(LPSTR *name) override
    {
        if (!name)
            return E_POINTER;
        *name = CoTaskMemStrDup("ndis5");
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetUpperComponent(INetCfgComponent **out) override { return give(m_upper, out); }
    HRESULT GetLowerComponent(INetCfgComponent **out) override { return give(m_lower, out); }

private:
    // Hands out the stored pointer with an added reference, which the caller releases.
    static HRESULT give(const ComPtr<INetCfgComponent> &c, INetCfgComponent **out)
    {
        if (!out)
            return E_POINTER;
        *out = c.get();
        (*out)->AddRef();
        return S_OK;
    }
    ComPtr<INetCfgComponent> m_upper, m_lower;
};

// Enumerates exactly one item; m_done records whether it has been handed out or skipped, and Reset
// makes it available again.
class CEnumBindingInterfaces : public ComObject<IEnumNetCfgBindingInterface>
{
public:
    explicit CEnumBindingInterfaces(ComPtr<INetCfgBindingInterface> item) : m_item(std::move(item)) {}

    HRESULT Next(ULONG count, INetCfgBindingInterface **out, ULONG *fetched) override
    {
        if (!out)
            return E_POINTER;
        ULONG n = 0;
        if (count > 0 && !m_done) {
            out[0] = m_item.get();
            out[0]->AddRef();
            m_done = true;
            n = 1;
        }
        if (fetched)
            *fetched = n;
        // Asking for more than remains gives S_FALSE: Next(2, ...) on a fresh enumerator fetches 1
        // and returns S_FALSE, and a later Next(1, ...) fetches 0 and returns S_FALSE too, while
        // Next(0, ...) returns S_OK.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        if (count > 0)
            m_done = true;
        return m_done && count > 1 ? S_FALSE : S_OK;
    }
    HRESULT Reset() override
    {
        m_done = false;
        return S_OK;
    }

private:
    ComPtr<INetCfgBindingInterface> m_item;
    bool m_done = false;
};

// A protocol bound directly to an adapter: one binding interface.
class CBindingPath : public ComObject<INetCfgBindingPath>
{
public:
    // Built fresh by notifyBinding for each notification; enabled is false when the flags hold
    // NCN_REMOVE or NCN_DISABLE.
    CBindingPath(INetCfgComponent *upper, INetCfgComponent *lower, bool enabled)
        : m_upper(upper), m_lower(lower), m_enabled(enabled)
    {
    }

    HRESULT IsEnabled() override { return m_enabled ? S_OK : S_FALSE; }
    // The owner is the upper component, the one whose notify object is being told.
    HRESULT GetOwner(INetCfgComponent **out) override
    {
        if (!out)
            return E_POINTER;
        *out = m_upper.get();
        (*out)->AddRef();
        return S_OK;
    }
    // Depth is fixed at 1 because each path joins one upper component directly to one lower.
    HRESULT GetDepth(ULONG *depth) override
    {
        if (!depth)
            return E_POINTER;
        *depth = 1;
        return S_OK;
    }
    HRESULT EnumBindingInterfaces(IEnumNetCfgBindingInterface **out) override
    {
        if (!out)
            return E_POINTER;
        // Each call builds a new interface and a new enumerator, so two enumerators never share a
        // position.
        auto item = ComPtr<INetCfgBindingInterface>::attach(new CBindingInterface(m_upper.get(), m_lower.get()));
        *out = new CEnumBindingInterfaces(item);
        return S_OK;
    }

private:
    ComPtr<INetCfgComponent> m_upper, m_lower;
    bool m_enabled;
};

// A view of the host limited to one class GUID, created per QueryNetCfgClass call and keeping a
// ComPtr to the host.
class CNetCfgClass : public ComObject<INetCfgClass, INetCfgClassSetup>
{
public:
    CNetCfgClass(CNetCfgHost *host, const GUID &classGuid) : m_host(host), m_class(classGuid) {}

    HRESULT FindComponent(LPCSTR id, INetCfgComponent **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Compares ids through the public GetId and frees each copy on both paths; the first match
        // in install order wins, and no match gives S_FALSE with *out null.
        for (const auto &c : m_host->components(m_class)) {
            LPSTR cid = nullptr;
            if (SUCCEEDED(c->GetId(&cid)) && sameText(cid, id)) {
                CoTaskMemFree(cid);
                *out = c.get();
                (*out)->AddRef();
                return S_OK;
            }
            CoTaskMemFree(cid);
        }
        return S_FALSE;
    }
    HRESULT EnumComponents(IEnumNetCfgComponent **out) override
    {
        return m_host->EnumComponents(&m_class, out);
    }
    HRESULT SelectAndInstall(HWND, OBO_TOKEN *, INetCfgComponent **) override { return E_NOTIMPL; }
    // Ignores the OBO token, flags and answer file; installFromInf refuses an id whose INF has
    // another class GUID, and with a null out the component is still installed.
    HRESULT Install(LPCSTR id, OBO_TOKEN *, DWORD, DWORD, LPCSTR, LPCSTR, INetCfgComponent **out) override
    {
        if (!id)
            return E_INVALIDARG;
        ComPtr<INetCfgComponent> component;
        const HRESULT hr = m_host->installFromInf(id, m_class, &component);
        if (SUCCEEDED(hr) && out)
            *out = component.detach();
        return hr;
    }
    // Goes straight to deinstall, so the notify object hears no Removing here; removeComponent is
    // the path that calls it. *refs always comes back null.
    HRESULT DeInstall(INetCfgComponent *component, OBO_TOKEN *, LPSTR *refs) override
    {
        if (refs)
            *refs = nullptr;
        return m_host->deinstall(component);
    }

private:
    ComPtr<CNetCfgHost> m_host;
    GUID m_class;
};

// A GUID that depends only on name: the same adapter keeps its instance GUID.
GUID guidFromName(const std::string &name)
{
    // SHA-1 of a fixed prefix plus the name gives 20 bytes, and only the first 16 are used.
    const QByteArray hash = QCryptographicHash::hash(QByteArray("kestrel-netcfg-adapter:") + name.c_str(),
                                                     QCryptographicHash::Sha1);
    GUID g{};
    const auto *b = reinterpret_cast<const BYTE *>(hash.constData());
    // Bytes 0 to 3 become Data1 most significant first; for example, 12 34 56 78 gives 0x12345678.
    g.Data1 = DWORD(b[0]) << 24 | DWORD(b[1]) << 16 | DWORD(b[2]) << 8 | b[3];
    g.Data2 = WORD(b[4] << 8 | b[5]);
    // Keeps the low 12 bits of bytes 6 and 7 and sets the top four to 0101, so AB CD gives 0x5BCD,
    // the version field of a name-based SHA-1 UUID.
    g.Data3 = WORD(((b[6] << 8 | b[7]) & 0x0FFF) | 0x5000);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = b[8 + i];
    // The top two bits of Data4[0] are forced to 10, so 0xFF becomes 0xBF, the standard UUID
    // variant.
    g.Data4[0] = BYTE((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

// Downcast without a check; every entry in m_components is created by newComponent as a
// CHostComponent, which is what this relies on.
CHostComponent *impl(const ComPtr<INetCfgComponent> &c)
{
    return static_cast<CHostComponent *>(c.get());
}

} // namespace

// One installed component: its object and, when its INF names a notify class that loaded, the
// notify object's control interface.
struct CNetCfgHost::Component
{
    ComPtr<INetCfgComponent> object;
    ComPtr<INetCfgComponentControl> notify;
};

ComPtr<CNetCfgHost> CNetCfgHost::create()
{
    return ComPtr<CNetCfgHost>::attach(new CNetCfgHost);
}

CNetCfgHost::~CNetCfgHost() = default;

// Registers an INF by id; a second INF with the same id replaces the first for later installs.
void CNetCfgHost::addInf(const NetCfgInf &inf)
{
    m_infs[inf.id] = inf;
}

ComPtr<INetCfgComponent> CNetCfgHost::newComponent(const NetCfgInf &inf, const GUID &instanceGuid)
{
    // A component with a service name binds and keeps parameters under that service; one without
    // uses its instance GUID text as bind name and a numbered key under its class.
    std::string bindName = inf.serviceName.empty() ? GuidToString(instanceGuid) : inf.serviceName;
    std::string paramKey;
    if (!inf.serviceName.empty()) {
        paramKey = kServicesKey + inf.serviceName + "\\Parameters";
    } else {
        const std::string classText = GuidToString(inf.classGuid);
        char number[16];
        // Numbers count per class from 0000, so the first two components of a class with no
        // service name get ...\Class\<class GUID text>\0000 and \0001; removing a component does
        // not lower the counter.
        std::snprintf(number, sizeof number, "%04u", m_nextInstance[classText]++);
        paramKey = kClassKey + classText + "\\" + number;
    }
    auto component = ComPtr<INetCfgComponent>::attach(
        new CHostComponent(inf, instanceGuid, std::move(bindName), std::move(paramKey)));
    auto entry = std::make_unique<Component>();
    entry->object = component;
    // The new entry is always last, which installFromInf relies on to find it and, on failure, pop
    // it.
    m_components.push_back(std::move(entry));
    return component;
}

// Adapters get a fixed id, the net class, no service name and no notify object; a given
// instanceGuid keeps the identity stable, and otherwise a new one is made.
HRESULT CNetCfgHost::addAdapter(const std::string &displayName, ComPtr<INetCfgComponent> *adapter,
                                const GUID *instanceGuid)
{
    NetCfgInf inf;
    inf.id = "pci\\ven_kestrel";
    inf.classGuid = GUID_DEVCLASS_NET;
    inf.displayName = displayName;
    const GUID guid = instanceGuid ? *instanceGuid : NewGuid();
    // The duplicate check scans every component, not only adapters, and reports
    // ERROR_ALREADY_EXISTS without adding anything.
    for (const auto &c : m_components) {
        GUID existing{};
        c->object->GetInstanceGuid(&existing);
        if (existing == guid)
            return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    }
    auto component = newComponent(inf, guid);
    if (adapter)
        *adapter = component;
    return S_OK;
}

// Name-derived GUIDs make this repeatable: a second call skips adapters already added and returns
// only the new ones in adapters. Any other failure stops the loop and leaves the earlier adapters
// added.
HRESULT CNetCfgHost::addMachineAdapters(std::vector<ComPtr<INetCfgComponent>> *adapters)
{
    for (const MachineAdapter &m : listMachineAdapters()) {
        const GUID guid = guidFromName(m.name);
        ComPtr<INetCfgComponent> component;
        HRESULT hr = addAdapter(m.name, &component, &guid);
        if (hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS))
            continue;
        if (FAILED(hr))
            return hr;
        if (adapters)
            adapters->push_back(component);
    }
    return S_OK;
}

HRESULT CNetCfgHost::loadNotifyObject(Component *component, const NetCfgInf &inf)
{
    // An INF whose notifyClsid equals GUID_NULL needs no notify object, and the load succeeds with
    // none.
    if (inf.notifyClsid == GUID_NULL)
        return S_OK;
    ComPtr<IClassFactory> factory;
    // With no module named, the class is looked up by CLSID alone; otherwise it is looked up in
    // that module.
    HRESULT hr = inf.notifyModule.empty()
                     ? CoGetClassObject(inf.notifyClsid, IID_IClassFactory, factory.putVoid())
                     : CoGetClassObjectFromModule(inf.notifyModule, inf.notifyClsid, IID_IClassFactory,
                                                  factory.putVoid());
    if (FAILED(hr))
        return hr;
    ComPtr<INetCfgComponentControl> control;
    hr = factory->CreateInstance(nullptr, IID_INetCfgComponentControl, control.putVoid());
    if (FAILED(hr))
        return hr;
    // Initialize receives this host as INetCfg and TRUE for installing; the object is kept only
    // after it succeeds, so a failed load leaves component->notify empty.
    hr = control->Initialize(component->object.get(), this, TRUE);
    if (FAILED(hr))
        return hr;
    component->notify = control;
    return S_OK;
}

HRESULT CNetCfgHost::installFromInf(const std::string &id, const GUID &classGuid,
                                    ComPtr<INetCfgComponent> *out)
{
    const auto inf = m_infs.find(id);
    if (inf == m_infs.end() || inf->second.classGuid != classGuid)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // The order is: create the component, load its notify object, then
    // Install(NSF_PRIMARYINSTALL), ApplyRegistryChanges and ApplyPnpChanges, stopping at the first
    // failure. A notify object without INetCfgComponentSetup skips Install but still gets both
    // Apply calls.
    auto component = newComponent(inf->second, NewGuid());
    Component *entry = m_components.back().get();
    HRESULT hr = loadNotifyObject(entry, inf->second);
    if (SUCCEEDED(hr) && entry->notify) {
        ComPtr<INetCfgComponentSetup> setup;
        if (SUCCEEDED(entry->notify.as(&setup)))
            hr = setup->Install(NSF_PRIMARYINSTALL);
        if (SUCCEEDED(hr))
            hr = entry->notify->ApplyRegistryChanges();
        if (SUCCEEDED(hr))
            hr = entry->notify->ApplyPnpChanges(nullptr);
    }
    // On any failure the notify object, if one was loaded, gets CancelChanges and the new entry is
    // popped, so the component is gone.
    if (FAILED(hr)) {
        if (entry->notify)
            entry->notify->CancelChanges();
        m_components.pop_back();
        return hr;
    }
    if (out)
        *out = component;
    return S_OK;
}

// Works like installFromInf but takes the class from the INF itself, so the class check can't
// fail.
HRESULT CNetCfgHost::installComponent(const std::string &id, ComPtr<INetCfgComponent> *component)
{
    const auto inf = m_infs.find(id);
    if (inf == m_infs.end())
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return installFromInf(id, inf->second.classGuid, component);
}

// Matches by instance GUID, so any object reporting a known instance GUID finds that entry; a null
// pointer or a failing GetInstanceGuid gives nullptr.
CNetCfgHost::Component *CNetCfgHost::lookup(INetCfgComponent *component) const
{
    if (!component)
        return nullptr;
    GUID wanted{};
    if (FAILED(component->GetInstanceGuid(&wanted)))
        return nullptr;
    for (const auto &c : m_components)
        if (impl(c->object)->instance() == wanted)
            return c.get();
    return nullptr;
}

HRESULT CNetCfgHost::deinstall(INetCfgComponent *component)
{
    // A failing m_failDeInstall is returned once and reset to S_OK, so only the next call fails.
    if (FAILED(m_failDeInstall))
        return std::exchange(m_failDeInstall, S_OK);
    Component *entry = lookup(component);
    if (!entry)
        return E_INVALIDARG;
    CHostComponent *c = impl(entry->object);
    // Its bindings go with it; then its keys (a protocol's whole service).
    m_bindings.erase(std::remove_if(m_bindings.begin(), m_bindings.end(),
                                    [&](const Binding &b) { return b.upper == c->instance() || b.lower == c->instance(); }),
                     m_bindings.end());
    // A component with a service name loses the whole service key, parameters included; other
    // components lose only their numbered class key. A key that is already gone counts as success.
    const std::string key = c->inf().serviceName.empty() ? c->paramKey() : kServicesKey + c->inf().serviceName;
    const LONG rc = RegDeleteTree(HKEY_LOCAL_MACHINE, key.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return HRESULT_FROM_WIN32(rc);
    // The notify object is moved into a local so it is released on return, after its entry has
    // left m_components.
    ComPtr<INetCfgComponentControl> notify = std::move(entry->notify);
    m_components.erase(std::find_if(m_components.begin(), m_components.end(),
                                    [&](const auto &e) { return e.get() == entry; }));
    return S_OK;
}

// Tells the notify object first: Removing, ApplyRegistryChanges, then ApplyPnpChanges. Any
// failure, including a notify object without INetCfgComponentSetup, cancels and keeps the
// component; components without a notify object go straight to deinstall.
HRESULT CNetCfgHost::removeComponent(INetCfgComponent *component)
{
    Component *entry = lookup(component);
    if (!entry)
        return E_INVALIDARG;
    if (entry->notify) {
        ComPtr<INetCfgComponentSetup> setup;
        HRESULT hr = entry->notify.as(&setup);
        if (SUCCEEDED(hr))
            hr = setup->Removing();
        if (SUCCEEDED(hr))
            hr = entry->notify->ApplyRegistryChanges();
        if (SUCCEEDED(hr))
            hr = entry->notify->ApplyPnpChanges(nullptr);
        if (FAILED(hr)) {
            entry->notify->CancelChanges();
            return hr;
        }
    }
    return deinstall(component);
}

CNetCfgHost::Binding *CNetCfgHost::findBinding(INetCfgComponent *upper, INetCfgComponent *lower)
{
    // Both ends must be installed; bindings are stored by instance GUID, so each pointer is mapped
    // through lookup first. The returned pointer stays good only until m_bindings changes.
    Component *u = lookup(upper), *l = lookup(lower);
    if (!u || !l)
        return nullptr;
    for (Binding &b : m_bindings)
        if (b.upper == impl(u->object)->instance() && b.lower == impl(l->object)->instance())
            return &b;
    return nullptr;
}

bool CNetCfgHost::isBound(INetCfgComponent *upper, INetCfgComponent *lower) const
{
    // const_cast only to reuse findBinding, which changes nothing; a disabled binding counts as
    // not bound.
    Binding *b = const_cast<CNetCfgHost *>(this)->findBinding(upper, lower);
    return b && b->enabled;
}

HRESULT CNetCfgHost::notifyBinding(INetCfgComponent *upper, INetCfgComponent *lower, DWORD flags)
{
    // Only the upper component's notify object is told. With no notify object, or one without
    // INetCfgComponentNotifyBinding, the result is S_OK so the caller goes ahead.
    Component *u = lookup(upper);
    if (!u || !lookup(lower))
        return E_INVALIDARG;
    if (!u->notify)
        return S_OK;
    ComPtr<INetCfgComponentNotifyBinding> notify;
    HRESULT hr = u->notify.as(&notify);
    if (FAILED(hr))
        return S_OK; // not interested in bindings
    const bool enabled = !(flags & (NCN_REMOVE | NCN_DISABLE));
    auto path = ComPtr<INetCfgBindingPath>::attach(new CBindingPath(upper, lower, enabled));
    hr = notify->QueryBindingPath(flags, path.get());
    // QueryBindingPath is a veto: S_FALSE or any other success code but S_OK becomes E_ABORT, and
    // a failure is returned as it is; in both cases nothing is applied or cancelled.
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_ABORT;
    hr = notify->NotifyBindingPath(flags, path.get());
    if (SUCCEEDED(hr))
        hr = u->notify->ApplyRegistryChanges();
    if (SUCCEEDED(hr))
        hr = u->notify->ApplyPnpChanges(nullptr);
    // CancelChanges follows a failure of NotifyBindingPath or of either Apply call.
    if (FAILED(hr))
        u->notify->CancelChanges();
    return hr;
}

HRESULT CNetCfgHost::bind(INetCfgComponent *upper, INetCfgComponent *lower)
{
    if (findBinding(upper, lower))
        return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    // The binding is recorded only after the notify object accepts; the flags are 0x1 | 0x10 =
    // 0x11.
    const HRESULT hr = notifyBinding(upper, lower, NCN_ADD | NCN_ENABLE);
    if (FAILED(hr))
        return hr;
    m_bindings.push_back({impl(lookup(upper)->object)->instance(), impl(lookup(lower)->object)->instance(), true});
    return hr;
}

HRESULT CNetCfgHost::unbind(INetCfgComponent *upper, INetCfgComponent *lower)
{
    if (!findBinding(upper, lower))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const HRESULT hr = notifyBinding(upper, lower, NCN_REMOVE);
    if (FAILED(hr))
        return hr;
    // Looked up again rather than reusing the first pointer, because the notify calls in between
    // run outside code and an element's address is valid only while m_bindings is unchanged.
    Binding *b = findBinding(upper, lower);
    if (b)
        m_bindings.erase(m_bindings.begin() + (b - m_bindings.data()));
    return hr;
}

HRESULT CNetCfgHost::enableBinding(INetCfgComponent *upper, INetCfgComponent *lower, bool enable)
{
    if (!findBinding(upper, lower))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const HRESULT hr = notifyBinding(upper, lower, enable ? NCN_ENABLE : NCN_DISABLE);
    if (FAILED(hr))
        return hr;
    // Same re-lookup as in unbind; the enabled flag changes only after the notify object has
    // accepted.
    if (Binding *b = findBinding(upper, lower))
        b->enabled = enable;
    return hr;
}

HRESULT CNetCfgHost::updateBinding(INetCfgComponent *upper, INetCfgComponent *lower)
{
    if (!findBinding(upper, lower))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // No stored state changes; only the notify object hears NCN_UPDATE.
    return notifyBinding(upper, lower, NCN_UPDATE);
}

// A snapshot in install order; later installs or removals don't change the returned vector.
std::vector<ComPtr<INetCfgComponent>> CNetCfgHost::components(const GUID &classGuid) const
{
    std::vector<ComPtr<INetCfgComponent>> result;
    for (const auto &c : m_components)
        if (impl(c->object)->inf().classGuid == classGuid)
            result.push_back(c->object);
    return result;
}

// Gives the notify object as IUnknown, or an empty pointer when the component is unknown or has
// none.
ComPtr<IUnknown> CNetCfgHost::notifyObject(INetCfgComponent *component) const
{
    Component *entry = lookup(component);
    if (!entry || !entry->notify)
        return {};
    return ComPtr<IUnknown>(entry->notify.get());
}

// Unknown components are ignored; the rights apply to every later OpenParamKey on that component.
void CNetCfgHost::setParamKeyAccess(INetCfgComponent *component, REGSAM access)
{
    if (Component *entry = lookup(component))
        impl(entry->object)->setParamAccess(access);
}

HRESULT CNetCfgHost::Initialize(void *)
{
    return S_OK;
}

HRESULT CNetCfgHost::Uninitialize()
{
    // Notify objects hold the configuration; letting them go breaks the cycle.
    std::vector<ComPtr<INetCfgComponentControl>> notifies;
    for (auto &c : m_components)
        notifies.push_back(std::move(c->notify));
    // The releases happen together at clear(), after the loop has finished walking m_components.
    notifies.clear();
    return S_OK;
}

HRESULT CNetCfgHost::Apply()
{
    // Only counts calls; nothing is held back for Apply to commit.
    ++m_applyCount;
    return S_OK;
}

HRESULT CNetCfgHost::Cancel()
{
    return S_OK;
}

// A null classGuid enumerates every component; the enumerator gets its own vector, so it does not
// see later changes.
HRESULT CNetCfgHost::EnumComponents(const GUID *classGuid, IEnumNetCfgComponent **out)
{
    if (!out)
        return E_POINTER;
    std::vector<ComPtr<INetCfgComponent>> items;
    for (const auto &c : m_components)
        if (!classGuid || impl(c->object)->inf().classGuid == *classGuid)
            items.push_back(c->object);
    *out = new CEnumComponents(std::move(items));
    return S_OK;
}

// Searches all classes by id, case-insensitively, reading the id directly rather than through
// GetId; the first match in install order wins.
HRESULT CNetCfgHost::FindComponent(LPCSTR id, INetCfgComponent **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (const auto &c : m_components) {
        if (sameText(impl(c->object)->inf().id, id)) {
            *out = c->object.get();
            (*out)->AddRef();
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT CNetCfgHost::QueryNetCfgClass(const GUID *classGuid, REFIID iid, void **object)
{
    if (!object || !classGuid)
        return E_POINTER;
    *object = nullptr;
    // Any class GUID is accepted, even one with no components; the class object is released at
    // return unless QueryInterface hands out a reference, so a failed QueryInterface destroys it.
    auto klass = ComPtr<INetCfgClass>::attach(new CNetCfgClass(this, *classGuid));
    return klass->QueryInterface(iid, object);
}
