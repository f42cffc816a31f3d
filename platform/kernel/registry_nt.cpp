// The kernel's registry calls over the registry layer. Texts are UTF-16 on
// this side and UTF-8 in the store; string values are converted both ways.
#include "platform/kernel/system.h"
#include "platform/registry/registry.h"

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace {

// A heap wrapper whose address is the HANDLE given out. g_keys holds every live one, so a handle
// is checked before it is used.
struct KeyHandle {
    HKEY key;
};

std::mutex g_keysLock;
std::set<KeyHandle *> g_keys;

// The wrapper stays in g_keys until closeKey erases and deletes it.
HANDLE wrap(HKEY key)
{
    auto *h = new KeyHandle{key};
    std::lock_guard<std::mutex> lock(g_keysLock);
    g_keys.insert(h);
    return h;
}

// Gives null for any pointer not in g_keys, such as a closed handle or one from another table, so
// callers answer STATUS_INVALID_PARAMETER instead of reading through it.
HKEY unwrap(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_keysLock);
    auto *h = static_cast<KeyHandle *>(handle);
    return g_keys.count(h) ? h->key : nullptr;
}

// Every code without a case here becomes STATUS_UNSUCCESSFUL.
NTSTATUS fromWin32(LONG e)
{
    switch (e) {
    case ERROR_SUCCESS:
        return STATUS_SUCCESS;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return STATUS_OBJECT_NAME_NOT_FOUND;
    case ERROR_NO_MORE_ITEMS:
        return STATUS_NO_MORE_ENTRIES;
    case ERROR_ACCESS_DENIED:
        return STATUS_INVALID_PARAMETER;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return STATUS_INSUFFICIENT_RESOURCES;
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

bool isText(ULONG type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Store form (UTF-8) to kernel form (UTF-16), keeping every terminator.
std::vector<UCHAR> toKernel(ULONG type, const std::vector<BYTE> &data)
{
    // Non-text types are copied byte for byte. Text is converted one code unit at a time, so each
    // UTF-8 zero becomes a UTF-16 zero and REG_MULTI_SZ separators and terminators survive. The
    // result is two bytes per UTF-16 unit.
    if (!isText(type))
        return std::vector<UCHAR>(data.begin(), data.end());
    std::u16string wide = KeUtf8ToUtf16(std::string(data.begin(), data.end()));
    std::vector<UCHAR> out(wide.size() * 2);
    std::memcpy(out.data(), wide.data(), out.size());
    return out;
}

// An odd size loses its last byte, since only whole UTF-16 units are converted. Zeros go through
// KeUnicodeToUtf8 like any other unit.
std::vector<BYTE> toStore(ULONG type, const void *data, ULONG size)
{
    const auto *p = static_cast<const BYTE *>(data);
    if (!isText(type))
        return std::vector<BYTE>(p, p + size);
    UNICODE_STRING s;
    s.Buffer = const_cast<PWSTR>(static_cast<PCWSTR>(data));
    s.Length = USHORT(size & ~1u);
    s.MaximumLength = s.Length;
    std::string narrow = KeUnicodeToUtf8(&s);
    return std::vector<BYTE>(narrow.begin(), narrow.end());
}

// A null name becomes the empty string.
std::string nameOf(PUNICODE_STRING name) { return name ? KeUnicodeToUtf8(name) : std::string(); }

// Splits an object name into a root and a subkey path.
bool resolve(POBJECT_ATTRIBUTES a, HKEY *root, std::string *path)
{
    // With RootDirectory, the whole name is a path below that open key, which must be a live key
    // handle. Otherwise the name must start with one of the two prefixes, matched without regard
    // to case and followed by the end or a backslash, so "\registry\machinery" is refused.
    // "\Registry\Machine\Software\KernelTest" gives HKEY_LOCAL_MACHINE and "Software\KernelTest",
    // with the rest keeping its case; the bare prefix gives an empty path.
    std::string name = nameOf(a->ObjectName);
    if (a->RootDirectory) {
        *root = unwrap(a->RootDirectory);
        *path = name;
        return *root != nullptr;
    }
    static const struct {
        const char *prefix;
        HKEY root;
    } roots[] = {{"\\registry\\machine", HKEY_LOCAL_MACHINE}, {"\\registry\\user", HKEY_USERS}};
    std::string lowerName;
    for (char c : name)
        lowerName += char(std::tolower(static_cast<unsigned char>(c)));
    for (auto &r : roots) {
        size_t n = std::strlen(r.prefix);
        if (lowerName.compare(0, n, r.prefix) == 0 &&
            (lowerName.size() == n || lowerName[n] == '\\')) {
            *root = r.root;
            *path = name.size() > n ? name.substr(n + 1) : std::string();
            return true;
        }
    }
    return false;
}

// The first query learns only the type and size. The second fills data and is made only when the
// value is not empty, so a value of size 0 is found with empty data.
bool readValue(HKEY key, const std::string &name, DWORD *type, std::vector<BYTE> *data)
{
    DWORD size = 0;
    if (RegQueryValueEx(key, name.c_str(), nullptr, type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    data->resize(size);
    if (size == 0)
        return true;
    return RegQueryValueEx(key, name.c_str(), nullptr, type, data->data(), &size) ==
           ERROR_SUCCESS;
}

} // namespace

namespace kernel::detail {
// The handle is erased under the lock first, so no later unwrap finds it; the key is then closed
// and the wrapper freed outside the lock. wasKey tells the caller whether the handle was a key
// handle at all.
NTSTATUS closeKey(HANDLE handle, bool *wasKey)
{
    KeyHandle *h;
    {
        std::lock_guard<std::mutex> lock(g_keysLock);
        h = static_cast<KeyHandle *>(handle);
        *wasKey = g_keys.erase(h) != 0;
    }
    if (!*wasKey)
        return STATUS_INVALID_PARAMETER;
    RegCloseKey(h->key);
    delete h;
    return STATUS_SUCCESS;
}
} // namespace kernel::detail

// The key is created when missing. PLUGPLAY_REGKEY_DEVICE opens "Device Parameters" below the path
// from driverKeyPath, and other key types open that path itself. An empty path gives
// STATUS_INVALID_PARAMETER.
NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT pdo, ULONG keyType, ACCESS_MASK access,
                                 PHANDLE key)
{
    std::string path = kernel::driverKeyPath(pdo);
    if (path.empty())
        return STATUS_INVALID_PARAMETER;
    if (keyType == PLUGPLAY_REGKEY_DEVICE)
        path += "\\Device Parameters";
    HKEY k = nullptr;
    LONG e = RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            access, nullptr, &k, nullptr);
    if (e != ERROR_SUCCESS)
        return fromWin32(e);
    *key = wrap(k);
    return STATUS_SUCCESS;
}

// Opens only an existing key. A name that resolve refuses answers STATUS_OBJECT_NAME_NOT_FOUND
// without asking the store.
NTSTATUS ZwOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes)
{
    HKEY root;
    std::string path;
    if (!resolve(attributes, &root, &path))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    HKEY k = nullptr;
    LONG e = RegOpenKeyEx(root, path.c_str(), 0, access, &k);
    if (e != ERROR_SUCCESS)
        return fromWin32(e);
    *key = wrap(k);
    return STATUS_SUCCESS;
}

// The title index, class and options arguments are ignored. disposition, when given, receives what
// RegCreateKeyEx reported.
NTSTATUS ZwCreateKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG,
                     PUNICODE_STRING, ULONG, PULONG disposition)
{
    HKEY root;
    std::string path;
    if (!resolve(attributes, &root, &path))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    HKEY k = nullptr;
    DWORD disp = 0;
    LONG e = RegCreateKeyEx(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                            nullptr, &k, &disp);
    if (e != ERROR_SUCCESS)
        return fromWin32(e);
    if (disposition)
        *disposition = disp;
    *key = wrap(k);
    return STATUS_SUCCESS;
}

