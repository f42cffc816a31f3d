/*
 * Defines the exported entry-point names and a device-type plug whose RequestDevice does nothing
 * unless a subclass overrides it.
 */
#include "TuvoDc/TuvoDcFramework/tuvodcdevicetypeplug.h"

const char *const s_pszGetDcPlugInstance = "getDcPlugInstance";
const char *const s_pszGetDcDeviceTypePlugInstance = "getDcDeviceTypePlugInstance";

CTuvoDcDeviceTypePlug::CTuvoDcDeviceTypePlug(const QString &rsID, int iUpdateMode)
    : CTuvoDcDataPackagePlug(rsID, iUpdateMode)
{
}

void CTuvoDcDeviceTypePlug::RequestDevice(const QString &) {}
