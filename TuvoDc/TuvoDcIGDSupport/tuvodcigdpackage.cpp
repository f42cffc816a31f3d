/*
 * Turns a gateway's device description into checked DOM lookups, and runs the extracters that fill
 * a package's data elements. The reader's static functions load the untrusted text and fetch named
 * children. Packages built from the description own their nodes, commands, bound parameters and
 * extracters, and register each extracter with their CTuvoDcIGDDataTreeBuilder. A build walks that
 * list in order, one extraction at a time, and an extraction may finish synchronously inside the
 * walk; the package's update mode is set from the outcome. The path extracter searches the WAN
 * device subtree that other packages have already filled, to turn a reported service reference
 * into a path.
 */
#include "TuvoDc/TuvoDcIGDSupport/tuvodcigdpackage.h"

#include <QXmlStreamReader>

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcIGDSupport/tuvodcigddefs.h"

using DDD = CTuvoDcIGDDDDDefinitions;
using IDs = CTuvoDcIGDDataElementIDs;

// ---- CTuvoDcIGDDescriptionReader ---------------------------------------------

bool CTuvoDcIGDDescriptionReader::Load(const QString &rsText, QDomDocument &rDocument)
{
    // The document is emptied first, so every false return below leaves it empty.
    rDocument.clear();
    // The limit counts QChars of the text (256 * 1024 = 262144) and is checked before any parsing.
    if (rsText.size() > s_iMaxDescriptionSize)
        return false;
    // A DTD could declare entities that grow without bound: look for one
    // before the document is built at all.
    QXmlStreamReader reader(rsText);
    // Only the prolog is scanned: a DTD can only stand before the root element, so the loop stops
    // at the first start element and never reads the body.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return false;
        if (token == QXmlStreamReader::StartElement)
            break;
    }
    // A text that is not well formed before its root element is refused here; errors further in
    // are caught by setContent.
    if (reader.hasError())
        return false;
    // Cleared again on a parse error, so the caller never gets a partly filled document.
    if (!rDocument.setContent(rsText)) {
        rDocument.clear();
        return false;
    }
    return true;
}

bool CTuvoDcIGDDescriptionReader::FindDevice(QDomNode &rNode)
{
    // Only direct children are searched, and the first element named device wins; on false, rNode
    // is left as it was.
    for (QDomNode child = rNode.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement() && child.nodeName() == DDD::s_sElementNameDevice) {
            rNode = child;
            return true;
        }
    }
    return false;
}

bool CTuvoDcIGDDescriptionReader::GetChildText(const QDomNode &rNode, const QString &rChildName, QString &rValue)
{
    // rValue must start empty; on false it is not touched, so it stays empty.
    TUVODC_ASSERT(rValue.isEmpty());
    TUVODC_ASSERT(!rChildName.isEmpty());
    TUVODC_ASSERT(!rNode.isNull());
    // firstChildElement matches the tag name exactly and looks one level down only.
    const QDomElement child = rNode.firstChildElement(rChildName);
    if (child.isNull())
        return false;
    // text() joins all text below the element, including the text of nested elements.
    rValue = child.text();
    return true;
}

void CTuvoDcIGDDescriptionReader::GetDeviceParts(const QDomNode &rDeviceNode, TuvoDcDomNodeList &rServices,
                                                 TuvoDcDomNodeList &rDevices)
{
    TUVODC_ASSERT(rDeviceNode.isElement() && rDeviceNode.nodeName() == DDD::s_sElementNameDevice);
    TUVODC_ASSERT(0 == rServices.count());
    TUVODC_ASSERT(0 == rDevices.count());
    // Every child node is copied, not only elements, so the lists may hold text or comment nodes
    // that callers must skip.
    auto children = [](const QDomNode &rList) {
        TuvoDcDomNodeList list;
        for (QDomNode child = rList.firstChild(); !child.isNull(); child = child.nextSibling())
            list.append(child);
        return list;
    };
    for (QDomNode part = rDeviceNode.firstChild(); !part.isNull(); part = part.nextSibling()) {
        if (!part.isElement())
            continue;
        // A repeated list element replaces the children taken from the earlier one.
        if (part.nodeName() == DDD::s_sElementNameDeviceList)
            rDevices = children(part);
        else if (part.nodeName() == DDD::s_sElementNameServiceList)
            rServices = children(part);
    }
}

