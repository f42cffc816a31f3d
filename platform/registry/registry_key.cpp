/*
 * Wraps the registry calls for callers. KeyHolder owns one open HKEY and closes it through
 * RegCloseKey when it is reset, destroyed or assigned over. Every reader goes through readValue,
 * which queries into a buffer of the caller's byte limit, so a larger value fails with
 * ERROR_MORE_DATA. Each typed reader then checks the type and reshapes the bytes.
 */
#include "platform/registry/registry_key.h"

#include <cstring>

namespace registry {

KeyHolder &KeyHolder::operator=(KeyHolder &&other) noexcept
{
    // Without this check, assigning a holder to itself would close the key it keeps.
    if (this != &other)
        reset(other.release());
    return *this;
}

HKEY *KeyHolder::put()
{
    // Closing first means that opening into a holder that already has a key does not leave that
    // key open.
    reset();
    return &m_key;
}

HKEY KeyHolder::release()
{
    HKEY key = m_key;
    m_key = nullptr;
    return key;
}

void KeyHolder::reset(HKEY key)
{
    if (m_key)
        RegCloseKey(m_key);
    m_key = key;
}

DWORD valueType(HKEY key, LPCSTR name)
{
    DWORD type = REG_NONE;
    // Null data and size ask only for the type; any error, a missing value included, reads as
    // REG_NONE.
    return RegQueryValueEx(key, name, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS ? type : REG_NONE;
}

LONG readValue(HKEY key, LPCSTR name, DWORD maxBytes, DWORD *type, std::string *bytes)
{
    std::string buffer(maxBytes, '\0');
    // Example: a 4-byte "abc\0" with maxBytes 260 leaves size at 4 and the buffer cut to 4. With
    // maxBytes 3 the call fails with ERROR_MORE_DATA, and the outputs stay as they were.
    DWORD size = maxBytes;
    DWORD found = REG_NONE;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &found, reinterpret_cast<BYTE *>(&buffer[0]), &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    buffer.resize(size);
    *type = found;
    *bytes = std::move(buffer);
    return ERROR_SUCCESS;
}

LONG readString(HKEY key, LPCSTR name, DWORD maxBytes, std::string *value)
{
    DWORD type = REG_NONE;
    std::string bytes;
    if (const LONG rc = readValue(key, name, maxBytes, &type, &bytes); rc != ERROR_SUCCESS)
        return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATA;
    *value = bytes.substr(0, std::strlen(bytes.c_str()));
    return ERROR_SUCCESS;
}

LONG readMultiString(HKEY key, LPCSTR name, DWORD maxBytes, std::vector<std::string> *values)
{
    DWORD type = REG_NONE;
    std::string bytes;
    if (const LONG rc = readValue(key, name, maxBytes, &type, &bytes); rc != ERROR_SUCCESS)
        return rc;
    if (type != REG_MULTI_SZ)
        return ERROR_INVALID_DATA;
    *values = splitMultiString(bytes);
    return ERROR_SUCCESS;
}

LONG readDword(HKEY key, LPCSTR name, DWORD *value)
{
    DWORD type = REG_NONE;
    std::string bytes;
    if (const LONG rc = readValue(key, name, sizeof(DWORD), &type, &bytes); rc != ERROR_SUCCESS)
        return rc;
    // Because the limit is four bytes, a longer value fails with ERROR_MORE_DATA and a shorter one
    // with ERROR_INVALID_DATA.
    if (type != REG_DWORD || bytes.size() != sizeof(DWORD))
        return ERROR_INVALID_DATA;
    std::memcpy(value, bytes.data(), sizeof(DWORD));
    return ERROR_SUCCESS;
}

LONG readBinary(HKEY key, LPCSTR name, void *buffer, DWORD *size)
{
    DWORD type = REG_NONE;
    std::string bytes;
    // *size is both the limit and, only on success, the length read.
    if (const LONG rc = readValue(key, name, *size, &type, &bytes); rc != ERROR_SUCCESS)
        return rc;
    if (type != REG_BINARY)
        return ERROR_INVALID_DATA;
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    *size = DWORD(bytes.size());
    return ERROR_SUCCESS;
}

LONG enumSubKey(HKEY key, DWORD index, DWORD nameChars, std::string *name)
{
    std::string buffer(nameChars, '\0');
    const LONG rc = RegEnumKey(key, index, &buffer[0], nameChars);
    if (rc != ERROR_SUCCESS)
        return rc;
    *name = buffer.substr(0, std::strlen(buffer.c_str()));
    return ERROR_SUCCESS;
}

std::vector<std::string> splitMultiString(const std::string &bytes)
{
    std::vector<std::string> list;
    // Example: "a\0b\0\0" gives a and b, while "a\0\0b\0" gives only a. A last text with no zero
    // after it is still kept.
    for (std::string::size_type start = 0; start < bytes.size();) {
        const auto zero = bytes.find('\0', start);
        const auto end = zero == std::string::npos ? bytes.size() : zero;
        if (end == start)
            break;
        list.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

} // namespace registry
