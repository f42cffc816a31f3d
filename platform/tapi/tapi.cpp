// Line devices and their configuration in the registry.
#include "platform/tapi/tapi.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <cstring>
#include <mutex>
#include <set>
#include <strings.h>
#include <vector>

namespace {

// Each line is a subkey of this key named by its device id. lineKey builds those names and lineIds
// parses them back.
constexpr char kLinesKey[] = "SOFTWARE\\Kestrel\\Telephony\\Lines";
constexpr char kLineClass[] = "tapi/line";
// Subkeys whose number is this value or higher are ignored by lineIds, so they never count as
// lines.
constexpr DWORD kMaxLines = 10000;

// For example, id 7 gives "...\Lines\0007" and id 12345 gives "...\Lines\12345". Sixteen bytes
// hold the backslash, up to ten digits and the terminator.
std::string lineKey(DWORD deviceId)
{
    char name[16];
    std::snprintf(name, sizeof name, "\\%04u", unsigned(deviceId));
    return kLinesKey + std::string(name);
}

// Reads with two queries: the first gets the size, the second fills the buffer, which is then
// trimmed to the size actually returned. A missing line key gives LINEERR_BADDEVICEID. A line
// without this value gives 0 and empty data, so callers can tell "no line" from "nothing stored
// yet".
LONG readValue(DWORD deviceId, LPCSTR valueName, std::vector<BYTE> *data)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, lineKey(deviceId).c_str(), 0, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        return LINEERR_BADDEVICEID;
    DWORD size = 0;
    rc = RegQueryValueEx(key, valueName, nullptr, nullptr, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        data->resize(size);
        rc = RegQueryValueEx(key, valueName, nullptr, nullptr, data->data(), &size);
        data->resize(size);
    }
    RegCloseKey(key);
    // A missing value is success with no bytes. This is how a line that has never been configured
    // yields a zero-length configuration.
    if (rc == ERROR_FILE_NOT_FOUND) {
        data->clear();
        return 0;
    }
    return rc == ERROR_SUCCESS ? 0 : LINEERR_OPERATIONFAILED;
}

// Device ids of all lines, in order.
std::vector<DWORD> lineIds()
{
    std::vector<DWORD> ids;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kLinesKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ids;
    char name[256];
    for (DWORD i = 0; RegEnumKey(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        char *end = nullptr;
        const unsigned long id = std::strtoul(name, &end, 10);
        // Only names that parse completely as a decimal number below kMaxLines count. For example,
        // "0003" gives 3, while "3x" or "abc" is skipped.
        if (end != name && *end == '\0' && id < kMaxLines)
            ids.push_back(DWORD(id));
    }
    RegCloseKey(key);
    return ids;
}

std::mutex g_appsMutex;
// The handles that lineInitializeEx has issued and lineShutdown has not yet taken back. Every
// access goes through g_appsMutex.
std::set<HLINEAPP> g_apps;

// Handles are checked against g_apps rather than dereferenced, so a stale or foreign HLINEAPP is
// refused.
bool validApp(HLINEAPP app)
{
    std::lock_guard<std::mutex> lock(g_appsMutex);
    return g_apps.count(app) != 0;
}

// A null class is refused; otherwise the match ignores case.
bool isLineClass(LPCSTR deviceClass)
{
    return deviceClass && ::strcasecmp(deviceClass, kLineClass) == 0;
}

} // namespace

// The object behind an HLINEAPP. It holds the callback given to lineInitializeEx and is freed by
// lineShutdown.
struct LineApp
{
    LINECALLBACK callback;
};

LONG TapiProviderAddLine(LPCSTR addressName, const BYTE *providerInfo, DWORD size, DWORD *deviceId)
{
    if (!addressName || (!providerInfo && size) || !deviceId)
        return LINEERR_INVALPOINTER;
    DWORD id = 0;
    for (DWORD used : lineIds())
        id = std::max(id, used + 1);
    HKEY key = nullptr;
    LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, lineKey(id).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return LINEERR_OPERATIONFAILED;
    rc = RegSetValueEx(key, "AddressName", 0, REG_SZ, reinterpret_cast<const BYTE *>(addressName),
                       DWORD(std::strlen(addressName) + 1));
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueEx(key, "ProviderInfo", 0, REG_BINARY, providerInfo, size);
    RegCloseKey(key);
    // If either value cannot be written, the new key is deleted again, so no line is left half
    // made.
    if (rc != ERROR_SUCCESS) {
        RegDeleteTree(HKEY_LOCAL_MACHINE, lineKey(id).c_str());
        return LINEERR_OPERATIONFAILED;
    }
    *deviceId = id;
    return 0;
}

