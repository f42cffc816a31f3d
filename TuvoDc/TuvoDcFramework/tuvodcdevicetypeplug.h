#pragma once
// The plug a device-type plug-in module hands out: the root of the subtree of
// all devices of its type. Its children are device packages named by device ID.
#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"

class CTuvoDcErrorSink;

class CTuvoDcDeviceTypePlug : public CTuvoDcDataPackagePlug
{
public:
    CTuvoDcDeviceTypePlug(const QString &rsID, int iUpdateMode);
    // Asks the plug to make the device appear below it; the base does nothing.
    virtual void RequestDevice(const QString &rsDeviceID);
};

// Entry points a plug-in module exports by these plain names.
extern const char *const s_pszGetDcPlugInstance;            // "getDcPlugInstance"
extern const char *const s_pszGetDcDeviceTypePlugInstance;  // "getDcDeviceTypePlugInstance"
using TuvoDcGetPlugInstanceFn = CTuvoDcDataPackagePlug *(*)(CTuvoDcErrorSink *);
using TuvoDcGetDeviceTypePlugInstanceFn = CTuvoDcDeviceTypePlug *(*)(CTuvoDcErrorSink *);
