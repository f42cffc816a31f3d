/*
 * Sends a router's SOAP calls, logins and file fetches one at a time. CTuvoDcKR240Device wraps
 * each request in an action object and hands it to the Impl's queue, which starts only the head. A
 * started action connects the router's finished and failed signals to itself and makes its one
 * router call. On either signal it answers its client and reports to ActionDone, which removes it,
 * schedules its deletion and starts the next. A reply time-out puts the Impl into rediscovery,
 * during which each action that starts fails at once without touching the router.
 */
#include "TuvoDc/TuvoDcKR240Support/tuvodckr240device.h"

#include <QTimer>

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"

namespace {
// Milliseconds given to each search and waited before retrying a search the router refused.
constexpr int s_iRediscoverMs = 1000;
// Failure text that, together with a communication error, marks a router that stopped answering;
// only this pair leads to rediscovery.
const QString s_sReplyTimeout = QStringLiteral("RetriesExhausted[ReplyTimeout]");
// An empty default-connection-service element as it appears in an answer; TakeAnswer fills it with
// the value taken from the last description.
const QString s_sEmptyDefault = QStringLiteral("<NewDefaultConnectionService></NewDefaultConnectionService>");
} // namespace

// ---- CTuvoDcKR240DeviceAction ------------------------------------------------

CTuvoDcKR240DeviceAction::CTuvoDcKR240DeviceAction(CTuvoDcKR240DeviceImpl &rImpl) : m_rImpl(rImpl) {}

CKestrelDev &CTuvoDcKR240DeviceAction::Router()
{
    return m_rImpl.GetRouter();
}

void CTuvoDcKR240DeviceAction::Start()
{
    // While the Impl rediscovers, nothing is sent: the client gets a failure, and ActionDone is
    // told success so that this does not start another rediscovery.
    if (!m_rImpl.IsReady()) {
        Failed(CKestrelDev::ErrorNone);
        m_rImpl.ActionDone(*this, true);
        return;
    }
    // Connected before Execute so that the answer to the call issued there reaches this action;
    // ConnectRouter first drops the connections of any earlier action.
    m_rImpl.ConnectRouter(*this);
    Execute();
}

void CTuvoDcKR240DeviceAction::Abort()
{
    // Ends the router's current call; the Impl's destructor uses it for the running action.
    Router().abort();
}

void CTuvoDcKR240DeviceAction::Refused()
{
    // Whatever the router is busy with ends without this action.
    m_rImpl.DisconnectRouter();
    // Answered from the event loop, as any other failure is: the caller of
    // Execute is still on the stack.
    QTimer::singleShot(0, this, [this] {
        Failed(CKestrelDev::ErrorOther);
        m_rImpl.ActionDone(*this, true);
    });
}

void CTuvoDcKR240DeviceAction::ActionFinished(CKestrelDev::Action, const QString &rsText, const QByteArray &)
{
    // A description passes through TakeAnswer unchanged but updates the stored default connection
    // service; other answers get an empty default-connection-service element filled in before the
    // subclass sees them.
    Finished(m_rImpl.TakeAnswer(rsText));
    m_rImpl.ActionDone(*this, true);
}

void CTuvoDcKR240DeviceAction::ActionFailed(CKestrelDev::Action, CKestrelDev::Error eError, const QString &rsText)
{
    Failed(eError);
    // Only a router that stopped answering is searched for again.
    m_rImpl.ActionDone(*this, !(eError == CKestrelDev::ErrorCommunication && rsText == s_sReplyTimeout));
}

// ---- the three actions -------------------------------------------------------

CTuvoDcKR240DeviceActionInvokeSoap::CTuvoDcKR240DeviceActionInvokeSoap(CTuvoDcKR240DeviceImpl &rImpl,
                                                                       CTuvoDcIGDSOAPClient &rClient,
                                                                       const QString &rsActionPath,
                                                                       const CTuvoDcSOAPMessage &rRequest)
    : CTuvoDcKR240DeviceAction(rImpl), m_sActionPath(rsActionPath), m_Request(rRequest), m_Client(rClient)
{
}

void CTuvoDcKR240DeviceActionInvokeSoap::Execute()
{
    QString sBody;
    // The request is serialized into a SOAP body for the action path; a false return means the
    // router did not take the call.
    m_Request.Serialize(sBody);
    const bool bInvokeSoapOk = Router().invokeSoap(m_sActionPath, sBody);
    if (!bInvokeSoapOk)
        Refused();
}

