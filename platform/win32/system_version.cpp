/*
 * Serves a settable SystemVersion through GetVersionExA: setSystemVersion and currentSystemVersion
 * copy it under a mutex, and resetSystemVersion restores the default-constructed value.
 */
#include "platform/win32/win32.h"

#include <cstring>
#include <mutex>

namespace {
std::mutex g_mutex;
SystemVersion g_version;
} // namespace

SystemVersion currentSystemVersion()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_version;
}

void setSystemVersion(const SystemVersion &version)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_version = version;
}

void resetSystemVersion()
{
    setSystemVersion(SystemVersion());
}

BOOL GetVersionExA(OSVERSIONINFOA *info)
{
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SystemVersion version = currentSystemVersion();
    const DWORD size = info->dwOSVersionInfoSize;
    // Only the two known record sizes pass, and the extended size only when extendedRecord is set;
    // a size of 100, for one, fails.
    if (size != sizeof(OSVERSIONINFOA) && !(size == sizeof(OSVERSIONINFOEXA) && version.extendedRecord)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwMajorVersion = version.major;
    info->dwMinorVersion = version.minor;
    info->dwBuildNumber = version.build;
    info->dwPlatformId = version.platformId;
    // Zeroing first and copying at most the field size less one keeps the text terminated, so a
    // 300-byte service pack leaves 127 characters.
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    std::memcpy(info->szCSDVersion, version.servicePack.constData(),
                std::min<size_t>(size_t(version.servicePack.size()), sizeof info->szCSDVersion - 1));
    if (size == sizeof(OSVERSIONINFOEXA)) {
        // The extended fields are written only when the caller declared the extended size, which
        // the check above admits only with extendedRecord set.
        auto *ex = reinterpret_cast<OSVERSIONINFOEXA *>(info);
        ex->wServicePackMajor = version.servicePackMajor;
        ex->wServicePackMinor = version.servicePackMinor;
        ex->wSuiteMask = version.suiteMask;
        ex->wProductType = version.productType;
        ex->wReserved = 0;
    }
    return TRUE;
}
