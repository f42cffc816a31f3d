// Stand-in router plug-in `tuvodckrETH` for the tray's end-to-end tests and
// the GUI demo, until the real one lands: the plug "KR240" and below it one
// stand-in router (standin_router.h) per device the host collector asks for.
// It links `tuvosystray` as the router plug-in does; each router's
// "Sim.Systray" reads what that library hands a plug-in: the name that
// "Gui.Device.Active" has in its repository, or "null" while the program has
// handed no interface object over.
#include <memory>
#include <vector>

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdevicetypeplug.h"
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"
#include "gui/systray/tests/e2e/standin_router.h"
#include "gui/systray/tuvosystray.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

namespace {

class SystrayValue : public CTuvoDcValue
{
public:
    QString GetValue() const override
    {
        CTuvoNguiItfc *pNgui = getSystrayNguiItfc();
        CTuvoNguiDataElement *pActive = pNgui ? pNgui->findDataElement(QStringLiteral("Gui.Device.Active")) : nullptr;
        if (!pActive)
            return QStringLiteral("null");
        const QString sName = pActive->getName();
        pActive->release();
        return sName;
    }
};

class StandinEthPlug : public CTuvoDcDeviceTypePlug
{
public:
    StandinEthPlug() : CTuvoDcDeviceTypePlug(QStringLiteral("KR240"), UPDATEMODE_BUILD_ONCE) {}
    ~StandinEthPlug() override { m_Tree.reset(); }

    void RequestDevice(const QString &rsDeviceID) override
    {
        const QString sID = TuvoDcSafeElementID(rsDeviceID);
        if (ChildPresent(sID))
            return;
        m_Routers.push_back(std::make_unique<standin::Router>());
        standin::buildRouter(*m_Tree, this, sID, *m_Routers.back());
        CTuvoDcDataElement *pRouter = nullptr;
        CTuvoDcDataElement *pSim = nullptr;
        if (GetChild(sID, pRouter) && pRouter->GetChild(QStringLiteral("Sim"), pSim))
            m_Tree->value(static_cast<CTuvoDcDataNode *>(pSim), QStringLiteral("Systray"), m_Systray, ACCESS_READ_ONLY);
    }

private:
    std::vector<std::unique_ptr<standin::Router>> m_Routers;
    std::unique_ptr<standin::Tree> m_Tree = std::make_unique<standin::Tree>();
    SystrayValue m_Systray;
};

} // namespace

extern "C" __attribute__((visibility("default"))) CTuvoDcDeviceTypePlug *
getDcDeviceTypePlugInstance(CTuvoDcErrorSink *pErrorSink)
{
    SetDcErrorSink(pErrorSink);
    return new StandinEthPlug;
}