void CTuvoDcKR240DeviceActionInvokeSoap::Finished(const QString &rsResponse)
{
    // An empty body would reach the client as a cleared message, the same as a failure.
    TUVODC_ASSERT(!rsResponse.isEmpty());
    // The reference is the Impl's shared message, valid only until the next ParseResponse, so the
    // client must read it inside SOAPActionFinished.
    const CTuvoDcSOAPMessage &rResponse = Impl().ParseResponse(rsResponse);
    // Get returns null once a QObject client has been destroyed, so a departed client is skipped
    // without an answer.
    if (CTuvoDcIGDSOAPClient *pClient = m_Client.Get())
        pClient->SOAPActionFinished(rResponse, true);
}

void CTuvoDcKR240DeviceActionInvokeSoap::Failed(int)
{
    // No answer to read: the message handed on holds nothing of an earlier one.
    const CTuvoDcSOAPMessage &rResponse = Impl().ParseResponse(QString());
    if (CTuvoDcIGDSOAPClient *pClient = m_Client.Get())
        pClient->SOAPActionFinished(rResponse, false);
}

CTuvoDcKR240DeviceActionAuthenticate::CTuvoDcKR240DeviceActionAuthenticate(CTuvoDcKR240DeviceImpl &rImpl,
                                                                           CTuvoDcIGDDeviceClient &rClient,
                                                                           const QString &rsUserName,
                                                                           const QString &rsPassword)
    : CTuvoDcKR240DeviceAction(rImpl), m_sUserName(rsUserName), m_sPassword(rsPassword), m_Client(rClient)
{
}

void CTuvoDcKR240DeviceActionAuthenticate::Execute()
{
    // Only a finished login or an authentication error marks the router as having answered.
    m_bAnswered = false;
    if (!Router().authenticate(m_sUserName, m_sPassword))
        Refused();
}

void CTuvoDcKR240DeviceActionAuthenticate::Finished(const QString &)
{
    m_bAnswered = true;
    if (CTuvoDcIGDDeviceClient *pClient = m_Client.Get())
        pClient->ActionFinished(true, QString());
}

void CTuvoDcKR240DeviceActionAuthenticate::Failed(int iError)
{
    // An authentication error is itself the router's verdict on the login; time-outs, refusals and
    // the not-ready failure are not. ActionDone reads this through HasDeviceAnswered.
    m_bAnswered = iError == CKestrelDev::ErrorAuthentication;
    if (CTuvoDcIGDDeviceClient *pClient = m_Client.Get())
        pClient->ActionFinished(false, QString());
}

CTuvoDcKR240DeviceActionGetFile::CTuvoDcKR240DeviceActionGetFile(CTuvoDcKR240DeviceImpl &rImpl,
                                                                 CTuvoDcIGDDeviceClient &rClient,
                                                                 const QString &rsFileName)
    : CTuvoDcKR240DeviceAction(rImpl), m_sFileName(rsFileName), m_Client(rClient)
{
}

void CTuvoDcKR240DeviceActionGetFile::Execute()
{
    if (!Router().getHttp(m_sFileName))
        Refused();
}

void CTuvoDcKR240DeviceActionGetFile::Finished(const QString &rsResult)
{
    // The fetched text arrives as TakeAnswer left it, so a description has also updated the stored
    // default connection service.
    if (CTuvoDcIGDDeviceClient *pClient = m_Client.Get())
        pClient->ActionFinished(true, rsResult);
}

void CTuvoDcKR240DeviceActionGetFile::Failed(int)
{
    if (CTuvoDcIGDDeviceClient *pClient = m_Client.Get())
        pClient->ActionFinished(false, QString());
}

// ---- CTuvoDcKR240DeviceImpl --------------------------------------------------

CTuvoDcKR240DeviceImpl::CTuvoDcKR240DeviceImpl(const CKestrelDev &rDevice) : m_Device(rDevice)
{
    // The copied router object has no parent, so only this Impl, its owner, deletes it.
    m_Device.setParent(nullptr);
}

CTuvoDcKR240DeviceImpl::~CTuvoDcKR240DeviceImpl()
{
    // Connections are cut first so that no router signal reaches an action or this object during
    // teardown.
    DisconnectRouter();
    DisconnectDiscovery();
    // Only the head can have a call in flight, and only while m_bRunning is set.
    if (m_bRunning && !m_Queue.isEmpty())
        m_Queue.first()->Abort();
    // While not ready, a search may be under way on the router.
    if (!m_bReady)
        m_Device.abort();
    // Deletes the actions still waiting; finished ones were already removed and handed to
    // deleteLater.
    qDeleteAll(m_Queue);
}

void CTuvoDcKR240DeviceImpl::Enqueue(CTuvoDcKR240DeviceAction *pAction)
{
    TUVODC_ASSERT(0 != pAction);
    if (!pAction)
        return;
    m_Queue.append(pAction);
    Process();
}

