#include "TuvoDc/TuvoDcMain/tuvodcrequesthandler.h"

#include "TuvoDc/TuvoDcFramework/tuvodcclient.h"
#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"

// ---- CTuvoDcRequest ----------------------------------------------------------

CTuvoDcRequest::CTuvoDcRequest(CTuvoDcRequestHandler &rHandler, CTuvoDcClient &rClient,
                               const QString &rsRequest)
    : m_sRequest(rsRequest), m_rHandler(rHandler), m_rClient(rClient)
{
}

void CTuvoDcRequest::Execute()
{
    m_Connection = connect(&m_rHandler, &CTuvoDcRequestHandler::HandleRequestFinished, this,
                           &CTuvoDcRequest::HandleRequestFinished);
    m_rHandler.HandleRequest(m_sRequest);
}

void CTuvoDcRequest::HandleRequestFinished(const QString &rsResponse)
{
    // One answer per request: a second emission for this request is ignored.
    if (!m_Connection)
        return;
    disconnect(m_Connection);
    m_rClient.HandleRequestFinished(rsResponse);
    m_rHandler.RequestDone();  // deletes this request: touch nothing after it
}

// ---- CTuvoDcRequestHandler ---------------------------------------------------

CTuvoDcRequestHandler::CTuvoDcRequestHandler(CTuvoDcDataElement &rRootElement) : m_rRootElement(rRootElement) {}

CTuvoDcRequestHandler::~CTuvoDcRequestHandler()
{
    Close();
}

void CTuvoDcRequestHandler::Close()
{
    if (m_bClosing)
        return;
    m_bClosing = true;
    // A client may send a new request from inside its answer; Enqueue answers
    // those at once while closing, so this loop ends.
    while (!m_Requests.isEmpty()) {
        CTuvoDcRequest *pRequest = m_Requests.takeFirst();
        CTuvoDcClient &rClient = pRequest->GetClient();
        delete pRequest;
        rClient.HandleRequestFinished(CTuvoDcXMLInterfaceDefinitions::s_sFaultClient);
    }
    m_bBusy = false;
}

void CTuvoDcRequestHandler::Enqueue(CTuvoDcClient &rClient, const QString &rsRequest)
{
    if (m_bClosing) {
        rClient.HandleRequestFinished(CTuvoDcXMLInterfaceDefinitions::s_sFaultClient);
        return;
    }
    m_Requests.append(new CTuvoDcRequest(*this, rClient, rsRequest));
    ProcessNext();
}

void CTuvoDcRequestHandler::ProcessNext()
{
    // A request answered at once calls RequestDone, and so ProcessNext, from
    // inside its own Execute: the loop further up the stack takes the next
    // one, so a long queue never deepens the call chain.
    if (m_bDraining)
        return;
    m_bDraining = true;
    while (!m_bBusy && !m_Requests.isEmpty() && !m_bClosing) {
        m_bBusy = true;
        m_Requests.first()->Execute();  // busy stays set while the answer is outstanding
    }
    m_bDraining = false;
}

void CTuvoDcRequestHandler::RequestDone()
{
    if (!m_Requests.isEmpty())
        delete m_Requests.takeFirst();
    m_bBusy = false;
    ProcessNext();
}
