/*
 * Reads the version once in the constructor: first the extended record, then a zeroed basic one if
 * that call fails. Both queries answer false when neither call succeeded.
 */
#include "gui/common/tuvoosversion.h"

CTuvoOsVersion::CTuvoOsVersion()
{
    m_Info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    m_bOk = GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&m_Info));
    if (!m_bOk) {
        m_Info = OSVERSIONINFOEXA{};
        m_Info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        m_bOk = GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&m_Info));
    }
}

bool CTuvoOsVersion::isNT5OrLater() const
{
    return m_bOk && m_Info.dwPlatformId == VER_PLATFORM_WIN32_NT && m_Info.dwMajorVersion > 4;
}

bool CTuvoOsVersion::isWin9x() const
{
    return m_bOk && m_Info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}
