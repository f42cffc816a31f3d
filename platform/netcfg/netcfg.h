/*
 * Declares the COM-style interfaces of network configuration in two groups: those a host
 * implements (INetCfg, its classes, components, binding paths and their enumerators) and those a
 * component's notify object implements (control, setup, property UI and binding notification).
 * Each interface is followed by its IID and a KESTREL_INTERFACE_IID line pairing the two. In the
 * host, installing a component loads its notify object and calls Initialize with the component and
 * the INetCfg. The host then drives setup, ApplyRegistryChanges and ApplyPnpChanges, or
 * CancelChanges when a step fails. Binding changes reach the notify object as an
 * INetCfgBindingPath with NCN_ flags.
 */
#pragma once
// Network configuration: the interfaces through which the network
// configuration and its components' notify objects talk, with the class
// GUIDs, change flags and result codes they use. Strings are UTF-8; strings
// handed out by a method live in task memory (CoTaskMemFree).
//
// Property pages are Qt widgets: a page handle is the page's widget, a window
// handle the widget of a window. A page tells its sheet that the user changed
// something with a Qt signal "changed()".
#include "platform/com/com.h"
#include "platform/registry/registry.h"

// A forward declaration is enough because both handle types are only pointers.
class QWidget;
using HWND = QWidget *;
using HPROPSHEETPAGE = QWidget *;

