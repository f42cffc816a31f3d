#pragma once
// COsVersionInfo: the Windows version the system runs as (see
// platform/win32's injectable system version), read once at construction,
// with the tests the library makes on it.
#include "platform/win32/win32.h"

#include <vector>

class COsVersionInfo
{
public:
    COsVersionInfo();
    ~COsVersionInfo();

    // Whether the version could be read at all.
    bool isValid() const { return m_valid; }

    bool isWin95() const;   // platform 1, 4.0
    bool isWin98() const;   // platform 1, 4.10
    bool isWinMe() const;   // platform 1, 4.90
    bool isWin9x() const;   // platform 1
    bool isWinNT3() const;  // platform 2, major 3
    bool isWinNT4() const;  // platform 2, major 4
    bool isWin2000() const; // platform 2, 5.0
    bool isWinXP() const;   // platform 2, 5.1
    bool isWinNT() const;   // platform 2
    bool isWin2000OrLater() const; // platform 2, major 5 or more

    DWORD majorVersion() const;
    DWORD minorVersion() const;
    // On platform 1 only the low 16 bits of the stored number.
    DWORD buildNumber() const;
    DWORD platformId() const;
    // The extended record (156 bytes; its extra fields are zero when only the
    // short record could be read).
    const OSVERSIONINFOEXA &record() const;

private:
    bool is(DWORD platform, DWORD major, DWORD minor) const;

    std::vector<BYTE> m_buffer;
    bool m_valid = false;
};
