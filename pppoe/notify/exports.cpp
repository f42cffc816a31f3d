// Module entry points: class factory, registration, NT 4 control panel.
#include "pppoe/notify/ethlinkd.h"
#include "pppoe/notify/ethlinkd_notify.h"
#include "pppoe/notify/nt_property_sheet.h"
#include "pppoe/notify/registry_values.h"

#include <QApplication>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

using ethlinkd::KeyHolder;
using ethlinkd::setString;

namespace {

// Hands out CEthlinkdNotify objects to the network configuration. DllGetClassObject returns the
// single static g_factory below.
class CEthlinkdClassFactory : public IClassFactory
{
public:
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is static: it lives as long as the module.
    ULONG AddRef() override { return 2; }
    // Neither count is tracked, so Release never destroys the factory and LockServer is the only
    // way it affects DllCanUnloadNow.
    ULONG Release() override { return 1; }

    HRESULT CreateInstance(IUnknown *outer, REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // A new object starts with one reference (m_refs{1}). QueryInterface adds the caller's,
        // and Release then drops the starting one. On success the caller holds the only reference;
        // on failure nothing holds the object.
        auto *notify = new CEthlinkdNotify;
        const HRESULT hr = notify->QueryInterface(iid, object);
        notify->Release();
        return hr;
    }
    // LockServer(TRUE) and LockServer(FALSE) must come in pairs, since DllCanUnloadNow answers
    // S_OK only while g_moduleLocks is zero.
    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            ++g_moduleLocks;
        else
            --g_moduleLocks;
        return S_OK;
    }
};

CEthlinkdClassFactory g_factory;

// dladdr on an address inside this module, DllGetClassObject, yields the shared object's file
// name. realpath makes it absolute. If realpath fails, the name as loaded is used. If dladdr
// fails, the empty result makes DllRegisterServer return E_UNEXPECTED.
std::string modulePath()
{
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void *>(&DllGetClassObject), &info) || !info.dli_fname)
        return {};
    char resolved[4096];
    return ::realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

LONG writeKey(const std::string &path, LPCSTR valueName, const std::string &value)
{
    KeyHolder key;
    LONG rc = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    if (rc == ERROR_SUCCESS)
        rc = setString(key.get(), valueName, value);
    return rc;
}

// A key that is already gone counts as deleted, so unregistering twice, or after a partial
// registration, still succeeds.
LONG deleteKey(const std::string &path)
{
    const LONG rc = RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    return g_moduleObjects == 0 && g_moduleLocks == 0 ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_CEthlinkdNotify)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, object);
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    const std::string path = modulePath();
    if (path.empty())
        return E_UNEXPECTED;
    const std::string clsid = GuidToString(CLSID_CEthlinkdNotify);
    const std::string classKey = "CLSID\\" + clsid;
    const std::pair<std::string, std::pair<const char *, std::string>> entries[] = {
        {classKey, {nullptr, kEthlinkdVersionIndependentProgId}},
        {classKey + "\\InprocServer32", {nullptr, path}},
        {classKey + "\\InprocServer32", {"ThreadingModel", "Apartment"}},
        {classKey + "\\ProgID", {nullptr, kEthlinkdProgId}},
        {classKey + "\\VersionIndependentProgID", {nullptr, kEthlinkdVersionIndependentProgId}},
        {kEthlinkdProgId, {nullptr, kEthlinkdVersionIndependentProgId}},
        {std::string(kEthlinkdProgId) + "\\CLSID", {nullptr, clsid}},
        {kEthlinkdVersionIndependentProgId, {nullptr, kEthlinkdVersionIndependentProgId}},
        {std::string(kEthlinkdVersionIndependentProgId) + "\\CLSID", {nullptr, clsid}},
        {std::string(kEthlinkdVersionIndependentProgId) + "\\CurVer", {nullptr, kEthlinkdProgId}},
    };
    // Entries are written in table order, and the first failure ends registration. Keys written
    // before it stay in place; DllUnregisterServer removes them.
    for (const auto &e : entries)
        if (const LONG rc = writeKey(e.first, e.second.first, e.second.second); rc != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(rc);
    return S_OK;
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer()
{
    const std::string keys[] = {"CLSID\\" + GuidToString(CLSID_CEthlinkdNotify), kEthlinkdProgId,
                                kEthlinkdVersionIndependentProgId};
    // Every key is tried; the first failure is the answer.
    LONG result = ERROR_SUCCESS;
    // Every key is deleted even after an earlier failure. If the CLSID tree fails with access
    // denied and the other two succeed, the answer is that access-denied code.
    for (const std::string &key : keys) {
        const LONG rc = deleteKey(key);
        if (result == ERROR_SUCCESS)
            result = rc;
    }
    return result == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(result);
}

__attribute__((visibility("default"))) BOOL WindowsNTControlPanel(DWORD argc, LPSTR *argv, LPCSTR *result)
{
    unsigned long long parent = 0;
    // argv[0] is read as a hexadecimal window handle. "1A2B" gives 0x1A2B. "1A2Bz" and "" give 0,
    // because parsing either stopped early or consumed nothing, and the sheet then opens without a
    // parent.
    if (argc >= 1 && argv && argv[0]) {
        char *end = nullptr;
        parent = std::strtoull(argv[0], &end, 16);
        if (end == argv[0] || *end != '\0')
            parent = 0; // not a window handle
    }
    // The sheet uses widgets, so it needs a QApplication in the calling process. Without one the
    // answer is "STATUS_FAILED" and no window opens.
    const char *answer = qobject_cast<QApplication *>(QCoreApplication::instance())
                             ? runNtPropertySheet(parent)
                             : "STATUS_FAILED";
    if (result)
        *result = answer;
    // Always TRUE: the outcome is carried only by the status string in *result.
    return TRUE;
}

} // extern "C"
