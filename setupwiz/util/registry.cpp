/*
 * Wraps the Win32 registry calls around a root key and a current key path. OpenKey only checks
 * that the path can be opened, or creates it, and then stores it. Every value call opens the key
 * afresh with the access it needs, and each call records its result in m_lastError. Strings and
 * multi-strings are bounded by fixed sizes on both read and write, and DWORDs are written and read
 * as four little-endian bytes.
 */
#include "setupwiz/util/registry.h"

namespace setupwiz {

namespace {

// The limits are 255 bytes for a string with its closing zero and 1024 bytes for a multi-string
// list before its final zero; EnumKey and EnumValue size their name and data buffers from
// kMaxEnum.
constexpr DWORD kMaxString = 255;
constexpr DWORD kMaxMultiString = 1024;
constexpr DWORD kMaxEnum = 256;

bool IsAcceptedRoot(HKEY root)
{
    // Any other root is refused by SetRootKey and replaced by HKEY_CURRENT_USER in the
    // constructor.
    return root == HKEY_CLASSES_ROOT || root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE ||
           root == HKEY_USERS;
}

// Cuts a stored text at its first zero.
std::string TextOf(const std::string &data)
{
    const auto zero = data.find('\0');
    return zero == std::string::npos ? data : data.substr(0, zero);
}

} // namespace

CRegistry::CRegistry(HKEY root) : m_root(IsAcceptedRoot(root) ? root : HKEY_CURRENT_USER)
{
}

CRegistry::~CRegistry() = default;

void CRegistry::Reset()
{
    m_path.clear();
    m_root = HKEY_CURRENT_USER;
    m_noFlush = true;
}

bool CRegistry::SetRootKey(HKEY root)
{
    if (!IsAcceptedRoot(root))
        return false;
    m_root = root;
    return true;
}

bool CRegistry::OpenKey(const std::string &path, bool create, REGSAM access)
{
    // An empty path selects the root itself and succeeds without touching m_lastError.
    if (path.empty()) {
        m_path.clear();
        return true;
    }
    registry::KeyHolder key;
    // Creation always asks for KEY_ALL_ACCESS, whatever access was passed.
    if (create)
        m_lastError = RegCreateKeyEx(m_root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                     nullptr, key.put(), nullptr);
    else
        m_lastError = RegOpenKeyEx(m_root, path.c_str(), 0, access, key.put());
    if (m_lastError != ERROR_SUCCESS)
        return false;
    // The path changes only on success; a failed open keeps the previous key.
    m_path = path;
    return true;
}

registry::KeyHolder CRegistry::Open(REGSAM access)
{
    registry::KeyHolder key;
    // A null sub-key opens the root key itself.
    m_lastError = RegOpenKeyEx(m_root, m_path.empty() ? nullptr : m_path.c_str(), 0, access, key.put());
    return key;
}

bool CRegistry::Query(const std::string &name, DWORD &type, std::string &data, DWORD limit)
{
    const registry::KeyHolder key = Open(KEY_QUERY_VALUE);
    if (!key.isOpen())
        return false;
    m_lastError = registry::readValue(key.get(), name.c_str(), limit, &type, &data);
    return m_lastError == ERROR_SUCCESS;
}

bool CRegistry::Set(const std::string &name, DWORD type, const void *data, DWORD size)
{
    const registry::KeyHolder key = Open(KEY_SET_VALUE);
    if (!key.isOpen())
        return false;
    m_lastError = RegSetValueEx(key.get(), name.c_str(), 0, type, static_cast<const BYTE *>(data), size);
    return m_lastError == ERROR_SUCCESS;
}

DWORD CRegistry::GetValueType(const std::string &name)
{
    const registry::KeyHolder key = Open(KEY_QUERY_VALUE);
    if (!key.isOpen())
        return REG_NONE;
    DWORD type = REG_NONE;
    m_lastError = RegQueryValueEx(key.get(), name.c_str(), nullptr, &type, nullptr, nullptr);
    return m_lastError == ERROR_SUCCESS ? type : REG_NONE;
}

bool CRegistry::ValueExists(const std::string &name)
{
    const registry::KeyHolder key = Open(KEY_QUERY_VALUE);
    if (!key.isOpen())
        return false;
    m_lastError = RegQueryValueEx(key.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr);
    return m_lastError == ERROR_SUCCESS;
}

bool CRegistry::DeleteValue(const std::string &name)
{
    const registry::KeyHolder key = Open(KEY_SET_VALUE);
    if (!key.isOpen())
        return false;
    m_lastError = RegDeleteValue(key.get(), name.c_str());
    return m_lastError == ERROR_SUCCESS;
}

std::string CRegistry::GetString(const std::string &name, const std::string &defaultValue)
{
    DWORD type = REG_NONE;
    std::string data;
    // A value of another type, or any failed read, gives the default.
    if (!Query(name, type, data, kMaxString) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return defaultValue;
    return TextOf(data);
}

std::vector<std::string> CRegistry::GetMultiString(const std::string &name, const std::string &defaultList)
{
    DWORD type = REG_NONE;
    std::string data;
    // The list's closing zero comes on top of the 1024 characters that
    // SetMultiString allows, so every list written here reads back.
    if (!Query(name, type, data, kMaxMultiString + 1) || type != REG_MULTI_SZ)
        return ParseMultiString(defaultList);
    return ParseMultiString(data);
}

DWORD CRegistry::GetDword(const std::string &name, DWORD defaultValue)
{
    DWORD type = REG_NONE;
    std::string data;
    // Only exactly four bytes count, and the type is not checked. They are assembled from the last
    // byte down, so {0x78, 0x56, 0x34, 0x12} gives 0x12345678.
    if (!Query(name, type, data, sizeof(DWORD)) || data.size() != sizeof(DWORD))
        return defaultValue;
    DWORD value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
    return value;
}

bool CRegistry::GetBool(const std::string &name, bool defaultValue)
{
    // Any non-zero DWORD reads as true.
    return GetDword(name, defaultValue ? 1 : 0) != 0;
}

bool CRegistry::SetString(const std::string &name, const std::string &text)
{
    // At most 254 characters are allowed, so the text plus its zero fits in kMaxString.
    if (text.size() > kMaxString - 1) {
        m_lastError = ERROR_INVALID_PARAMETER;
        return false;
    }
    return Set(name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

bool CRegistry::SetMultiString(const std::string &name, const std::vector<std::string> &list)
{
    std::string data;
    for (const std::string &text : list) {
        data += text;
        data += '\0';
    }
    // The limit covers the items and their zeros. For example, {"ab", "c"} is "ab\0c\0" (5 bytes),
    // and the final zero then makes 6 bytes written.
    if (data.size() > kMaxMultiString) {
        m_lastError = ERROR_INVALID_PARAMETER;
        return false;
    }
    data += '\0';
    return Set(name, REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size()));
}

bool CRegistry::SetDword(const std::string &name, DWORD value)
{
    BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                     static_cast<BYTE>(value >> 24)};
    return Set(name, REG_DWORD, bytes, sizeof bytes);
}

bool CRegistry::EnumKey(DWORD index, std::string &name)
{
    // Index 0 fixes the parent as the current path, and each hit then moves the current path to
    // that child. A walk must therefore start at 0, and m_parentPath keeps it anchored while
    // m_path changes.
    if (index == 0)
        m_parentPath = m_path;
    registry::KeyHolder key;
    m_lastError = RegOpenKeyEx(m_root, m_parentPath.empty() ? nullptr : m_parentPath.c_str(), 0,
                               KEY_ENUMERATE_SUB_KEYS, key.put());
    if (m_lastError != ERROR_SUCCESS)
        return false;
    m_lastError = registry::enumSubKey(key.get(), index, kMaxEnum + 1, &name);
    if (m_lastError != ERROR_SUCCESS)
        return false;
    // For example, walking "Software" whose first child is "A" leaves the current path at
    // Software\A.
    m_path = m_parentPath.empty() ? name : m_parentPath + "\\" + name;
    return true;
}

bool CRegistry::EnumValue(DWORD index, std::string &name, std::string &data)
{
    const registry::KeyHolder key = Open(KEY_QUERY_VALUE);
    if (!key.isOpen())
        return false;
    char nameBuffer[kMaxEnum + 1] = {};
    BYTE dataBuffer[kMaxEnum] = {};
    DWORD nameSize = kMaxEnum;
    DWORD dataSize = kMaxEnum;
    DWORD type = REG_NONE;
    m_lastError = RegEnumValue(key.get(), index, nameBuffer, &nameSize, nullptr, &type, dataBuffer, &dataSize);
    if (m_lastError != ERROR_SUCCESS)
        return false;
    name.assign(nameBuffer, nameSize);
    data.assign(reinterpret_cast<const char *>(dataBuffer), dataSize);
    // Data of string types is cut at its first zero; other data is returned with the length the
    // call reported.
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        data = TextOf(data);
    return true;
}

std::string ReadRegistryString(HKEY root, const std::string &subKey, const std::string &name,
                               const std::string &defaultValue)
{
    CRegistry registry(root);
    // The key is opened with KEY_READ, and any failure on the way gives the default.
    if (!registry.OpenKey(subKey, false, KEY_READ))
        return defaultValue;
    return registry.GetString(name, defaultValue);
}

std::vector<std::string> ParseMultiString(const std::string &texts)
{
    return registry::splitMultiString(texts);
}

} // namespace setupwiz
