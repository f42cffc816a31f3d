// Stand-in host collector for the tray's end-to-end tests, until the real
// host collector and router plug-in land: below "HostDevice" the interface
// table the splash reads and one LAN discovery table of three entries; below
// the root, "KR240" with two routers whose values the tests change through
// SetDataElement. A router's Access follows its "Sim" node: TRUE without a
// login; with one, UnknownAccess until credentials are written, then TRUE
// when they match and FALSE when they do not. KESTREL_STANDIN_LOGIN=1 in the
// environment makes the routers demand a login from the start.
#include <QStringList>

#include <memory>
#include <vector>

#include "TuvoDc/TuvoDcFramework/tests/lambda_package.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"

namespace {

const QStringList s_Serials = {QStringLiteral("CP0123ABCD"), QStringLiteral("CP0456EFGH")};

class AccessValue : public CTuvoDcValue
{
public:
    AccessValue(CTuvoDcValue &rRequired, CTuvoDcValue &rUser, CTuvoDcValue &rPassword, CTuvoDcValue &rWantedUser,
                CTuvoDcValue &rWantedPassword)
        : m_rRequired(rRequired), m_rUser(rUser), m_rPassword(rPassword), m_rWantedUser(rWantedUser),
          m_rWantedPassword(rWantedPassword)
    {
    }
    QString GetValue() const override
    {
        if (m_rRequired.GetValue() != QLatin1String("1"))
            return QStringLiteral("TRUE");
        if (m_rUser.GetValue() == QLatin1String("<unknown/>"))
            return QStringLiteral("UnknownAccess");
        return m_rUser.GetValue() == m_rWantedUser.GetValue() && m_rPassword.GetValue() == m_rWantedPassword.GetValue()
                   ? QStringLiteral("TRUE")
                   : QStringLiteral("FALSE");
    }

private:
    CTuvoDcValue &m_rRequired, &m_rUser, &m_rPassword, &m_rWantedUser, &m_rWantedPassword;
};

// One router's values.
struct Router
{
    CTuvoDcValue required{qEnvironmentVariable("KESTREL_STANDIN_LOGIN") == QLatin1String("1") ? QStringLiteral("1")
                                                                                             : QStringLiteral("0")};
    CTuvoDcValue user;
    CTuvoDcValue password;
    CTuvoDcValue wantedUser{QStringLiteral("admin")};
    CTuvoDcValue wantedPassword{QStringLiteral("secret")};
    AccessValue access{required, user, password, wantedUser, wantedPassword};
    CTuvoDcValue link{QStringLiteral("Up")};
    CTuvoDcValue service{QStringLiteral("WANDevice.WANConnectionDevice.0.WANIPConnection.0")};
    CTuvoDcValue ipStatus{QStringLiteral("Connected")};
    CTuvoDcValue pppStatus{QStringLiteral("Connected")};
    CTuvoDcValue lanAddress;
    CTuvoDcValue release{QStringLiteral("4.2.0")};
    CTuvoDcValue board{QStringLiteral("KR240-B")};
};

class Tree
{
public:
    // The elements made here belong to the tree; parents never own.
    template <typename T, typename... Args> T *make(CTuvoDcDataNode *pParent, Args &&...args)
    {
        auto pElement = std::make_unique<T>(std::forward<Args>(args)...);
        T *pRaw = pElement.get();
        if (pParent)
            pParent->AddChild(*pRaw);
        m_Elements.push_back(std::move(pElement));
        return pRaw;
    }
    CTuvoDcDataNode *node(CTuvoDcDataNode *pParent, const QString &rsId) { return make<CTuvoDcDataNode>(pParent, rsId); }
    void value(CTuvoDcDataNode *pParent, const QString &rsId, CTuvoDcValue &rValue, int iMode = ACCESS_READ_WRITE)
    {
        make<CTuvoDcParameter>(pParent, rsId, &rValue, iMode);
    }
    ~Tree()
    {
        // Children first, so nobody is left pointing at a freed parent.
        while (!m_Elements.empty())
            m_Elements.pop_back();
    }

private:
    std::vector<std::unique_ptr<CTuvoDcDataElement>> m_Elements;
};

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
            Router &r = m_Routers[i];
            CTuvoDcDataNode *pRouter = t.node(pKr240, s_Serials[i]);
            CTuvoDcDataNode *pAuth = t.node(pRouter, QStringLiteral("Authentication"));
            t.value(pAuth, QStringLiteral("Access"), r.access, ACCESS_READ_ONLY);
            CTuvoDcDataNode *pUserInfo = t.node(pAuth, QStringLiteral("UserInfo"));
            t.value(pUserInfo, QStringLiteral("UserName"), r.user);
            t.value(pUserInfo, QStringLiteral("Password"), r.password, ACCESS_WRITE_ONLY);
            CTuvoDcDataNode *pSim = t.node(pRouter, QStringLiteral("Sim"));
            t.value(pSim, QStringLiteral("LoginRequired"), r.required);
            t.value(pSim, QStringLiteral("User"), r.wantedUser);
            t.value(pSim, QStringLiteral("Password"), r.wantedPassword);
            CTuvoDcDataNode *pWan = t.node(pRouter, QStringLiteral("WANDevice"));
            t.value(t.node(pWan, QStringLiteral("WANCommonInterfaceConfig")), QStringLiteral("PhysicalLinkStatus"), r.link);
            t.value(t.node(pRouter, QStringLiteral("Layer3Forwarding")), QStringLiteral("DefaultConnectionService"), r.service);
            CTuvoDcDataNode *pDevice = t.node(t.node(pWan, QStringLiteral("WANConnectionDevice")), QStringLiteral("0"));
            t.value(t.node(t.node(pDevice, QStringLiteral("WANIPConnection")), QStringLiteral("0")),
                    QStringLiteral("ConnectionStatus"), r.ipStatus);
            // What the device selector shows of a router on the LAN.
            r.lanAddress.SetValue(QStringLiteral("192.0.2.%1").arg(1 + i));
            CTuvoDcDataNode *pHostConfig = t.node(t.node(t.node(pRouter, QStringLiteral("LANDevice")), QStringLiteral("0")),
                                                  QStringLiteral("LANHostConfigManagement"));
            t.value(t.node(t.node(pHostConfig, QStringLiteral("LANDeviceIPAddress")), QStringLiteral("0")),
                    QStringLiteral("LANDeviceIPAddress"), r.lanAddress, ACCESS_READ_ONLY);
            CTuvoDcDataNode *pInfo = t.node(pRouter, QStringLiteral("DeviceInfo"));
            t.value(pInfo, QStringLiteral("SoftwareRelease"), r.release, ACCESS_READ_ONLY);
            t.value(pInfo, QStringLiteral("BoardName"), r.board, ACCESS_READ_ONLY);
            t.value(t.node(t.node(pDevice, QStringLiteral("WANPPPConnection")), QStringLiteral("0")),
                    QStringLiteral("ConnectionStatus"), r.pppStatus);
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
