/*
 * Thin wrappers for writing DWORD and string registry values, a DWORD read that treats an absent
 * or mistyped value as success with the output untouched, and a test that a string can be one key
 * in a registry path.
 */
#include "pppoe/notify/registry_values.h"

namespace ethlinkd {

LONG setDword(HKEY key, LPCSTR name, DWORD value)
{
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
}

LONG setString(HKEY key, LPCSTR name, const std::string &value)
{
    // The size counts the terminating zero.
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                         DWORD(value.size() + 1));
}

LONG readDword(HKEY key, LPCSTR name, DWORD *value)
{
    const LONG rc = registry::readDword(key, name, value);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_MORE_DATA || rc == ERROR_INVALID_DATA)
        return ERROR_SUCCESS;
    return rc;
}

bool isKeyName(const std::string &name, size_t maxBytes)
{
    // For example, with maxBytes 128, a 127-byte name passes and a 128-byte one fails.
    if (name.empty() || name.size() >= maxBytes)
        return false;
    for (unsigned char c : name)
        if (c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace ethlinkd