QString CTuvoDcIGDDescriptionReader::ChildText(const QDomNode &rNode, const QString &rChildName)
{
    QString sValue;
    // Guarded here because GetChildText asserts a non-null node; a null node or a missing child
    // gives an empty string.
    if (rNode.isNull())
        return sValue;
    GetChildText(rNode, rChildName, sValue);
    return sValue;
}

QString CTuvoDcIGDDescriptionReader::GetDeviceType(const QDomNode &rNode)
{
    return ChildText(rNode, DDD::s_sElementNameDeviceType);
}

QString CTuvoDcIGDDescriptionReader::GetServiceType(const QDomNode &rNode)
{
    return ChildText(rNode, DDD::s_sElementNameServiceType);
}

QString CTuvoDcIGDDescriptionReader::GetControlURL(const QDomNode &rNode)
{
    return ChildText(rNode, DDD::s_sElementNameControlURL);
}

QString CTuvoDcIGDDescriptionReader::GetServiceId(const QDomNode &rNode)
{
    return ChildText(rNode, DDD::s_sElementNameServiceId);
}

QString CTuvoDcIGDDescriptionReader::GetUDN(const QDomNode &rNode)
{
    return ChildText(rNode, DDD::s_sElementNameUDN);
}

// ---- CTuvoDcIGDDataTreeBuilder -----------------------------------------------

CTuvoDcIGDDataTreeBuilder::CTuvoDcIGDDataTreeBuilder(CTuvoDcDataPackage &rPackage)
    : CTuvoDcDataTreeBuilder(rPackage), m_iDefaultUpdateMode(rPackage.GetUpdateMode())
{
}

void CTuvoDcIGDDataTreeBuilder::AddExtracter(CTuvoDcExtracter &rExtracter)
{
    // An extracter added twice would run twice per walk and be connected twice, so the duplicate
    // is ignored.
    TUVODC_ASSERT(!m_ExtracterList.contains(&rExtracter));
    if (m_ExtracterList.contains(&rExtracter))
        return;
    // The builder tells which extracter finished only by m_iCurrent, so only one extraction may be
    // under way at a time.
    connect(&rExtracter, &CTuvoDcExtracter::ExtractFinished, this, &CTuvoDcIGDDataTreeBuilder::ExtractFinished);
    m_ExtracterList.append(&rExtracter);
}

void CTuvoDcIGDDataTreeBuilder::RemoveExtracter(CTuvoDcExtracter &rExtracter)
{
    TUVODC_ASSERT(m_ExtracterList.contains(&rExtracter));
    const int iIndex = m_ExtracterList.indexOf(&rExtracter);
    if (iIndex < 0)
        return;
    disconnect(&rExtracter, &CTuvoDcExtracter::ExtractFinished, this, &CTuvoDcIGDDataTreeBuilder::ExtractFinished);
    m_ExtracterList.removeAt(iIndex);
    // Keeps m_iCurrent on the same extracter when an earlier one goes. When the current one itself
    // is removed, the index stays and now names the one that followed. Example: for list A,B,C
    // with current 2 (C), removing A makes current 1, still C.
    if (m_iCurrent > iIndex)
        --m_iCurrent;
}

void CTuvoDcIGDDataTreeBuilder::Build(bool)
{
    // With nothing to extract, the package is complete: it is marked build-once and reported
    // finished synchronously.
    if (m_ExtracterList.isEmpty()) {
        SetUpdateMode(UPDATEMODE_BUILD_ONCE);
        emit BuildFinished();
        return;
    }
    // Each build starts a fresh walk from the first extracter and forgets earlier failures.
    m_iCurrent = 0;
    m_bWalkFailed = false;
    Walk();
}

void CTuvoDcIGDDataTreeBuilder::Walk()
{
    // Extracters that are not expired still hold their data and are skipped; only expired ones
    // run.
    while (m_iCurrent < m_ExtracterList.count() && !m_ExtracterList.at(m_iCurrent)->IsExpired())
        ++m_iCurrent;
    if (m_iCurrent >= m_ExtracterList.count()) {
        // -1 marks that no walk is under way, which ExtractFinished checks.
        m_iCurrent = -1;
        // Any failure means building again at the next use. An emptied list leaves nothing to
        // fetch, so the mode becomes build-once; otherwise the mode the package had at
        // construction comes back. Example: one non-expirable extracter that succeeds is removed,
        // the list is empty, and the mode becomes UPDATEMODE_BUILD_ONCE.
        if (m_bWalkFailed)
            SetUpdateMode(UPDATEMODE_BUILD_PER_USE);
        else
            SetUpdateMode(m_ExtracterList.isEmpty() ? UPDATEMODE_BUILD_ONCE : m_iDefaultUpdateMode);
        emit BuildFinished();
        return;
    }
    // May finish at once, inside this call.
    m_ExtracterList.at(m_iCurrent)->Extract();
}

