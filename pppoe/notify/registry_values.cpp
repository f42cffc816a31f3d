#include "pppoe/notify/registry_values.h"

#include <cstring>
#include <vector>

namespace ethlinkd {

LONG setDword(HKEY key, LPCSTR name, DWORD value)
{
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
}

LONG setString(HKEY key, LPCSTR name, const std::string &value)
{
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                         DWORD(value.size() + 1));
}

LONG readDword(HKEY key, LPCSTR name, DWORD *value)
{
    DWORD type = 0, data = 0, size = sizeof data;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&data), &size);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_MORE_DATA)
        return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type == REG_DWORD && size == sizeof data)
        *value = data;
    return ERROR_SUCCESS;
}

LONG readString(HKEY key, LPCSTR name, size_t maxBytes, std::string *value)
{
    std::vector<char> buffer(maxBytes + 1, '\0');
    DWORD size = DWORD(maxBytes);
    DWORD type = 0;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer.data()), &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATA;
    *value = std::string(buffer.data(), strnlen(buffer.data(), size));
    return ERROR_SUCCESS;
}

bool isKeyName(const std::string &name, size_t maxBytes)
{
    if (name.empty() || name.size() >= maxBytes)
        return false;
    for (unsigned char c : name)
        if (c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace ethlinkd
