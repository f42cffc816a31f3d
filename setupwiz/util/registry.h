#pragma once
// Registry access of the setup wizard: one root key and a current key path;
// every operation opens the current key with the access it needs and closes
// it again. Failures answer false, 0 or the given default; the last error
// keeps the system's code.
#include <string>
#include <vector>

#include "platform/registry/registry_key.h"

namespace setupwiz {

class CRegistry
{
public:
    // A root other than HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
    // HKEY_LOCAL_MACHINE and HKEY_USERS becomes HKEY_CURRENT_USER.
    explicit CRegistry(HKEY root = HKEY_CURRENT_USER);
    ~CRegistry();
    CRegistry(const CRegistry &) = delete;
    CRegistry &operator=(const CRegistry &) = delete;

    // Path "", root HKEY_CURRENT_USER.
    void Reset();
    bool SetRootKey(HKEY root);
    HKEY GetRootKey() const { return m_root; }

    // "" selects the root. With create the key is made when missing.
    bool OpenKey(const std::string &path, bool create = false, REGSAM access = KEY_READ);
    const std::string &GetPath() const { return m_path; }

    // 0 when the value cannot be read.
    DWORD GetValueType(const std::string &name);
    bool ValueExists(const std::string &name);
    bool DeleteValue(const std::string &name);

    // Strings (types 1 and 2) of at most 255 bytes; else the default.
    std::string GetString(const std::string &name, const std::string &defaultValue = std::string());
    // A string list (type 7) of at most 1024 bytes and its closing zero;
    // else the default, given as zero-separated texts ended by two zeros.
    std::vector<std::string> GetMultiString(const std::string &name, const std::string &defaultList = std::string());
    DWORD GetDword(const std::string &name, DWORD defaultValue = 0);
    bool GetBool(const std::string &name, bool defaultValue = false);

    // Texts of up to 254 characters.
    bool SetString(const std::string &name, const std::string &text);
    // Lists whose texts with their separating zeros fit in 1024 characters.
    bool SetMultiString(const std::string &name, const std::vector<std::string> &list);
    bool SetDword(const std::string &name, DWORD value);

    // Index 0 remembers the current path as parent; each call reads that
    // sub-key of the parent and makes it the current path.
    bool EnumKey(DWORD index, std::string &name);
    // The index-th value of the current key (name and data up to 256 bytes).
    bool EnumValue(DWORD index, std::string &name, std::string &data);

    LONG GetLastError() const { return m_lastError; }
    // Writes are committed at once; the flag is kept for callers that set it.
    void SetNoFlush(bool on) { m_noFlush = on; }

private:
    registry::KeyHolder Open(REGSAM access);
    bool Query(const std::string &name, DWORD &type, std::string &data, DWORD limit);
    bool Set(const std::string &name, DWORD type, const void *data, DWORD size);

    LONG m_lastError = ERROR_SUCCESS;
    HKEY m_root;
    std::string m_path;
    std::string m_parentPath;
    bool m_noFlush = true;
};

// Opens the sub-key for reading and answers the string value, else the default.
std::string ReadRegistryString(HKEY root, const std::string &subKey, const std::string &name,
                               const std::string &defaultValue = std::string());

// Zero-separated texts ended by an empty one (two zeros) as a list.
std::vector<std::string> ParseMultiString(const std::string &texts);

} // namespace setupwiz