// Deletes the line key with everything under it; an id that is not there gives
// LINEERR_BADDEVICEID.
LONG TapiProviderRemoveLine(DWORD deviceId)
{
    const LONG rc = RegDeleteTree(HKEY_LOCAL_MACHINE, lineKey(deviceId).c_str());
    if (rc == ERROR_FILE_NOT_FOUND)
        return LINEERR_BADDEVICEID;
    return rc == ERROR_SUCCESS ? 0 : LINEERR_OPERATIONFAILED;
}

LONG lineInitializeEx(HLINEAPP *lineApp, void *, LINECALLBACK callback, LPCSTR, DWORD *numDevs,
                      DWORD *apiVersion, LINEINITIALIZEEXPARAMS *params)
{
    if (!lineApp || !numDevs || !apiVersion)
        return LINEERR_INVALPOINTER;
    if (params && params->dwTotalSize < sizeof(LINEINITIALIZEEXPARAMS))
        return LINEERR_STRUCTURETOOSMALL;
    DWORD count = 0;
    for (DWORD id : lineIds())
        count = std::max(count, id + 1);
    auto *app = new LineApp{callback};
    {
        std::lock_guard<std::mutex> lock(g_appsMutex);
        g_apps.insert(app);
    }
    *lineApp = app;
    *numDevs = count;
    if (*apiVersion == 0 || *apiVersion > TAPI_VERSION3_0)
        *apiVersion = TAPI_VERSION3_0;
    return 0;
}

// The handle is erased under the lock before it is deleted, so a second shutdown with the same
// handle finds nothing and fails with LINEERR_INVALAPPHANDLE.
LONG lineShutdown(HLINEAPP lineApp)
{
    std::lock_guard<std::mutex> lock(g_appsMutex);
    if (!g_apps.erase(lineApp))
        return LINEERR_INVALAPPHANDLE;
    delete lineApp;
    return 0;
}

