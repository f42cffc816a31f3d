#pragma once
// Version information of files, and tests on the Windows version the system
// behaves as (see platform/win32: a setting, the newest known by default).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace setupwiz {

class CFileVersionInfo
{
public:
    // Opens the running program's own file.
    CFileVersionInfo();
    ~CFileVersionInfo();
    CFileVersionInfo(const CFileVersionInfo &) = delete;
    CFileVersionInfo &operator=(const CFileVersionInfo &) = delete;

    // "" is the running program. Valid when the file has version information.
    bool Open(const std::string &fileName);
    bool IsValid() const { return m_valid; }

    // "\StringFileInfo\<language><code page>\<name>", "" when missing.
    std::string GetStringValue(const std::string &name, WORD language = 0x0409, WORD codePage = 0x04b0) const;
    // "major.minor.build.revision", or "Unknown". Reopens when a name is given.
    std::string GetFileVersion(const std::string &fileName = std::string());
    WORD GetMajorVersion() const;
    WORD GetMinorVersion() const;
    WORD GetBuildNumber() const;
    WORD GetRevision() const;
    // The file flags (VS_FF_PRERELEASE, VS_FF_DEBUG), 0 when not valid.
    DWORD GetFileFlags() const;

private:
    std::string m_fileName;
    std::vector<unsigned char> m_block;
    VS_FIXEDFILEINFO m_fixed{};
    bool m_valid = false;
};

class COsVersion
{
public:
    COsVersion();

    bool IsWinNT() const;
    bool IsWinNT3() const;
    bool IsWinNT4() const;
    bool IsWin2000OrLater() const;
    bool IsWin2000() const;
    bool IsWinXP() const;
    bool IsWin9x() const;
    bool IsWin95() const;
    bool IsWin98() const;
    bool IsWinME() const;

    const OSVERSIONINFOEXA &GetInfo() const { return m_info; }

private:
    bool Is(DWORD platform, DWORD major, DWORD minor) const;

    OSVERSIONINFOEXA m_info{};
};

} // namespace setupwiz
