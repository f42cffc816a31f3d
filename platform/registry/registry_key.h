#pragma once
// Helpers over the registry calls that every caller would otherwise write
// again: a holder that closes its key, and typed readers that never read more
// than a byte limit the caller names (the buffer sizes the programs use).
//
// Every reader returns a Win32 error code and changes its output only on
// ERROR_SUCCESS: ERROR_FILE_NOT_FOUND when the value is missing,
// ERROR_MORE_DATA when it holds more than the limit, ERROR_INVALID_DATA when
// it has another type (or, for a DWORD, another size).
#include "platform/registry/registry.h"

#include <string>
#include <vector>

namespace registry {

// Owns one open key and closes it.
class KeyHolder
{
public:
    KeyHolder() = default;
    explicit KeyHolder(HKEY key) : m_key(key) {}
    ~KeyHolder() { reset(); }
    KeyHolder(KeyHolder &&other) noexcept : m_key(other.release()) {}
    KeyHolder &operator=(KeyHolder &&other) noexcept;
    KeyHolder(const KeyHolder &) = delete;
    KeyHolder &operator=(const KeyHolder &) = delete;

    // For the calls that open into an HKEY*: closes what is held first.
    HKEY *put();
    HKEY get() const { return m_key; }
    bool isOpen() const { return m_key != nullptr; }
    HKEY release();
    void reset(HKEY key = nullptr);

private:
    HKEY m_key = nullptr;
};

// The value's type; 0 (REG_NONE) when it cannot be queried.
DWORD valueType(HKEY key, LPCSTR name);

// The type and the bytes of a value of at most maxBytes bytes.
LONG readValue(HKEY key, LPCSTR name, DWORD maxBytes, DWORD *type, std::string *bytes);

// REG_SZ or REG_EXPAND_SZ (not expanded) of at most maxBytes bytes with its
// terminating zero, cut at its first zero.
LONG readString(HKEY key, LPCSTR name, DWORD maxBytes, std::string *value);

// REG_MULTI_SZ of at most maxBytes bytes, split by splitMultiString.
LONG readMultiString(HKEY key, LPCSTR name, DWORD maxBytes, std::vector<std::string> *values);

// REG_DWORD of exactly four bytes.
LONG readDword(HKEY key, LPCSTR name, DWORD *value);

// REG_BINARY of at most *size bytes into buffer; *size becomes the length read.
LONG readBinary(HKEY key, LPCSTR name, void *buffer, DWORD *size);

// The name of the index-th subkey, from a buffer of nameChars characters
// (the terminating zero included). ERROR_NO_MORE_ITEMS past the last.
LONG enumSubKey(HKEY key, DWORD index, DWORD nameChars, std::string *name);

// Zero-separated texts up to the first empty one (or the end).
std::vector<std::string> splitMultiString(const std::string &bytes);

} // namespace registry