// Device setup classes.
inline constexpr GUID GUID_DEVCLASS_NET = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID GUID_DEVCLASS_NETTRANS = {0x4D36E975, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Binding change flags of INetCfgComponentNotifyBinding.
constexpr DWORD NCN_ADD = 0x1;
// Each flag is its own bit, so flags combine with |: the host passes NCN_ADD | NCN_ENABLE, 0x11,
// for a new binding and a single flag for each other change. NCN_REMOVE or NCN_DISABLE marks the
// path handed over as not enabled.
constexpr DWORD NCN_REMOVE = 0x2;
constexpr DWORD NCN_UPDATE = 0x4;
constexpr DWORD NCN_ENABLE = 0x10;
constexpr DWORD NCN_DISABLE = 0x20;
constexpr DWORD NCN_BINDING_PATH = 0x100;
constexpr DWORD NCN_PROPERTYCHANGE = 0x200;

// Setup flags of INetCfgComponentSetup::Install.
constexpr DWORD NSF_PRIMARYINSTALL = 0x1;
// These are separate bits as well; the host's install passes NSF_PRIMARYINSTALL alone.
constexpr DWORD NSF_POSTSYSINSTALL = 0x2;

// The top bit is clear, so SUCCEEDED holds for this code and a caller has to compare for it
// explicitly.
constexpr HRESULT NETCFG_S_REBOOT = HRESULT(0x0004A020);
// The top bit is set, so FAILED holds; the u suffix keeps the literal unsigned before it is
// converted to HRESULT.
constexpr HRESULT NETCFG_E_NOT_INITIALIZED = HRESULT(0x8004A002u);
constexpr HRESULT NETCFG_E_COMPONENT_REMOVED_PENDING_REBOOT = HRESULT(0x8004A015u);

struct INetCfg;
struct INetCfgComponent;

// Who asks for an installation or removal; null means the user.
struct OBO_TOKEN
{
    // The host's class setup accepts an OBO_TOKEN but reads none of its fields.
    DWORD Type;
    INetCfgComponent *pncc;
    LPCSTR pszwManufacturer;
    LPCSTR pszwProduct;
    LPCSTR pszwDisplayName;
    BOOL fRegistered;
};

struct IEnumNetCfgComponent;

// One installed component; the host finds components and stores bindings by the instance GUID from
// GetInstanceGuid.
struct INetCfgComponent : IUnknown
{
    virtual HRESULT GetDisplayName(LPSTR *displayName) = 0;
    virtual HRESULT GetId(LPSTR *id) = 0;
    virtual HRESULT GetBindName(LPSTR *bindName) = 0;
    virtual HRESULT GetInstanceGuid(GUID *guid) = 0;
    virtual HRESULT GetClassGuid(GUID *guid) = 0;
    // The component's parameter key, created when missing; the caller closes it.
    virtual HRESULT OpenParamKey(HKEY *key) = 0;

protected:
    // Protected and non-virtual, so code can't delete an object through an interface pointer;
    // lifetime goes through IUnknown's AddRef and Release, as it does for each interface below.
    ~INetCfgComponent() = default;
};
inline constexpr IID IID_INetCfgComponent = {0xC0E8AE99, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
KESTREL_INTERFACE_IID(INetCfgComponent, IID_INetCfgComponent);

struct IEnumNetCfgComponent : IUnknown
{
    // Follows the COM enumerator pattern: up to count references for the caller, fetched optional,
    // and S_FALSE when fewer than count come back.
    virtual HRESULT Next(ULONG count, INetCfgComponent **components, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;

protected:
    ~IEnumNetCfgComponent() = default;
};
inline constexpr IID IID_IEnumNetCfgComponent = {0xC0E8AE92, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
KESTREL_INTERFACE_IID(IEnumNetCfgComponent, IID_IEnumNetCfgComponent);

struct INetCfgBindingInterface : IUnknown
{
    // Upper and lower come back with a reference the caller releases; in the host the upper one is
    // the protocol whose notify object hears of the path.
    virtual HRESULT GetName(LPSTR *name) = 0;
    virtual HRESULT GetUpperComponent(INetCfgComponent **component) = 0;
    virtual HRESULT GetLowerComponent(INetCfgComponent **component) = 0;

protected:
    ~INetCfgBindingInterface() = default;
};
inline constexpr IID IID_INetCfgBindingInterface = {0xC0E8AE94, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
KESTREL_INTERFACE_IID(INetCfgBindingInterface, IID_INetCfgBindingInterface);

struct IEnumNetCfgBindingInterface : IUnknown
{
    virtual HRESULT Next(ULONG count, INetCfgBindingInterface **interfaces, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;

protected:
    ~IEnumNetCfgBindingInterface() = default;
};
inline constexpr IID IID_IEnumNetCfgBindingInterface = {0xC0E8AE90, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
KESTREL_INTERFACE_IID(IEnumNetCfgBindingInterface, IID_IEnumNetCfgBindingInterface);

struct INetCfgBindingPath : IUnknown
{
    // Returns S_OK for enabled and S_FALSE for disabled, both success codes, so compare with S_OK
    // rather than using SUCCEEDED.
    virtual HRESULT IsEnabled() = 0;
    virtual HRESULT GetOwner(INetCfgComponent **component) = 0;
    virtual HRESULT GetDepth(ULONG *interfaces) = 0;
    virtual HRESULT EnumBindingInterfaces(IEnumNetCfgBindingInterface **interfaces) = 0;

protected:
    ~INetCfgBindingPath() = default;
};
inline constexpr IID IID_INetCfgBindingPath = {0xC0E8AE96, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
KESTREL_INTERFACE_IID(INetCfgBindingPath, IID_INetCfgBindingPath);

struct INetCfgClass : IUnknown
{
    // Searches only this class; in the host an id that isn't found gives S_FALSE with *component
    // null, a success code, so check the pointer.
    virtual HRESULT FindComponent(LPCSTR id, INetCfgComponent **component) = 0;
    virtual HRESULT EnumComponents(IEnumNetCfgComponent **components) = 0;

protected:
    ~INetCfgClass() = default;
};
inline constexpr IID IID_INetCfgClass = {0xC0E8AE97, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
KESTREL_INTERFACE_IID(INetCfgClass, IID_INetCfgClass);

struct INetCfgClassSetup : IUnknown
{
    // The host returns E_NOTIMPL here; components come in through Install with the id of a
    // registered INF, whose class must match this one.
    virtual HRESULT SelectAndInstall(HWND parent, OBO_TOKEN *obo, INetCfgComponent **component) = 0;
    virtual HRESULT Install(LPCSTR id, OBO_TOKEN *obo, DWORD setupFlags, DWORD upgradeFromBuild,
                            LPCSTR answerFile, LPCSTR answerSections, INetCfgComponent **component) = 0;
    // refs: the components that still need it (null for none).
    virtual HRESULT DeInstall(INetCfgComponent *component, OBO_TOKEN *obo, LPSTR *refs) = 0;

protected:
    ~INetCfgClassSetup() = default;
};
inline constexpr IID IID_INetCfgClassSetup = {0xC0E8AE9D, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
KESTREL_INTERFACE_IID(INetCfgClassSetup, IID_INetCfgClassSetup);

struct INetCfg : IUnknown
{
    // The host accepts any argument here and always succeeds; its Apply only counts calls and its
    // Cancel does nothing.
    virtual HRESULT Initialize(void *reserved) = 0;
    virtual HRESULT Uninitialize() = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Cancel() = 0;
    // A null classGuid lists components of every class; the host's enumerator holds a snapshot.
    virtual HRESULT EnumComponents(const GUID *classGuid, IEnumNetCfgComponent **components) = 0;
    virtual HRESULT FindComponent(LPCSTR id, INetCfgComponent **component) = 0;
    // The host builds a new class object per call for any class GUID and hands out whichever of
    // INetCfgClass or INetCfgClassSetup iid names.
    virtual HRESULT QueryNetCfgClass(const GUID *classGuid, REFIID iid, void **object) = 0;

protected:
    ~INetCfg() = default;
};
inline constexpr IID IID_INetCfg = {0xC0E8AE93, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
KESTREL_INTERFACE_IID(INetCfg, IID_INetCfg);

// Given to a notify object as the context of a LAN connection's property pages.
struct INetLanConnectionUiInfo : IUnknown
{
    virtual HRESULT GetDeviceGuid(GUID *guid) = 0;

protected:
    ~INetLanConnectionUiInfo() = default;
};
inline constexpr IID IID_INetLanConnectionUiInfo = {0xC08956A6, 0x1CD3, 0x11D1, {0xB1, 0xC5, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
KESTREL_INTERFACE_IID(INetLanConnectionUiInfo, IID_INetLanConnectionUiInfo);

struct INetCfgPnpReconfigCallback;

// The interfaces a notify object implements.
struct INetCfgComponentControl : IUnknown
{
    // Called once, right after the object is created; the host passes TRUE for installing and
    // keeps the object only when this succeeds.
    virtual HRESULT Initialize(INetCfgComponent *component, INetCfg *netCfg, BOOL installing) = 0;
    // After a change the host calls ApplyRegistryChanges then ApplyPnpChanges, or CancelChanges if
    // any step, these two included, fails.
    virtual HRESULT ApplyRegistryChanges() = 0;
    // The host passes nullptr for callback.
    virtual HRESULT ApplyPnpChanges(INetCfgPnpReconfigCallback *callback) = 0;
    virtual HRESULT CancelChanges() = 0;

protected:
    ~INetCfgComponentControl() = default;
};
inline constexpr IID IID_INetCfgComponentControl = {0x932238DF, 0xBEA1, 0x11D0, {0x92, 0x98, 0x00, 0xC0, 0x4F, 0xC9, 0x9D, 0xCF}};
KESTREL_INTERFACE_IID(INetCfgComponentControl, IID_INetCfgComponentControl);

struct INetCfgComponentSetup : IUnknown
{
    // Reached by QueryInterface on the control object. Install gets NSF_PRIMARYINSTALL on a new
    // component and Removing comes before its removal; a failure in either aborts the change.
    virtual HRESULT Install(DWORD setupFlags) = 0;
    virtual HRESULT Upgrade(DWORD setupFlags, DWORD upgradeFromBuild) = 0;
    virtual HRESULT ReadAnswerFile(LPCSTR answerFile, LPCSTR answerSections) = 0;
    virtual HRESULT Removing() = 0;

protected:
    ~INetCfgComponentSetup() = default;
};
inline constexpr IID IID_INetCfgComponentSetup = {0x932238E3, 0xBEA1, 0x11D0, {0x92, 0x98, 0x00, 0xC0, 0x4F, 0xC9, 0x9D, 0xCF}};
KESTREL_INTERFACE_IID(INetCfgComponentSetup, IID_INetCfgComponentSetup);

struct INetCfgComponentPropertyUi : IUnknown
{
    virtual HRESULT QueryPropertyUi(IUnknown *context) = 0;
    virtual HRESULT SetContext(IUnknown *context) = 0;
    // pages: an array of HPROPSHEETPAGE in task memory; *pageCount entries.
    virtual HRESULT MergePropPages(DWORD *defaultPages, BYTE **pages, UINT *pageCount, HWND parent,
                                   LPCSTR *startPage) = 0;
    virtual HRESULT ValidateProperties(HWND sheet) = 0;
    virtual HRESULT ApplyProperties() = 0;
    virtual HRESULT CancelProperties() = 0;

protected:
    ~INetCfgComponentPropertyUi() = default;
};
inline constexpr IID IID_INetCfgComponentPropertyUi = {0x932238E0, 0xBEA1, 0x11D0, {0x92, 0x98, 0x00, 0xC0, 0x4F, 0xC9, 0x9D, 0xCF}};
KESTREL_INTERFACE_IID(INetCfgComponentPropertyUi, IID_INetCfgComponentPropertyUi);

struct INetCfgComponentNotifyBinding : IUnknown
{
    // QueryBindingPath is asked first and acts as a veto: in the host anything but S_OK stops the
    // change, with S_FALSE turned into E_ABORT. Only then does NotifyBindingPath hear of it.
    virtual HRESULT QueryBindingPath(DWORD changeFlags, INetCfgBindingPath *path) = 0;
    virtual HRESULT NotifyBindingPath(DWORD changeFlags, INetCfgBindingPath *path) = 0;

protected:
    ~INetCfgComponentNotifyBinding() = default;
};
inline constexpr IID IID_INetCfgComponentNotifyBinding = {0x932238E1, 0xBEA1, 0x11D0, {0x92, 0x98, 0x00, 0xC0, 0x4F, 0xC9, 0x9D, 0xCF}};
KESTREL_INTERFACE_IID(INetCfgComponentNotifyBinding, IID_INetCfgComponentNotifyBinding);
