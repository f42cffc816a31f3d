#pragma once
// The registry: keys and typed values under the predefined roots, offered as
// the Win32 calls the system makes (narrow-character forms, UTF-8 text).
//
// Backed by SQLite files under $KESTREL_ROOT (default ~/.local/share/kestrel).
// Key and value names compare without case; every write is one transaction and
// is safe across processes. Every call returns a Win32 error code
// (ERROR_SUCCESS on success); no call throws.
#include "platform/win32/windef.h"

struct RegistryKeyHandle;
using HKEY = RegistryKeyHandle *;
using PHKEY = HKEY *;
using REGSAM = DWORD;

// Predefined roots (the Win32 values, so they can be stored and compared).
#define HKEY_CLASSES_ROOT ((HKEY)(std::uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(std::uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(std::uintptr_t)0x80000002u)
#define HKEY_USERS ((HKEY)(std::uintptr_t)0x80000003u)
#define HKEY_CURRENT_CONFIG ((HKEY)(std::uintptr_t)0x80000005u)
#define HKEY_DYN_DATA ((HKEY)(std::uintptr_t)0x80000006u)

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// Access masks.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// RegCreateKeyEx options and dispositions.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                    REGSAM access, void *security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);
// Every write is committed when its call returns; this only checks the handle.
LONG RegFlushKey(HKEY key);

// Size negotiation as on Windows: with data == nullptr only the size is
// reported; with a buffer too small, ERROR_MORE_DATA and the needed size.
// Strings are stored with their terminating zero (multi-strings with two).
LONG RegQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                     LPDWORD dataSize);
LONG RegSetValueEx(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE *data,
                   DWORD dataSize);
LONG RegDeleteValue(HKEY key, LPCSTR valueName);
// Deletes a key that has no subkeys (ERROR_KEY_HAS_CHILDREN otherwise)...
LONG RegDeleteKey(HKEY key, LPCSTR subKey);
// ...and this one a key with everything below it.
LONG RegDeleteTree(HKEY key, LPCSTR subKey);

// Enumeration in name order (case-insensitive); ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                  LPSTR className, LPDWORD classSize, void *lastWriteTime);
LONG RegEnumKey(HKEY key, DWORD index, LPSTR name, DWORD nameSize);
LONG RegEnumValue(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize,
                  LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegQueryInfoKey(HKEY key, LPSTR className, LPDWORD classSize, LPDWORD reserved,
                     LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values,
                     LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD securityDescriptor,
                     void *lastWriteTime);