void CTuvoDcIGDDataTreeBuilder::ExtractFinished(const bool bOk)
{
    // A finish that arrives while no walk is under way is ignored.
    TUVODC_ASSERT(0 <= m_iCurrent && m_iCurrent < m_ExtracterList.count());
    if (m_iCurrent < 0 || m_iCurrent >= m_ExtracterList.count())
        return;
    CTuvoDcExtracter *pExtracter = m_ExtracterList.at(m_iCurrent);
    // The failure is kept for the mode choice at the end of the walk; the walk still goes on with
    // the next extracter.
    if (!bOk)
        m_bWalkFailed = true;
    // A non-expirable extracter that succeeded never needs to run again, so it leaves the list for
    // good; a failed or expirable one stays, and the index moves past it.
    if (bOk && !pExtracter->IsExpirable())
        RemoveExtracter(*pExtracter);  // the one that followed is current now
    else
        ++m_iCurrent;
    // Walk calls back into this method when the next extraction finishes synchronously, so the
    // calls can nest once per extracter.
    Walk();
}

void CTuvoDcIGDDataTreeBuilder::Clear()
{
    // Iterates over a copy, so the loop is not disturbed if an Expire call changes the list;
    // expired extracters run again at the next build.
    const QList<CTuvoDcExtracter *> extracters = m_ExtracterList;
    for (CTuvoDcExtracter *pExtracter : extracters)
        pExtracter->Expire();
}

// ---- CTuvoDcIGDPathExtracter -------------------------------------------------

CTuvoDcIGDPathExtracter::CTuvoDcIGDPathExtracter(CTuvoDcDataNode &rNode, CTuvoDcDataNode &rRootOfPath,
                                                 CTuvoDcCommand &rCommand, const QString &rsResultName,
                                                 const QString &rsElementID)
    : m_Parameter(rsElementID, s_sUnknownValue),
      m_sResultName(rsResultName),
      m_rRootOfPath(rRootOfPath),
      m_rCommand(rCommand)
{
    // The path is built below the WAN device node and prefixed with that node's ID, so the root
    // must be that node.
    TUVODC_ASSERT(CTuvoDcIGDDataElementIDs::s_sElementIDWANDevice == rRootOfPath.GetID());
    // The result parameter starts as s_sUnknownValue and hangs under rNode, which AddPathExtracter
    // sets to the owning package.
    rNode.AddChild(m_Parameter);
}

CTuvoDcIGDPathExtracter::~CTuvoDcIGDPathExtracter()
{
    // Drops any pending link to the command, so a finish after destruction cannot reach this
    // object.
    disconnect(m_Connection);
}

void CTuvoDcIGDPathExtracter::Extract()
{
    // The builder only runs expired extracters.
    TUVODC_ASSERT(IsExpired());
    // The command runs only when it is expired or has no successful result, and its reply comes
    // back through ExecuteFinished; otherwise the earlier result is reused and this finishes
    // synchronously.
    if (m_rCommand.IsExpired() || !m_rCommand.GetExecutionResult()) {
        // Disconnecting first keeps at most one connection to the command's signal.
        disconnect(m_Connection);
        m_Connection = connect(&m_rCommand, &CTuvoDcCommand::ExecuteFinished, this,
                               &CTuvoDcIGDPathExtracter::ExecuteFinished);
        m_rCommand.StartExecution();
        return;
    }
    const bool bOk = m_rCommand.GetExecutionResult();
    if (bOk)
        ExtractPath();
    // Success clears the mark, so later walks skip this extracter until Expire; failure keeps it
    // expired, so the next walk tries again.
    m_bExpired = !bOk;
    emit ExtractFinished(bOk);
}

void CTuvoDcIGDPathExtracter::Expire()
{
    // The command is expired as well, so the next Extract executes it anew instead of reusing the
    // old result.
    m_rCommand.Expire();
    // A non-expirable extracter keeps its mark; after a success the builder has already dropped
    // it.
    if (IsExpirable())
        m_bExpired = true;
}