LONG lineNegotiateAPIVersion(HLINEAPP lineApp, DWORD deviceId, DWORD lowVersion, DWORD highVersion,
                             DWORD *apiVersion, LINEEXTENSIONID *extensionId)
{
    if (!validApp(lineApp))
        return LINEERR_INVALAPPHANDLE;
    if (!apiVersion)
        return LINEERR_INVALPOINTER;
    std::vector<BYTE> name;
    // This only checks that the line key exists; a line whose AddressName is missing still passes
    // here.
    if (readValue(deviceId, "AddressName", &name) != 0)
        return LINEERR_BADDEVICEID;
    // The requested range must overlap 1.0 to 3.0. For example, low 1.0 and high 4.0 negotiate
    // 3.0, while low 4.0 is incompatible.
    if (lowVersion > TAPI_VERSION3_0 || highVersion < TAPI_VERSION1_0 || lowVersion > highVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    *apiVersion = std::min(highVersion, TAPI_VERSION3_0);
    if (extensionId)
        *extensionId = LINEEXTENSIONID{0, 0, 0, 0};
    return 0;
}

// Uses the caller-sized record protocol: dwNeededSize is always filled in, but the variable part
// is written only if the caller's dwTotalSize has room for it.
LONG lineGetDevCaps(HLINEAPP lineApp, DWORD deviceId, DWORD, DWORD, LINEDEVCAPS *caps)
{
    if (!validApp(lineApp))
        return LINEERR_INVALAPPHANDLE;
    if (!caps)
        return LINEERR_INVALPOINTER;
    if (caps->dwTotalSize < sizeof(LINEDEVCAPS))
        return LINEERR_STRUCTURETOOSMALL;
    std::vector<BYTE> name, info;
    if (readValue(deviceId, "AddressName", &name) != 0 || name.empty())
        return LINEERR_BADDEVICEID;
    if (LONG rc = readValue(deviceId, "ProviderInfo", &info); rc != 0)
        return rc;
    const DWORD total = caps->dwTotalSize;
    // Only the fixed part is zeroed, and the caller's dwTotalSize is restored. When the record is
    // too small, offsets and sizes stay 0 and dwUsedSize is just the fixed size.
    std::memset(caps, 0, sizeof(LINEDEVCAPS));
    caps->dwTotalSize = total;
    caps->dwPermanentLineID = deviceId;
    caps->dwStringFormat = STRINGFORMAT_ASCII;
    // For example, 20 bytes of provider information and a 22-byte name, counting its terminator,
    // need 36 + 20 + 22 = 78 bytes.
    caps->dwNeededSize = DWORD(sizeof(LINEDEVCAPS) + info.size() + name.size());
    caps->dwUsedSize = sizeof(LINEDEVCAPS);
    if (caps->dwNeededSize <= total) {
        BYTE *base = reinterpret_cast<BYTE *>(caps);
        caps->dwProviderInfoOffset = caps->dwUsedSize;
        caps->dwProviderInfoSize = DWORD(info.size());
        if (!info.empty())
            std::memcpy(base + caps->dwProviderInfoOffset, info.data(), info.size());
        // The name follows the provider information directly, so both lie inside dwNeededSize.
        caps->dwLineNameOffset = caps->dwProviderInfoOffset + caps->dwProviderInfoSize;
        caps->dwLineNameSize = DWORD(name.size());
        std::memcpy(base + caps->dwLineNameOffset, name.data(), name.size());
        caps->dwUsedSize = caps->dwNeededSize;
    }
    return 0;
}

// Follows the same protocol as lineGetDevCaps, with the line's DevConfig value as a binary string.
// A line that was never configured returns a zero-length string.
LONG lineGetDevConfigA(DWORD deviceId, VARSTRING *config, LPCSTR deviceClass)
{
    if (!config)
        return LINEERR_INVALPOINTER;
    if (!isLineClass(deviceClass))
        return LINEERR_INVALDEVICECLASS;
    if (config->dwTotalSize < sizeof(VARSTRING))
        return LINEERR_STRUCTURETOOSMALL;
    std::vector<BYTE> name, data;
    if (readValue(deviceId, "AddressName", &name) != 0 || name.empty())
        return LINEERR_BADDEVICEID;
    if (LONG rc = readValue(deviceId, "DevConfig", &data); rc != 0)
        return rc;
    const DWORD total = config->dwTotalSize;
    std::memset(config, 0, sizeof(VARSTRING));
    config->dwTotalSize = total;
    config->dwStringFormat = STRINGFORMAT_BINARY;
    // For example, a 7-byte configuration needs sizeof(VARSTRING) + 7. A buffer 4 bytes past the
    // fixed part gets only that needed size back.
    config->dwNeededSize = DWORD(sizeof(VARSTRING) + data.size());
    config->dwUsedSize = sizeof(VARSTRING);
    if (config->dwNeededSize <= total) {
        config->dwStringOffset = sizeof(VARSTRING);
        config->dwStringSize = DWORD(data.size());
        if (!data.empty())
            std::memcpy(reinterpret_cast<BYTE *>(config) + config->dwStringOffset, data.data(), data.size());
        config->dwUsedSize = config->dwNeededSize;
    }
    return 0;
}

// The key is opened, never created, so a removed or unknown id gives LINEERR_BADDEVICEID. A null
// config with size 0 stores an empty value.
LONG lineSetDevConfigA(DWORD deviceId, const void *config, DWORD size, LPCSTR deviceClass)
{
    if (!config && size)
        return LINEERR_INVALPOINTER;
    if (!isLineClass(deviceClass))
        return LINEERR_INVALDEVICECLASS;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, lineKey(deviceId).c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return LINEERR_BADDEVICEID;
    const LONG rc = RegSetValueEx(key, "DevConfig", 0, REG_BINARY, static_cast<const BYTE *>(config), size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 0 : LINEERR_OPERATIONFAILED;
}

// ---- TAPI 3 objects over the same lines.

namespace {

// Only success, bad class or pointer, and out of memory have their own HRESULTs. Every other line
// error, LINEERR_BADDEVICEID among them, becomes E_FAIL.
HRESULT fromLineError(LONG rc)
{
    switch (rc) {
    case 0:
        return S_OK;
    case LINEERR_INVALDEVICECLASS:
    case LINEERR_INVALPOINTER:
        return E_INVALIDARG;
    case LINEERR_NOMEM:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

// One line seen as a TAPI 3 address. It keeps the device id and the name read at enumeration, and
// routes configuration through lineGetDevConfigA and lineSetDevConfigA, so both APIs share one
// stored value.
class CAddress : public ComObject<ITAddress, ITLegacyAddressMediaControl>
{
public:
    CAddress(DWORD deviceId, std::string name) : m_deviceId(deviceId), m_name(std::move(name)) {}

    HRESULT get_AddressName(LPSTR *name) override
    {
        if (!name)
            return E_POINTER;
        *name = CoTaskMemStrDup(m_name);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    // The device id is handed back as a 4-byte buffer in task memory, which the caller frees.
    HRESULT GetID(LPCSTR deviceClass, DWORD *size, BYTE **deviceId) override
    {
        if (!size || !deviceId)
            return E_POINTER;
        if (!isLineClass(deviceClass))
            return E_INVALIDARG;
        *deviceId = static_cast<BYTE *>(CoTaskMemAlloc(sizeof(DWORD)));
        if (!*deviceId)
            return E_OUTOFMEMORY;
        std::memcpy(*deviceId, &m_deviceId, sizeof(DWORD));
        *size = sizeof(DWORD);
        return S_OK;
    }
    // The first call, with a bare VARSTRING, learns the needed size; the second fills a buffer of
    // exactly that size. The stored value can change between the two calls.
    HRESULT GetDevConfig(LPCSTR deviceClass, DWORD *size, BYTE **config) override
    {
        if (!size || !config)
            return E_POINTER;
        *config = nullptr;
        *size = 0;
        VARSTRING probe{};
        probe.dwTotalSize = sizeof probe;
        LONG rc = lineGetDevConfigA(m_deviceId, &probe, deviceClass);
        if (rc != 0)
            return fromLineError(rc);
        std::vector<BYTE> buffer(probe.dwNeededSize);
        auto *full = reinterpret_cast<VARSTRING *>(buffer.data());
        full->dwTotalSize = DWORD(buffer.size());
        rc = lineGetDevConfigA(m_deviceId, full, deviceClass);
        if (rc != 0)
            return fromLineError(rc);
        if (full->dwNeededSize > full->dwTotalSize)
            return E_FAIL; // changed under us
        *config = static_cast<BYTE *>(CoTaskMemAlloc(full->dwStringSize));
        if (!*config)
            return E_OUTOFMEMORY;
        // Only the string part is handed back, copied out of the record at its offset.
        std::memcpy(*config, buffer.data() + full->dwStringOffset, full->dwStringSize);
        *size = full->dwStringSize;
        return S_OK;
    }
    HRESULT SetDevConfig(LPCSTR deviceClass, DWORD size, BYTE *config) override
    {
        return fromLineError(lineSetDevConfigA(m_deviceId, config, size, deviceClass));
    }

private:
    DWORD m_deviceId;
    std::string m_name;
};

using CEnumAddress = ComEnumerator<IEnumAddress, ITAddress>;

// Initialize and Shutdown only toggle m_initialized. EnumerateAddresses refuses to run while it is
// false.
class CTapi : public ComObject<ITTAPI>
{
public:
    HRESULT Initialize() override
    {
        m_initialized = true;
        return S_OK;
    }
    HRESULT Shutdown() override
    {
        m_initialized = false;
        return S_OK;
    }
    HRESULT EnumerateAddresses(IEnumAddress **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!m_initialized)
            return E_UNEXPECTED;
        std::vector<ComPtr<ITAddress>> items;
        // The enumerator is a snapshot taken now; lines added or removed later do not appear in
        // it.
        for (DWORD id : lineIds()) {
            std::vector<BYTE> name;
            // A line with no stored name gets no address object.
            if (readValue(id, "AddressName", &name) != 0 || name.empty())
                continue;
            std::string text(reinterpret_cast<const char *>(name.data()), name.size());
            // The text is cut at its first NUL, which drops the terminator stored with the REG_SZ
            // value.
            text.resize(std::strlen(text.c_str()));
            items.push_back(ComPtr<ITAddress>::attach(new CAddress(id, text)));
        }
        *out = new CEnumAddress(std::move(items));
        return S_OK;
    }

private:
    bool m_initialized = false;
};

} // namespace

// Each call gives a new object that has not been initialized.
HRESULT TapiCreateObject(ITTAPI **tapi)
{
    if (!tapi)
        return E_POINTER;
    *tapi = new CTapi;
    return S_OK;
}