void CTuvoDcKR240DeviceImpl::Process()
{
    // One action runs at a time; m_bRunning is cleared only in ActionDone.
    if (m_bRunning || m_Queue.isEmpty())
        return;
    m_bRunning = true;
    // While not ready, Start fails the action and calls ActionDone at once, which calls Process
    // again, so a backlog drains through nested calls here.
    m_Queue.first()->Start();
}

void CTuvoDcKR240DeviceImpl::ConnectRouter(CTuvoDcKR240DeviceAction &rAction)
{
    DisconnectRouter();
    m_RouterConnections << connect(&m_Device, &CKestrelDev::actionFinished, &rAction,
                                   &CTuvoDcKR240DeviceAction::ActionFinished)
                        << connect(&m_Device, &CKestrelDev::actionFailed, &rAction,
                                   &CTuvoDcKR240DeviceAction::ActionFailed);
}

void CTuvoDcKR240DeviceImpl::DisconnectRouter()
{
    for (const QMetaObject::Connection &c : qAsConst(m_RouterConnections))
        disconnect(c);
    m_RouterConnections.clear();
}

void CTuvoDcKR240DeviceImpl::DisconnectDiscovery()
{
    for (const QMetaObject::Connection &c : qAsConst(m_DiscoveryConnections))
        disconnect(c);
    m_DiscoveryConnections.clear();
}

void CTuvoDcKR240DeviceImpl::ActionDone(CTuvoDcKR240DeviceAction &rAction, bool bSuccess)
{
    TUVODC_ASSERT(!m_Queue.isEmpty() && m_Queue.first() == &rAction);
    // Only the head may report, so a stale or repeated report is ignored.
    if (m_Queue.isEmpty() || m_Queue.first() != &rAction)
        return;
    // Cut before removal so that later router signals cannot reach the finished action.
    DisconnectRouter();
    m_Queue.removeFirst();
    m_bRunning = false;
    // Rediscover runs before Process, so the next action sees m_bReady false and fails at once.
    if (!bSuccess)
        Rediscover();
    // The flag only turns on here; after a time-out, Rediscover has just cleared it, so it is
    // rebuilt from this action alone.
    if (!m_bLoginAnswered)
        m_bLoginAnswered = rAction.HasDeviceAnswered();
    // Its slot, from which this runs, has not returned yet.
    rAction.deleteLater();
    Process();
}

void CTuvoDcKR240DeviceImpl::Rediscover()
{
    // Until a search succeeds, each action that starts fails at once, and GetAuthenticationState
    // reports unknown again.
    m_bReady = false;
    m_bLoginAnswered = false;
    DisconnectDiscovery();
    // No action is connected during rediscovery, because Start returns before ConnectRouter while
    // not ready, so only the search's signals arrive here.
    m_DiscoveryConnections << connect(&m_Device, &CKestrelDev::actionFinished, this,
                                   &CTuvoDcKR240DeviceImpl::ActionFinished)
                        << connect(&m_Device, &CKestrelDev::actionFailed, this, &CTuvoDcKR240DeviceImpl::ActionFailed);
    Discover();
}

void CTuvoDcKR240DeviceImpl::Discover()
{
    // A router still busy with something else is asked a moment later.
    if (!m_bReady && !m_Device.discover(s_iRediscoverMs))
        QTimer::singleShot(s_iRediscoverMs, this, [this] { Discover(); });
}

void CTuvoDcKR240DeviceImpl::ActionFinished(CKestrelDev::Action eActionID, const QString &, const QByteArray &)
{
    TUVODC_ASSERT(CKestrelDev::Discover == eActionID);
    DisconnectDiscovery();
    // From here on, actions go to the router again.
    m_bReady = true;
}

void CTuvoDcKR240DeviceImpl::ActionFailed(CKestrelDev::Action eActionID, CKestrelDev::Error, const QString &)
{
    TUVODC_ASSERT(CKestrelDev::Discover == eActionID);
    // The router has just gone idle; the next search starts from the event loop.
    QTimer::singleShot(0, this, [this] { Discover(); });
}

const CTuvoDcSOAPMessage &CTuvoDcKR240DeviceImpl::ParseResponse(const QString &rsResponse)
{
    // Cleared first, so an empty text yields an empty message and no earlier answer is left in it.
    m_Response.Clear();
    if (!rsResponse.isEmpty())
        m_Parser.Parse(rsResponse);
    return m_Response;
}