// resultLength gets the full size needed before any buffer check. Below the header nothing is
// written (STATUS_BUFFER_TOO_SMALL). A buffer that holds the header but not the data gets Type and
// DataLength with STATUS_BUFFER_OVERFLOW, so the caller can size a second call. The test's
// six-unit REG_SZ needs 12 + 12 = 24 bytes, so 14 overflows.
NTSTATUS ZwQueryValueKey(HANDLE key, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS cls,
                         PVOID info, ULONG length, PULONG resultLength)
{
    HKEY k = unwrap(key);
    // Only KeyValuePartialInformation is served.
    if (!k || cls != KeyValuePartialInformation)
        return STATUS_INVALID_PARAMETER;
    DWORD type = 0;
    std::vector<BYTE> raw;
    if (!readValue(k, nameOf(name), &type, &raw))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    std::vector<UCHAR> data = toKernel(type, raw);
    ULONG header = ULONG(offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data));
    ULONG needed = header + ULONG(data.size());
    if (resultLength)
        *resultLength = needed;
    if (length < header)
        return STATUS_BUFFER_TOO_SMALL;
    auto *p = static_cast<KEY_VALUE_PARTIAL_INFORMATION *>(info);
    p->TitleIndex = 0;
    p->Type = type;
    p->DataLength = ULONG(data.size());
    if (length < needed)
        return STATUS_BUFFER_OVERFLOW;
    std::memcpy(p->Data, data.data(), data.size());
    return STATUS_SUCCESS;
}

