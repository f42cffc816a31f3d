#pragma once
// A stand-in router's values below "Dc.KR240.<serial>", given by the
// stand-in host collector (tests that need routers without any network).
// The tests change them through SetDataElement. Its Access follows its "Sim"
// node: TRUE without a login; with one, UnknownAccess until credentials are
// written, then TRUE when they match and FALSE when they do not.
// KESTREL_STANDIN_LOGIN=1 in the environment makes it demand a login from the
// start.
#include <memory>
#include <vector>

#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"

namespace standin {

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
    // What the device selector shows of a router on the LAN (the address
    // stays unknown unless the host stand-in gives one).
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

// Builds the router's nodes below the parent, into the tree.
inline void buildRouter(Tree &t, CTuvoDcDataNode *pParent, const QString &rsSerial, Router &r)
{
    CTuvoDcDataNode *pRouter = t.node(pParent, rsSerial);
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
    t.value(t.node(t.node(pDevice, QStringLiteral("WANPPPConnection")), QStringLiteral("0")),
            QStringLiteral("ConnectionStatus"), r.pppStatus);
    CTuvoDcDataNode *pHostConfig =
        t.node(t.node(t.node(pRouter, QStringLiteral("LANDevice")), QStringLiteral("0")), QStringLiteral("LANHostConfigManagement"));
    t.value(t.node(t.node(pHostConfig, QStringLiteral("LANDeviceIPAddress")), QStringLiteral("0")),
            QStringLiteral("LANDeviceIPAddress"), r.lanAddress, ACCESS_READ_ONLY);
    CTuvoDcDataNode *pInfo = t.node(pRouter, QStringLiteral("DeviceInfo"));
    t.value(pInfo, QStringLiteral("SoftwareRelease"), r.release, ACCESS_READ_ONLY);
    t.value(pInfo, QStringLiteral("BoardName"), r.board, ACCESS_READ_ONLY);
}

} // namespace standin
