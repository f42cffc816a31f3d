/*
 * Keeps a table from a device key to its accepted releases, plug-in module and model ID, and hangs
 * one device-type proxy per key below the root. GetDeviceId answers whether a device is supported
 * and grows the table on the way: it adds rows for router names and learns modem releases 0 and 1.
 * RequestDevice maps every router onto the shared router row, creates that key's proxy on first
 * use and passes each device to it. Proxies live in m_Proxies until the manager is destroyed.
 */
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostdevicemanager.h"

#include <QRegExp>

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcplugproxy.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostids.h"

namespace {
// The modem's product ID in decimal, as the topology reports it; it is the modem row's table key.
const QString s_sUsbModemProduct = QStringLiteral("16481");
const QString s_sRouterKey = QStringLiteral("Kestrel 240");
} // namespace

CTuvoDcHostDeviceManager::CTuvoDcHostDeviceManager(CTuvoDcDataElement &rOwner) : m_rOwner(rOwner)
{
    // At first the modem row accepts release 512 only; releases 0 and 1 are added by GetDeviceId.
    m_DeviceInfo.insert(s_sUsbModemProduct, {QStringList{QStringLiteral("512")}, s_sIdtuvodckrUSB, s_sIdKR120});
    m_DeviceInfo.insert(s_sRouterKey, {QStringList{s_sRouterKey}, s_sIdtuvodckrETH, s_sIdKR240});
    m_DeviceInfo.insert(QStringLiteral("Kestrel 380"), {QStringList{QStringLiteral("Kestrel 380")}, s_sIdtuvodckrETH,
                                                        s_sIdKR380});
}

// Each proxy unloads its module as it goes and leaves the root's child list.
CTuvoDcHostDeviceManager::~CTuvoDcHostDeviceManager() { m_Proxies.clear(); }

bool CTuvoDcHostDeviceManager::IsRouterName(const QString &rsName)
{
    if (rsName.isEmpty())
        return false;
    // True when the name ends with a single lowercase letter.
    const bool bLowerEnd = QRegExp(QStringLiteral("[a-z]{1,1}")).exactMatch(rsName.right(1));
    // "Kestrel 240" passes on "Kestrel 2"; any name ending in a lowercase letter passes as well.
    return rsName.count(QStringLiteral("Kestrel 3")) == 1 || bLowerEnd
           || rsName.count(QStringLiteral("Kestrel 2")) == 1;
}

bool CTuvoDcHostDeviceManager::GetDeviceId(const QString &rsRootDeviceName, const QString &rsVersion,
                                           QString &rsDeviceId)
{
    TUVODC_ASSERT(!rsRootDeviceName.isEmpty());
    TUVODC_ASSERT(rsDeviceId.isEmpty());
    if (IsRouterName(rsRootDeviceName)) {
        const bool bLowerEnd = QRegExp(QStringLiteral("[a-z]{1,1}")).exactMatch(rsRootDeviceName.right(1));
        // operator[] creates a row for a new router name; that row has no accepted releases, so it
        // is supported only when asked with an empty version.
        CTuvoDcHostDeviceInfo &rRow = m_DeviceInfo[rsRootDeviceName];
        rRow.sPackageLibraryName = s_sIdtuvodckrETH;
        // The ID is "KR" plus the last three characters, or four when the name ends in a letter:
        // "Kestrel 240" gives "KR240", and "Kestrel 260b" gives "KR260b".
        rRow.sDeviceId = QStringLiteral("KR") + rsRootDeviceName.right(bLowerEnd ? 4 : 3);
    }
    // Checked before the learning below, so the first query for release 0 answers false.
    const bool bSupported = IsDeviceSupported(rsRootDeviceName, rsVersion);
    // Modems with release 0 or 1 are learnt now and supported from the next query on.
    if (rsVersion == QLatin1String("0") || rsVersion == QLatin1String("1")) {
        CTuvoDcHostDeviceInfo &rRow = m_DeviceInfo[s_sUsbModemProduct];
        // This runs for any name and on every such query, so each query appends the release again;
        // contains is unaffected. The row's device ID is overwritten and then applies to every
        // release the row accepts.
        rRow.AcceptedVersions.append(rsVersion);
        rRow.sPackageLibraryName = s_sIdtuvodckrUSB;
        rRow.sDeviceId = rsVersion == QLatin1String("0") ? s_sIdKRUSB : s_sIdKRUSBISDN;
    }
    if (bSupported) {
        TUVODC_ASSERT(m_DeviceInfo.contains(rsRootDeviceName));
        TUVODC_ASSERT(!m_DeviceInfo[rsRootDeviceName].sDeviceId.isEmpty());
        rsDeviceId = m_DeviceInfo.value(rsRootDeviceName).sDeviceId;
    }
    return bSupported;
}

bool CTuvoDcHostDeviceManager::IsDeviceSupported(const QString &rsRootDeviceName, const QString &rsVersion) const
{
    const auto it = m_DeviceInfo.constFind(rsRootDeviceName);
    if (it == m_DeviceInfo.constEnd())
        return false;
    // An empty version accepts any known row.
    return rsVersion.isEmpty() || it->AcceptedVersions.contains(rsVersion);
}

void CTuvoDcHostDeviceManager::AddDevice(const QString &rsDeviceId, const QString &rsRootDeviceName)
{
    TUVODC_ASSERT(IsDeviceSupported(rsRootDeviceName, QString()));
    RequestDevice(rsDeviceId, rsRootDeviceName);
}

void CTuvoDcHostDeviceManager::RequestDevice(const QString &rsDeviceId, const QString &rsRootDeviceName)
{
    // Every router shares the row and the proxy of "Kestrel 240": one router
    // plug-in serves them all, whatever their names look like.
    QString sKey = rsRootDeviceName;
    // A name containing "Kestrel" once, or one whose row uses the router module, goes to the
    // shared router row and proxy.
    if (rsRootDeviceName.count(QStringLiteral("Kestrel")) == 1
        || m_DeviceInfo.value(rsRootDeviceName).sPackageLibraryName == s_sIdtuvodckrETH)
        sKey = s_sRouterKey;
    TUVODC_ASSERT(m_DeviceInfo.contains(sKey));
    TUVODC_ASSERT(!m_DeviceInfo[sKey].sPackageLibraryName.isEmpty());
    const QString sLibrary = m_DeviceInfo.value(sKey).sPackageLibraryName;
    // This return still applies when the assertion is compiled out.
    if (sLibrary.isEmpty())
        return;

    auto it = m_Proxies.find(sKey);
    if (it == m_Proxies.end()) {
        // The root is reachable only after the owning plug has been hung; before that, the request
        // is dropped.
        CTuvoDcDataElement *pRoot = m_rOwner.HasParent() ? m_rOwner.GetAncestor(s_sIdDc) : nullptr;
        if (!pRoot) {
            TUVODC_ASSERT(0 != pRoot);
            return;
        }
        // One proxy per key: later requests for the same key reuse it.
        it = m_Proxies.emplace(sKey, std::make_unique<CTuvoDcDeviceTypePlugProxy>(sLibrary)).first;
        // Hanging the proxy loads the module and resolves its plug at once.
        pRoot->AddChildElement(it->second.get());
    }
    it->second->RequestDevice(rsDeviceId);
}

CTuvoDcDeviceTypePlugProxy *CTuvoDcHostDeviceManager::Proxy(const QString &rsKey) const
{
    const auto it = m_Proxies.find(rsKey);
    return it == m_Proxies.end() ? nullptr : it->second.get();
}