// Text values are stored as UTF-8 and come back as UTF-16 through toKernel.
NTSTATUS ZwSetValueKey(HANDLE key, PUNICODE_STRING name, ULONG, ULONG type, PVOID data,
                       ULONG size)
{
    HKEY k = unwrap(key);
    if (!k)
        return STATUS_INVALID_PARAMETER;
    std::vector<BYTE> stored = toStore(type, data, size);
    return fromWin32(RegSetValueEx(k, nameOf(name).c_str(), 0, type, stored.data(),
                                   DWORD(stored.size())));
}

NTSTATUS ZwDeleteValueKey(HANDLE key, PUNICODE_STRING name)
{
    HKEY k = unwrap(key);
    if (!k)
        return STATUS_INVALID_PARAMETER;
    return fromWin32(RegDeleteValue(k, nameOf(name).c_str()));
}

// Uses the same size protocol as ZwQueryValueKey. Names are fetched into a 256-character buffer,
// and NameLength is in bytes with no terminator. An index past the last subkey ends as
// STATUS_NO_MORE_ENTRIES through fromWin32.
NTSTATUS ZwEnumerateKey(HANDLE key, ULONG index, KEY_INFORMATION_CLASS cls, PVOID info,
                        ULONG length, PULONG resultLength)
{
    HKEY k = unwrap(key);
    if (!k || cls != KeyBasicInformation)
        return STATUS_INVALID_PARAMETER;
    char name[256];
    DWORD nameSize = sizeof(name);
    // nameSize comes back as the length of the name, which sizes the string built from it.
    LONG e = RegEnumKeyEx(k, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (e != ERROR_SUCCESS)
        return fromWin32(e);
    std::u16string wide = KeUtf8ToUtf16(std::string(name, nameSize));
    ULONG header = ULONG(offsetof(KEY_BASIC_INFORMATION, Name));
    ULONG needed = header + ULONG(wide.size() * 2);
    if (resultLength)
        *resultLength = needed;
    if (length < header)
        return STATUS_BUFFER_TOO_SMALL;
    auto *p = static_cast<KEY_BASIC_INFORMATION *>(info);
    p->LastWriteTime.QuadPart = 0;
    p->TitleIndex = 0;
    p->NameLength = ULONG(wide.size() * 2);
    if (length < needed)
        return STATUS_BUFFER_OVERFLOW;
    std::memcpy(p->Name, wide.data(), wide.size() * 2);
    return STATUS_SUCCESS;
}

// Uses the same size protocol as ZwQueryValueKey. The value is read again by name to get its data,
// which also replaces type; if that read fails, the answer is STATUS_UNSUCCESSFUL.
NTSTATUS ZwEnumerateValueKey(HANDLE key, ULONG index, KEY_VALUE_INFORMATION_CLASS cls, PVOID info,
                             ULONG length, PULONG resultLength)
{
    HKEY k = unwrap(key);
    if (!k || cls != KeyValueFullInformation)
        return STATUS_INVALID_PARAMETER;
    char name[16384];
    DWORD nameSize = sizeof(name);
    DWORD type = 0;
    LONG e = RegEnumValue(k, index, name, &nameSize, nullptr, &type, nullptr, nullptr);
    if (e != ERROR_SUCCESS)
        return fromWin32(e);
    std::string valueName(name, nameSize);
    std::vector<BYTE> raw;
    if (!readValue(k, valueName, &type, &raw))
        return STATUS_UNSUCCESSFUL;
    std::vector<UCHAR> data = toKernel(type, raw);
    std::u16string wide = KeUtf8ToUtf16(valueName);
    ULONG header = ULONG(offsetof(KEY_VALUE_FULL_INFORMATION, Name));
    // The data starts after the UTF-16 name, rounded up to a multiple of four: a header plus name
    // of 30 bytes puts it at 32. DataOffset counts from the start of info.
    ULONG dataOffset = (header + ULONG(wide.size() * 2) + 3) & ~3u;
    ULONG needed = dataOffset + ULONG(data.size());
    if (resultLength)
        *resultLength = needed;
    if (length < header)
        return STATUS_BUFFER_TOO_SMALL;
    auto *p = static_cast<KEY_VALUE_FULL_INFORMATION *>(info);
    p->TitleIndex = 0;
    p->Type = type;
    p->DataOffset = dataOffset;
    p->DataLength = ULONG(data.size());
    p->NameLength = ULONG(wide.size() * 2);
    if (length < needed)
        return STATUS_BUFFER_OVERFLOW;
    std::memcpy(p->Name, wide.data(), wide.size() * 2);
    std::memcpy(static_cast<UCHAR *>(info) + dataOffset, data.data(), data.size());
    return STATUS_SUCCESS;
}
