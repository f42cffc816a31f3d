// Task memory and in-process servers loaded by absolute path.
#include "platform/com/com.h"
#include "platform/registry/registry.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

void *CoTaskMemAlloc(std::size_t size)
{
    // A zero-byte request is made one byte so that success still gives a usable pointer.
    return std::malloc(size ? size : 1);
}

void CoTaskMemFree(void *memory)
{
    std::free(memory);
}

char *CoTaskMemStrDup(const std::string &text)
{
    // One extra byte for the terminator; the result is null when allocation fails.
    auto *copy = static_cast<char *>(CoTaskMemAlloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

namespace {

struct LoadedModule
{
    void *handle = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
};

std::mutex g_modulesMutex;
std::map<std::string, LoadedModule> g_modules;

HRESULT loadModule(const std::string &path, LoadedModule *module)
{
    // An empty or relative path fails before dlopen, so no search path is ever used.
    if (path.empty() || path[0] != '/')
        return CO_E_DLLNOTFOUND;
    // The lock spans both the lookup and dlopen, so two threads asking for one path open it only
    // once.
    std::lock_guard<std::mutex> lock(g_modulesMutex);
    auto found = g_modules.find(path);
    if (found == g_modules.end()) {
        // RTLD_NOW resolves every symbol at load time, so a module with unresolved symbols fails
        // here. RTLD_LOCAL keeps its symbols away from modules loaded later.
        void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return CO_E_DLLNOTFOUND;
        LoadedModule loaded;
        loaded.handle = handle;
        loaded.getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
        // Optional: without it CoModuleCanUnloadNow answers S_FALSE.
        loaded.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));
        // A module with no DllGetClassObject is closed and not cached, so a later call tries it
        // again.
        if (!loaded.getClassObject) {
            ::dlclose(handle);
            return CO_E_ERRORINDLL;
        }
        // Entries are never removed from the map and handles are never closed.
        found = g_modules.emplace(path, loaded).first;
    }
    *module = found->second;
    return S_OK;
}

} // namespace

HRESULT CoGetClassObjectFromModule(const std::string &modulePath, REFCLSID clsid, REFIID iid,
                                   void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    LoadedModule module;
    const HRESULT hr = loadModule(modulePath, &module);
    if (FAILED(hr))
        return hr;
    return module.getClassObject(clsid, iid, object);
}

HRESULT CoGetClassObject(REFCLSID clsid, REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // For kNet this gives "CLSID\{4D36E972-E325-11CE-BFC1-08002BE10318}\InprocServer32".
    const std::string keyName = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    char path[4096];
    DWORD size = sizeof path;
    DWORD type = 0;
    // A null value name reads the key's default value; size comes back as the number of bytes
    // stored.
    const LONG rc = RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(path), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
        return REGDB_E_CLASSNOTREG;
    path[sizeof path - 1] = '\0';
    // The stored terminator is counted in size, so size - 1 is where it sits. The previous line
    // ends the buffer in every case.
    path[size - 1] = '\0';
    return CoGetClassObjectFromModule(path, clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    // The factory is released when the ComPtr goes out of scope after CreateInstance. The null
    // outer means no aggregation.
    HRESULT hr = CoGetClassObject(clsid, IID_IClassFactory, factory.putVoid());
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(nullptr, iid, object);
}

HRESULT CoModuleCanUnloadNow(const std::string &modulePath)
{
    std::lock_guard<std::mutex> lock(g_modulesMutex);
    const auto found = g_modules.find(modulePath);
    // A module that was never loaded, or that has no DllCanUnloadNow, counts as still in use.
    if (found == g_modules.end() || !found->second.canUnloadNow)
        return S_FALSE;
    return found->second.canUnloadNow();
}
