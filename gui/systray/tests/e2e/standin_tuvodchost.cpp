// Stand-in host collector for end-to-end tests that need routers without any
// network: below "HostDevice" the interface
// table the splash reads and one LAN discovery table of three entries; below
// the root, "KR240" with two routers whose values the tests change through
// SetDataElement (see standin_router.h).
#include <QStringList>

#include <memory>
#include <vector>

#include "TuvoDc/TuvoDcFramework/tests/lambda_package.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"
#include "gui/systray/tests/e2e/standin_router.h"

namespace {

using standin::Router;
using standin::Tree;

const QStringList s_Serials = {QStringLiteral("CP0123ABCD"), QStringLiteral("CP0456EFGH")};

class StandinHostPlug : public CTuvoDcDataPackagePlug
{
public:
    StandinHostPlug()
        : CTuvoDcDataPackagePlug(QStringLiteral("HostDevice"), UPDATEMODE_BUILD_ONCE),
          m_Builder(*this, [this](LambdaBuilder &b) { Build(b); })
    {
        SetDataTreeBuilder(&m_Builder);
    }
    ~StandinHostPlug() override
    {
        // The routers' branch hangs below the root: it leaves before the tree goes.
        m_Tree.reset();
    }

private:
    void Build(LambdaBuilder &)
    {
        m_Tree = std::make_unique<Tree>();
        Tree &t = *m_Tree;
        // Interfaces.
        CTuvoDcDataNode *pL3 = t.node(this, QStringLiteral("Layer3InterfaceDevice"));
        t.value(pL3, QStringLiteral("NumberOfEntries"), m_InterfaceCount);
        CTuvoDcDataNode *pAddress = t.node(t.node(t.node(pL3, QStringLiteral("0")), QStringLiteral("IPAddress")), QStringLiteral("0"));
        t.value(pAddress, QStringLiteral("IPAddress"), m_Address);
        // Discovery: no USB controller, one LAN controller.
        t.value(t.node(this, QStringLiteral("USBDevice")), QStringLiteral("NumberOfEntries"), m_UsbCount);
        CTuvoDcDataNode *pLan = t.node(this, QStringLiteral("LANDevice"));
        t.value(pLan, QStringLiteral("NumberOfEntries"), m_LanCount);
        CTuvoDcDataNode *pDiscover = t.node(t.node(pLan, QStringLiteral("0")), QStringLiteral("DiscoverService"));
        t.value(pDiscover, QStringLiteral("NumberOfEntries"), m_EntryCount);
        for (int i = 0; i < 3; ++i) {
            CTuvoDcDataNode *pEntry = t.node(pDiscover, QString::number(i));
            t.value(pEntry, QStringLiteral("Name"), m_Names[i]);
            t.value(pEntry, QStringLiteral("SerialNumber"), m_EntrySerials[i]);
        }
        // The routers, below the root as the router plug-in puts them.
        CTuvoDcDataNode *pKr240 = t.make<CTuvoDcDataNode>(nullptr, QStringLiteral("KR240"));
        for (int i = 0; i < s_Serials.size(); ++i) {
            m_Routers[i].lanAddress.SetValue(QStringLiteral("192.0.2.%1").arg(1 + i));
            standin::buildRouter(t, pKr240, s_Serials[i], m_Routers[i]);
        }
        if (HasParent())
            GetParent()->AddChild(*pKr240);
    }

    CTuvoDcValue m_InterfaceCount{QStringLiteral("1")};
    CTuvoDcValue m_Address{QStringLiteral("192.0.2.10")};
    CTuvoDcValue m_UsbCount{QStringLiteral("0")};
    CTuvoDcValue m_LanCount{QStringLiteral("1")};
    CTuvoDcValue m_EntryCount{QStringLiteral("3")};
    CTuvoDcValue m_Names[3] = {CTuvoDcValue(QStringLiteral("KR240")), CTuvoDcValue(QString()), CTuvoDcValue(QString())};
    CTuvoDcValue m_EntrySerials[3] = {CTuvoDcValue(s_Serials[0]), CTuvoDcValue(s_Serials[1]), CTuvoDcValue(QString())};
    Router m_Routers[2];
    std::unique_ptr<Tree> m_Tree;
    LambdaBuilder m_Builder;
};

} // namespace

extern "C" __attribute__((visibility("default"))) CTuvoDcDataPackagePlug *getDcPlugInstance(CTuvoDcErrorSink *pErrorSink)
{
    SetDcErrorSink(pErrorSink);
    return new StandinHostPlug;
}
