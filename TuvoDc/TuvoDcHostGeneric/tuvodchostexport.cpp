// The module's single entry point, called by the core's plug proxy.
#include <new>

#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostdeviceplug.h"

extern "C" Q_DECL_EXPORT CTuvoDcDataPackagePlug *getDcPlugInstance(CTuvoDcErrorSink *pErrorSink)
{
    SetDcErrorSink(pErrorSink);
    return new (std::nothrow) CTuvoDcHostDevicePlug;
}
