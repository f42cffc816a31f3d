#include "lib/netcfg/netcfg_os.h"

#include "lib/kernel/winkernel/osversioninfo.h"

NetcfgOs netcfgOs()
{
    // Read on every use: the version is a setting that may change under tests.
    const COsVersionInfo v;
    NetcfgOs os;
    os.win95 = v.isWin95();
    os.win98 = v.isWin98();
    os.winMe = v.isWinMe();
    os.win9x = v.isWin9x();
    os.nt3 = v.isWinNT3();
    os.nt4 = v.isWinNT4();
    os.win2000 = v.isWin2000();
    os.winXP = v.isWinXP();
    os.nt = v.isWinNT();
    return os;
}
