#pragma once
// CTuvoOsVersion: which Windows family the programs behave as, read once
// from the platform layer's injectable system version.
#include "platform/win32/win32.h"

class CTuvoOsVersion
{
public:
    // Asks for the extended record, then for the basic one.
    CTuvoOsVersion();
    bool ok() const { return m_bOk; }
    // NT family, major version above 4 (Windows 2000 or later).
    bool isNT5OrLater() const;
    // Windows 95/98/Me.
    bool isWin9x() const;

private:
    OSVERSIONINFOEXA m_Info{};
    bool m_bOk = false;
};
