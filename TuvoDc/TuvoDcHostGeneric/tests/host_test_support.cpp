/*
 * Builds the fake WMI and IP layers that the host collector's tests run over, and drives data
 * elements by dotted path. OneAdapter fills an IP backend with one Ethernet adapter and the
 * loopback. HostFixture installs these backends, the recording sink and the module folder, and its
 * destructor undoes them in reverse order. Read, Write and Children search or execute from the
 * root, wait up to 20 s for the finishing signal, then release the visited tree. Plug destroys any
 * earlier plug before hanging a new one below the root.
 */
#include "TuvoDc/TuvoDcHostGeneric/tests/host_test_support.h"

#include <QtEndian>
#include <cstring>

#include "TuvoDc/TuvoDcFramework/tuvodcsearchvisitor.h"
#include "platform/win32/win32.h"
#include "platform/wmi/wmi.h"

namespace host_test {

namespace {
// On a little-endian host this reverses the bytes, so 0x7F000001 is stored in network order.
DWORD net(quint32 hostOrder) { return qToBigEndian(hostOrder); }

MIB_IFROW IfRow(DWORD index, DWORD type, const char *descr, BYTE lastMacByte)
{
    // Every row gets the same nonzero byte counters and oper status 1.
    MIB_IFROW r = FakeIfRow(index, type, descr, lastMacByte);
    r.dwInOctets = 4000;
    r.dwOutOctets = 3000;
    r.dwOperStatus = 1;
    return r;
}
} // namespace

std::shared_ptr<FakeIpBackend> OneAdapter()
{
    auto fake = std::make_shared<FakeIpBackend>();
    fake->ifTable = {IfRow(2, MIB_IF_TYPE_ETHERNET, "Fast Ethernet", 0x22), IfRow(1, MIB_IF_TYPE_LOOPBACK, "lo", 0)};
    // The address table holds only the loopback row; the Ethernet addresses come through the
    // adapter info.
    fake->addrTable = {{net(0x7F000001), 1, net(0xFF000000), 0}};
    IP_ADAPTER_INFO eth;
    eth.AdapterName = "eth0";
    eth.Description = "Fast Ethernet";
    eth.Index = 2;
    eth.Type = MIB_IF_TYPE_ETHERNET;
    eth.AddressLength = 6;
    const BYTE mac[6] = {0x02, 0, 0, 0, 0, 0x22};
    std::memcpy(eth.Address, mac, 6);
    eth.IpAddressList = {{"192.0.2.10", "255.255.255.0"}, {"192.0.2.11", "255.255.0.0"}};
    eth.GatewayList = {{"192.0.2.254", ""}};
    eth.DhcpEnabled = 1;
    eth.DhcpServer = {"192.0.2.1", ""};
    fake->adapters = {eth};
    IP_PER_ADAPTER_INFO per;
    per.DnsServerList = {{"198.51.100.53", ""}};
    // Keyed by index 2, the same as eth.Index.
    fake->perAdapter[2] = per;
    fake->adapterAddresses = {{"eth0", 2, "LAN connection", "Fast Ethernet"}};
    fake->networkParams = {"pc1", "example.test"};
    // The NDIS status is looked up by adapter name, here "eth0".
    fake->ndis["eth0"][OID_GEN_MEDIA_CONNECT_STATUS] = NdisMediaStateConnected;
    return fake;
}

namespace {
CTuvoDcDataElement *Find(CTuvoDcDataElement &rRoot, const QString &rsPath)
{
    CTuvoDcSearchVisitor search;
    bool bDone = false;
    // The flag is set from the finishing signal, which waitFor polls for up to 20 s.
    QObject::connect(&search, &CTuvoDcDataElementVisitor::VisitFinished, [&bDone] { bDone = true; });
    search.SetPath(rsPath);
    search.Visit(rRoot);
    if (!kestrel_test::waitFor([&bDone] { return bDone; }, 20000))
        ADD_FAILURE() << "search did not finish: " << rsPath.toStdString();
    // Returns a result only when the visit both finished and found the path; otherwise nullptr.
    return bDone && search.Found() ? search.GetResult() : nullptr;
}
} // namespace

QString Read(CTuvoDcDataElement &rRoot, const QString &rsPath)
{
    CTuvoDcASyncGetValueCommand get;
    bool bDone = false;
    QObject::connect(&get, &CTuvoDcASyncGetValueCommand::ExecuteFinished, [&bDone] { bDone = true; });
    get.Execute(rsPath, rRoot);
    if (!kestrel_test::waitFor([&bDone] { return bDone; }, 20000))
        ADD_FAILURE() << "read did not finish: " << rsPath.toStdString();
    // Released even after a timeout, as after a request, so the next call starts on a released
    // tree.
    rRoot.ReleaseVisited();
    return get.GetResult();
}

bool Write(CTuvoDcDataElement &rRoot, const QString &rsPath, const QString &rsValue)
{
    // qobject_cast gives null for a node or a missing path, so only parameters are ever set.
    auto *pParameter = qobject_cast<CTuvoDcParameter *>(Find(rRoot, rsPath));
    if (pParameter)
        pParameter->SetValue(rsValue);
    rRoot.ReleaseVisited();
    return pParameter != nullptr;
}

QStringList Children(CTuvoDcDataElement &rRoot, const QString &rsPath)
{
    QStringList ids;
    if (auto *pNode = qobject_cast<CTuvoDcDataNode *>(Find(rRoot, rsPath))) {
        // The search reaches the last node without updating it.
        bool bUpdated = false;
        const auto connection =
            QObject::connect(pNode, &CTuvoDcDataElement::UpdateFinished, [&bUpdated] { bUpdated = true; });
        pNode->Update();
        if (!kestrel_test::waitFor([&bUpdated] { return bUpdated; }, 20000))
            ADD_FAILURE() << "update did not finish: " << rsPath.toStdString();
        // Disconnected so the lambda, which refers to a local variable, is not called after this
        // function returns.
        QObject::disconnect(connection);
        for (int i = 0; i < pNode->GetChildCount(); ++i)
            ids << pNode->GetChildAt(i)->GetID();
    }
    rRoot.ReleaseVisited();
    return ids;
}

HostFixture::HostFixture()
    : m_pWmi(std::make_shared<FakeWmiBackend>()), m_pIp(OneAdapter()), m_Root(QStringLiteral("Dc"), UPDATEMODE_BUILD_PER_USE)
{
    WmiSetBackend(m_pWmi);
    IpSetBackend(m_pIp);
    resetSystemVersion();
    SetDcErrorSink(&m_Sink);
    SetDcModuleFolder(QStringLiteral(TUVODCHOST_STANDIN_DIR));
}

HostFixture::~HostFixture()
{
    // The plug goes first, while the root and the installed backends still exist.
    DropPlug();
    SetDcModuleFolder(QString());
    SetDcErrorSink(nullptr);
    resetSystemVersion();
    IpSetBackend(nullptr);
    WmiSetBackend(nullptr);
}

CTuvoDcHostDevicePlug &HostFixture::Plug()
{
    DropPlug();
    // The old plug is destroyed before the new one is hung below the root, so the root never holds
    // two.
    m_pPlug = std::make_unique<CTuvoDcHostDevicePlug>();
    m_Root.AddChild(*m_pPlug);
    return *m_pPlug;
}

void HostFixture::DropPlug() { m_pPlug.reset(); }

} // namespace host_test
