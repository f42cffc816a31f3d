#pragma once
// Small helpers over the registry layer shared by the notify object and the
// stand-alone sheet.
#include "platform/registry/registry_key.h"

#include <string>

namespace ethlinkd {

LONG setDword(HKEY key, LPCSTR name, DWORD value);
LONG setString(HKEY key, LPCSTR name, const std::string &value);
// Reads a REG_DWORD value into *value. A missing value, or one of another
// type or size, leaves *value alone and is no error.
LONG readDword(HKEY key, LPCSTR name, DWORD *value);
// Reads a REG_SZ value of at most maxBytes (with its terminating zero).
// ERROR_FILE_NOT_FOUND when missing, ERROR_MORE_DATA when longer,
// ERROR_INVALID_DATA when of another type.
using registry::readString;
// A name that may stand as one key in a path: not empty, no backslash, no
// control character, shorter than maxBytes.
bool isKeyName(const std::string &name, size_t maxBytes);

// Closes the key it holds.
using registry::KeyHolder;

} // namespace ethlinkd
