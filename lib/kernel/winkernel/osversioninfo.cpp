/*
 * Reads the Windows version once into a zero-filled buffer sized for the extended record. When the
 * extended size is refused, it retries with the short record size. The platform tests all go
 * through platformId(), which gives 0 when neither read succeeded, so every is* test is then
 * false.
 */
#include "lib/kernel/winkernel/osversioninfo.h"

#include <cstring>

COsVersionInfo::COsVersionInfo()
    : m_buffer(sizeof(OSVERSIONINFOEXA), 0)
{
    // The record's size field tells GetVersionExA which layout to fill.
    auto *info = reinterpret_cast<OSVERSIONINFOA *>(m_buffer.data());
    info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    m_valid = GetVersionExA(info);
    if (!m_valid) {
        // Older systems know only the short record.
        info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        m_valid = GetVersionExA(info);
    }
}

COsVersionInfo::~COsVersionInfo() = default;

const OSVERSIONINFOEXA &COsVersionInfo::record() const
{
    return *reinterpret_cast<const OSVERSIONINFOEXA *>(m_buffer.data());
}

DWORD COsVersionInfo::platformId() const
{
    return m_valid ? record().dwPlatformId : 0;
}

DWORD COsVersionInfo::majorVersion() const
{
    // Read straight from the buffer, even when no read succeeded.
    return record().dwMajorVersion;
}

DWORD COsVersionInfo::minorVersion() const
{
    return record().dwMinorVersion;
}

DWORD COsVersionInfo::buildNumber() const
{
    const DWORD build = record().dwBuildNumber;
    // On platform 1 the high word is not part of the build: 0x040A0B76 gives 0x0B76, that is 2934.
    return platformId() == VER_PLATFORM_WIN32_WINDOWS ? (build & 0xffff) : build;
}

bool COsVersionInfo::is(DWORD platform, DWORD major, DWORD minor) const
{
    return platformId() == platform && majorVersion() == major && minorVersion() == minor;
}

bool COsVersionInfo::isWin95() const { return is(VER_PLATFORM_WIN32_WINDOWS, 4, 0); }
bool COsVersionInfo::isWin98() const { return is(VER_PLATFORM_WIN32_WINDOWS, 4, 10); }
bool COsVersionInfo::isWinMe() const { return is(VER_PLATFORM_WIN32_WINDOWS, 4, 90); }
bool COsVersionInfo::isWin9x() const { return platformId() == VER_PLATFORM_WIN32_WINDOWS; }
// The NT3 and NT4 tests look at the major version only, so any minor version matches.
bool COsVersionInfo::isWinNT3() const { return isWinNT() && majorVersion() == 3; }
bool COsVersionInfo::isWinNT4() const { return isWinNT() && majorVersion() == 4; }
bool COsVersionInfo::isWin2000() const { return is(VER_PLATFORM_WIN32_NT, 5, 0); }
bool COsVersionInfo::isWinXP() const { return is(VER_PLATFORM_WIN32_NT, 5, 1); }
bool COsVersionInfo::isWinNT() const { return platformId() == VER_PLATFORM_WIN32_NT; }
bool COsVersionInfo::isWin2000OrLater() const { return isWinNT() && majorVersion() >= 5; }