QString CTuvoDcKR240DeviceImpl::TakeAnswer(const QString &rsText)
{
    // A text with a root element is taken as the device description.
    if (rsText.contains(QLatin1String("<root"))) {
        m_sDefaultConnectionService = DefaultConnectionServiceOf(rsText);
        return rsText;
    }
    QString sText = rsText;
    // If no description has been seen yet, the element is put back just as empty.
    if (sText.contains(s_sEmptyDefault))
        sText.replace(s_sEmptyDefault, QStringLiteral("<NewDefaultConnectionService>") + m_sDefaultConnectionService +
                                           QStringLiteral("</NewDefaultConnectionService>"));
    return sText;
}

QString CTuvoDcKR240DeviceImpl::DefaultConnectionServiceOf(const QString &rsText)
{
    // Text between rsOpen and rsClose, searched from iFrom. riEnd stays as the caller set it (-1)
    // when rsOpen is missing, and is negative when rsClose is missing, so a negative riEnd means
    // failure.
    auto between = [&rsText](const QString &rsOpen, const QString &rsClose, int iFrom, int &riEnd) {
        const int iOpen = rsText.indexOf(rsOpen, iFrom);
        if (iOpen < 0)
            return QString();
        const int iStart = iOpen + rsOpen.size();
        riEnd = rsText.indexOf(rsClose, iStart);
        return riEnd < 0 ? QString() : rsText.mid(iStart, riEnd - iStart);
    };
    const int iType = rsText.indexOf(QLatin1String("WANConnectionDevice"));
    // A match at position 0 is treated as missing too.
    if (iType <= 0)
        return QString();
    const int iTypeEnd = rsText.indexOf(QLatin1Char('<'), iType);
    if (iTypeEnd < 0)
        return QString();
    // From "…:WANConnectionDevice:1</deviceType>" this takes "WANConnectionDevice:1", up to the
    // next '<'.
    const QString sTypeTail = rsText.mid(iType, iTypeEnd - iType);
    int iUDNEnd = -1;
    const QString sUDN = between(QStringLiteral("<UDN>"), QStringLiteral("</UDN>"), iType, iUDNEnd);
    if (iUDNEnd < 0)
        return QString();
    const int iDSL = rsText.indexOf(QLatin1String("WANDSLLinkConfig"), iUDNEnd);
    if (iDSL < 0)
        return QString();
    // The mention of the link config sits inside its own service entry, so the next serviceType
    // tag opens the following service, whose serviceId is taken.
    const int iNextType = rsText.indexOf(QLatin1String("<serviceType>"), iDSL);
    if (iNextType < 0)
        return QString();
    int iIdEnd = -1;
    const QString sServiceId = between(QStringLiteral("<serviceId>"), QStringLiteral("</serviceId>"), iNextType, iIdEnd);
    if (iIdEnd < 0)
        return QString();
    // With UDN "uuid:x", type tail "WANConnectionDevice:1" and service ID "id1", the result is
    // "uuid:x:WANConnectionDevice:1,id1".
    return sUDN + QLatin1Char(':') + sTypeTail + QLatin1Char(',') + sServiceId;
}

// ---- CTuvoDcKR240Device ------------------------------------------------------

CTuvoDcKR240Device::CTuvoDcKR240Device(const CKestrelDev &rDevice)
    : m_pImpl(std::make_unique<CTuvoDcKR240DeviceImpl>(rDevice))
{
}

CTuvoDcKR240Device::~CTuvoDcKR240Device() = default;

void CTuvoDcKR240Device::InvokeAction(CTuvoDcIGDSOAPClient &rClient, const QString &rsActionPath,
                                      const CTuvoDcSOAPMessage &rRequest)
{
    m_pImpl->Enqueue(new CTuvoDcKR240DeviceActionInvokeSoap(*m_pImpl, rClient, rsActionPath, rRequest));
}

QString CTuvoDcKR240Device::GetID() const
{
    return m_pImpl->GetRouter().id();
}

int CTuvoDcKR240Device::GetAuthenticationState() const
{
    // Until a login has been answered, the router's authenticated flag is not reported.
    if (!m_pImpl->IsLoginAnswered())
        return AUTHENTICATION_UNKNOWN;
    return m_pImpl->GetRouter().isAuthenticated() ? AUTHENTICATION_GRANTED : AUTHENTICATION_DENIED;
}

void CTuvoDcKR240Device::Authenticate(CTuvoDcIGDDeviceClient &rClient, const QString &rsUserName,
                                      const QString &rsPassword)
{
    m_pImpl->Enqueue(new CTuvoDcKR240DeviceActionAuthenticate(*m_pImpl, rClient, rsUserName, rsPassword));
}

void CTuvoDcKR240Device::GetFile(CTuvoDcIGDDeviceClient &rClient, const QString &rsFileName)
{
    m_pImpl->Enqueue(new CTuvoDcKR240DeviceActionGetFile(*m_pImpl, rClient, rsFileName));
}
