/*
 * Reads file version resources and tests the Windows version. CFileVersionInfo::Open() copies a
 * file's whole version block into m_block and the fixed record into m_fixed. Every getter answers
 * 0 or "" unless m_valid is set. COsVersion asks for the version record once in its constructor,
 * and each predicate compares its platform, major and minor fields.
 */
#include "setupwiz/util/version.h"

#include <cstdio>
#include <cstring>

namespace setupwiz {

// ---- CFileVersionInfo ----

CFileVersionInfo::CFileVersionInfo()
{
    Open(std::string());
}

CFileVersionInfo::~CFileVersionInfo() = default;

bool CFileVersionInfo::Open(const std::string &fileName)
{
    // State is reset first, so a failed open leaves an invalid object that holds no data of the
    // previous file.
    m_block.clear();
    m_valid = false;
    m_fixed = VS_FIXEDFILEINFO{};
    m_fileName = fileName;

    DWORD handle = 0;
    // A size of 0 means the file has no version resource or could not be read.
    const DWORD size = GetFileVersionInfoSizeA(fileName.c_str(), &handle);
    if (size == 0)
        return false;
    m_block.resize(size);
    if (!GetFileVersionInfoA(fileName.c_str(), handle, size, m_block.data())) {
        m_block.clear();
        return false;
    }
    void *fixed = nullptr;
    UINT length = 0;
    // The root path "\\" yields the fixed record; the length check guards the copy below.
    if (!VerQueryValueA(m_block.data(), "\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
        m_block.clear();
        return false;
    }
    std::memcpy(&m_fixed, fixed, sizeof m_fixed);
    m_valid = true;
    return true;
}

std::string CFileVersionInfo::GetStringValue(const std::string &name, WORD language, WORD codePage) const
{
    if (!m_valid)
        return std::string();
    char path[300];
    // With the default language and code page and the name ProductName, the path is
    // \StringFileInfo\040904b0\ProductName.
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", language, codePage, name.c_str());
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(m_block.data(), path, &value, &length) || value == nullptr)
        return std::string();
    // The value is read up to its first NUL; the length that VerQueryValueA reports is not used.
    return std::string(static_cast<const char *>(value));
}

std::string CFileVersionInfo::GetFileVersion(const std::string &fileName)
{
    // An empty name keeps the file that is already open instead of reopening it.
    if (!fileName.empty())
        Open(fileName);
    if (!m_valid)
        return "Unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", GetMajorVersion(), GetMinorVersion(), GetBuildNumber(),
                  GetRevision());
    return text;
}

WORD CFileVersionInfo::GetMajorVersion() const
{
    // Each of the four version parts is one 16-bit half of the fixed record's two version words.
    return m_valid ? static_cast<WORD>(m_fixed.dwFileVersionMS >> 16) : 0;
}

WORD CFileVersionInfo::GetMinorVersion() const
{
    return m_valid ? static_cast<WORD>(m_fixed.dwFileVersionMS & 0xFFFF) : 0;
}

WORD CFileVersionInfo::GetBuildNumber() const
{
    return m_valid ? static_cast<WORD>(m_fixed.dwFileVersionLS >> 16) : 0;
}

WORD CFileVersionInfo::GetRevision() const
{
    return m_valid ? static_cast<WORD>(m_fixed.dwFileVersionLS & 0xFFFF) : 0;
}

DWORD CFileVersionInfo::GetFileFlags() const
{
    // Only the flags that dwFileFlagsMask marks as valid are kept.
    return m_valid ? (m_fixed.dwFileFlags & m_fixed.dwFileFlagsMask) : 0;
}

// ---- COsVersion ----

COsVersion::COsVersion()
{
    m_info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    // The size field tells GetVersionExA which record it is given; on success the extended record
    // is kept.
    if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&m_info)))
        return;
    // Systems that refuse the extended record still give the plain one.
    m_info = OSVERSIONINFOEXA{};
    m_info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    // If this call fails too, the record stays zero apart from its size, and platform 0 matches
    // neither IsWinNT() nor IsWin9x().
    GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&m_info));
}

bool COsVersion::Is(DWORD platform, DWORD major, DWORD minor) const
{
    return m_info.dwPlatformId == platform && m_info.dwMajorVersion == major && m_info.dwMinorVersion == minor;
}

bool COsVersion::IsWinNT() const
{
    return m_info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool COsVersion::IsWinNT3() const
{
    return IsWinNT() && m_info.dwMajorVersion == 3;
}

bool COsVersion::IsWinNT4() const
{
    return IsWinNT() && m_info.dwMajorVersion == 4;
}

bool COsVersion::IsWin2000OrLater() const
{
    // Any NT major version above 4 counts, so 5, 6 and later all pass.
    return IsWinNT() && m_info.dwMajorVersion > 4;
}

bool COsVersion::IsWin2000() const
{
    return Is(VER_PLATFORM_WIN32_NT, 5, 0);
}

bool COsVersion::IsWinXP() const
{
    return Is(VER_PLATFORM_WIN32_NT, 5, 1);
}

bool COsVersion::IsWin9x() const
{
    return m_info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

bool COsVersion::IsWin95() const
{
    // The 9x systems share major version 4 and differ only by minor version: 0, 10 or 90.
    return Is(VER_PLATFORM_WIN32_WINDOWS, 4, 0);
}

bool COsVersion::IsWin98() const
{
    return Is(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
}

bool COsVersion::IsWinME() const
{
    return Is(VER_PLATFORM_WIN32_WINDOWS, 4, 90);
}

} // namespace setupwiz
