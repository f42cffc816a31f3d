#include "lib/netcfg/netcfg_os.h"

NetcfgOs netcfgOs()
{
    NetcfgOs os;
    os.winXP = true;
    return os;
}
