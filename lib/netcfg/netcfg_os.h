#pragma once
// The Windows version the configuration back-ends behave for (the system
// version setting of the Win32 layer).
struct NetcfgOs {
    bool win95 = false, win98 = false, winMe = false, win9x = false;
    bool nt3 = false, nt4 = false, win2000 = false, winXP = false, nt = true;
};

NetcfgOs netcfgOs();
