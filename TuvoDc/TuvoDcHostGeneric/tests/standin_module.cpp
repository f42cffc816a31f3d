// Stand-ins for the device-type plug-ins the host collector loads, built into
// a test folder of their own: STANDIN_ETH is `tuvodckrETH` (plug "KR240"),
// STANDIN_USB is `tuvodckrUSB` (plug "KR120"). Each reports every request
// through the error sink as "requested <ID>" and lists the ID below its plug.
#include <memory>
#include <vector>

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdevicetypeplug.h"
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"

#if defined(STANDIN_ETH)
#define STANDIN_PLUG_ID "KR240"
#else
#define STANDIN_PLUG_ID "KR120"
#endif

namespace {
class StandInPlug : public CTuvoDcDeviceTypePlug
{
public:
    StandInPlug() : CTuvoDcDeviceTypePlug(QStringLiteral(STANDIN_PLUG_ID), UPDATEMODE_BUILD_ONCE) {}
    ~StandInPlug() override { RemoveAllChildren(); }
    void RequestDevice(const QString &rsDeviceID) override
    {
        ReportDcError(QStringLiteral("requested ") + rsDeviceID);
        const QString sID = TuvoDcSafeElementID(rsDeviceID);
        if (ChildPresent(sID))
            return;
        m_Devices.push_back(std::make_unique<CTuvoDcParameter>(sID, QStringLiteral("present")));
        AddChild(*m_Devices.back());
    }

private:
    std::vector<std::unique_ptr<CTuvoDcParameter>> m_Devices;
};
} // namespace

extern "C" Q_DECL_EXPORT CTuvoDcDeviceTypePlug *getDcDeviceTypePlugInstance(CTuvoDcErrorSink *pErrorSink)
{
    SetDcErrorSink(pErrorSink);
    return new StandInPlug;
}