void CTuvoDcIGDPathExtracter::ExecuteFinished(const bool bOk)
{
    // The connection serves one reply only; each Extract that executes the command makes a new
    // one.
    disconnect(m_Connection);
    if (bOk)
        ExtractPath();
    m_bExpired = !bOk;
    emit ExtractFinished(bOk);
}

void CTuvoDcIGDPathExtracter::ExtractPath()
{
    QString sValue;
    // A missing result, or the same value as last time, leaves the parameter as it is, so the tree
    // is searched only when the reference changes.
    if (!m_rCommand.GetParameter(m_sResultName, sValue, DIRECTION_RESULT) || sValue == m_sLastValue)
        return;
    // Stored before the format checks, so a malformed value is not parsed again until it changes.
    m_sLastValue = sValue;
    // Exactly two non-empty parts are needed. Example: "uuid:X:WANConnectionDevice:1,S1" gives
    // "uuid:X:WANConnectionDevice:1" and "S1"; "a,,b" also gives two parts, because empty ones are
    // skipped.
    const QStringList parts = sValue.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.count() != 2)
        return;
    const QString sDot = s_sPathSeparator;
    const QString sDevices = IDs::s_sElementIDWANConnectionDevice;
    CTuvoDcGetValueCommand get;
    int iDevices = 0;
    // Reads the number of connection devices from the data tree below the WAN device node, which
    // must already be built; without that count nothing is set.
    if (!get.GetIntValue(sDevices + sDot + QStringLiteral("NumberOfEntries"), m_rRootOfPath, iDevices))
        return;
    const QStringList tables{IDs::s_sElementIDWANPPPConnection, IDs::s_sElementIDWANIPConnection,
                             IDs::s_sElementIDWANPPPTransport};
    for (int i = 0; i < iDevices; ++i) {
        const QString sDevice = sDevices + sDot + QString::number(i) + sDot;
        QString sUDN;
        // A device matches when its deviceId (the UDN from the description) followed by
        // ":WANConnectionDevice:1" equals the first part; example: deviceId "uuid:X" matches
        // "uuid:X:WANConnectionDevice:1".
        if (!get.GetValue(sDevice + DDD::s_sElementNameDeviceId, m_rRootOfPath, sUDN)
            || parts.at(0) != sUDN + QStringLiteral(":WANConnectionDevice:1"))
            continue;
        // The three connection tables are searched in this order, and the first entry whose
        // serviceId equals the second part wins.
        for (const QString &sTable : tables) {
            int iEntries = 0;
            if (!get.GetIntValue(sDevice + sTable + sDot + QStringLiteral("NumberOfEntries"), m_rRootOfPath,
                                 iEntries))
                continue;
            for (int j = 0; j < iEntries; ++j) {
                const QString sEntry = sDevice + sTable + sDot + QString::number(j);
                QString sServiceId;
                if (get.GetValue(sEntry + sDot + DDD::s_sElementNameServiceId, m_rRootOfPath, sServiceId)
                    && sServiceId == parts.at(1)) {
                    // Example: a match in entry 0 of the WANIPConnection table of connection
                    // device 1 gives the WAN device ID, the connection-device ID, 1, the
                    // WANIPConnection ID and 0, joined by the separator.
                    m_Parameter.SetValue(IDs::s_sElementIDWANDevice + sDot + sEntry);
                    return;
                }
            }
        }
        return;  // the device named matched; its services did not
    }
}

// ---- CTuvoDcIGDPackage -------------------------------------------------------

CTuvoDcIGDPackage::CTuvoDcIGDPackage(const QString &rsID, int iUpdateMode)
    : CTuvoDcDataPackage(rsID, iUpdateMode), m_Builder(*this)
{
    // The base package runs its builds through m_Builder, which as a member is already constructed
    // here.
    SetDataTreeBuilder(&m_Builder);
}

CTuvoDcIGDPackage::~CTuvoDcIGDPackage()
{
    // Tears down in this order, each vector from its last entry back: extracters and bound
    // parameters go before the nodes they hang under, and commands go last, after everything that
    // refers to them. All of this happens before the base package's destructor runs.
    while (!m_Extracters.empty())
        m_Extracters.pop_back();
    while (!m_Bound.empty())
        m_Bound.pop_back();
    while (!m_Nodes.empty())
        m_Nodes.pop_back();
    while (!m_Commands.empty())
        m_Commands.pop_back();
}

