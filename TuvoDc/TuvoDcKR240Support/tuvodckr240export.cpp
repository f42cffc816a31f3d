// The module's single entry point, called by the host collector's device-type plug proxy.
#include <new>

#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"
#include "TuvoDc/TuvoDcKR240Support/tuvodckr240plug.h"

extern "C" Q_DECL_EXPORT CTuvoDcDeviceTypePlug *getDcDeviceTypePlugInstance(CTuvoDcErrorSink *pErrorSink)
{
    SetDcErrorSink(pErrorSink);
    return new (std::nothrow) CTuvoDcKR240Plug;
}