CTuvoDcDataNode &CTuvoDcIGDPackage::AddNode(CTuvoDcDataNode *pNode, CTuvoDcDataNode &rParent)
{
    // Takes ownership of a heap node, which then lives as long as the package.
    m_Nodes.emplace_back(pNode);
    rParent.AddChild(*pNode);
    return *pNode;
}

CTuvoDcCommand &CTuvoDcIGDPackage::AddCommand(CTuvoDcCommand *pCommand)
{
    m_Commands.emplace_back(pCommand);
    return *pCommand;
}

CTuvoDcParameter &CTuvoDcIGDPackage::AddBound(CTuvoDcDataNode &rParent, const QString &rsID,
                                              const QString &rsParameterName, CTuvoDcCommand &rCommand,
                                              int iAccessMode, bool bExecuteOnSet)
{
    // The bound parameter constructs its retriever first, so the parameter's pointer to the
    // retriever is valid at once.
    m_Bound.push_back(
        std::make_unique<CTuvoDcIGDBoundParameter>(rsID, rsParameterName, rCommand, iAccessMode, bExecuteOnSet));
    CTuvoDcParameter &rParameter = m_Bound.back()->Parameter();
    rParent.AddChild(rParameter);
    return rParameter;
}

void CTuvoDcIGDPackage::AddExtracter(CTuvoDcExtracter *pExtracter)
{
    // The package keeps ownership; the builder holds only the pointer, in call order, and that
    // order is the order of extraction.
    m_Extracters.emplace_back(pExtracter);
    m_Builder.AddExtracter(*pExtracter);
}

void CTuvoDcIGDPackage::AddCommandExtracter(CTuvoDcDataNode &rNode, CTuvoDcCommand &rCommand)
{
    AddExtracter(new CTuvoDcCommandExtracter(rNode, rCommand));
}

void CTuvoDcIGDPackage::AddTableExtracter(CTuvoDcDataNode &rNode, CTuvoDcCommand &rCommand,
                                          const QString &rsIndexName, const QString &rsCountName)
{
    AddExtracter(new CTuvoDcCommandTableExtracter(rNode, rCommand, rsIndexName, rsCountName));
}

void CTuvoDcIGDPackage::AddPathExtracter(CTuvoDcDataNode &rRootOfPath, CTuvoDcCommand &rCommand,
                                         const QString &rsResultName, const QString &rsElementID)
{
    // The path parameter is added under this package itself, while its value is a path below
    // rRootOfPath.
    AddExtracter(new CTuvoDcIGDPathExtracter(*this, rRootOfPath, rCommand, rsResultName, rsElementID));
}

// ---- CTuvoDcIGDDevicePackage, CTuvoDcIGDServicePackage -----------------------

CTuvoDcIGDDevicePackage::CTuvoDcIGDDevicePackage(const QString &rsID, const QDomNode &rDevice, int iUpdateMode)
    : CTuvoDcIGDPackage(rsID, iUpdateMode),
      m_DeviceId(DDD::s_sElementNameDeviceId, CTuvoDcIGDDescriptionReader::GetUDN(rDevice))
{
    // deviceId is empty when the device node has no UDN child.
    AddChild(m_DeviceId);
}

CTuvoDcIGDDevicePackage::~CTuvoDcIGDDevicePackage() = default;

CTuvoDcIGDServicePackage::CTuvoDcIGDServicePackage(const QString &rsID, const QDomNode &rService, int iUpdateMode,
                                                   CTuvoDcIGDDevice &rDevice)
    : CTuvoDcIGDPackage(rsID, iUpdateMode),
      m_ServiceId(DDD::s_sElementNameServiceId, CTuvoDcIGDDescriptionReader::GetServiceId(rService)),
      m_sServiceType(CTuvoDcIGDDescriptionReader::GetServiceType(rService)),
      m_sControlURL(CTuvoDcIGDDescriptionReader::GetControlURL(rService)),
      m_rDevice(rDevice)
{
    // Service type and control URL are read once at construction; a missing one stays an empty
    // string.
    AddChild(m_ServiceId);
}

CTuvoDcIGDServicePackage::~CTuvoDcIGDServicePackage() = default;

CTuvoDcCommand &CTuvoDcIGDServicePackage::AddSoapCommand(const QString &rsActionName, bool bExpirable)
{
    // The package owns each command, and each is addressed with this service's type and control
    // URL.
    return AddCommand(new CTuvoDcSOAPCommand(m_sServiceType, m_sControlURL, rsActionName, m_rDevice, bExpirable));
}
