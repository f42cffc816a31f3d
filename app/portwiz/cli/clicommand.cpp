/*
 * Runs one NAT operation at a time through the owned FTP CLI client. Each public call records the
 * operation with setCurrent and calls execute, which builds the router command and sends it. The
 * client's finished and failed signals come back into the slots, which either end the operation
 * with finish or, for create and delete, move on to the next entry of m_todo with nextStep. m_nRun
 * rises with each operation, abort and finish, and every deferred step checks it, so a step queued
 * for an earlier operation does nothing.
 */
#include "app/portwiz/cli/clicommand.h"

#include "app/portwiz/cli/cliassert.h"
#include "app/portwiz/cli/clitext.h"
#include "app/portwiz/cli/natreply.h"

#include <QTimer>

CCliCommand::CCliCommand(QObject *pParent) : QObject(pParent)
{
    connect(&m_ftpCliClient, &CFtpCliClient::requestFinished, this, &CCliCommand::slotCliRequestFinished);
    connect(&m_ftpCliClient, &CFtpCliClient::requestFailed, this, &CCliCommand::slotCliRequestFailed);
}

CCliCommand::~CCliCommand()
{
    // The member client is destroyed after this body; disconnecting it keeps its signals from
    // reaching slots of an object being torn down.
    m_ftpCliClient.disconnect(this);
}

bool CCliCommand::list(const QString &sHost, const QString &sUser, const QString &sPassword)
{
    setCurrent(eList, sHost, sUser, sPassword);
    execute();
    // Returns true in every case: the outcome comes later through commandReply or
    // communicationFailed.
    return true;
}

bool CCliCommand::create(const QString &sHost, const QString &sUser, const QString &sPassword,
                         const CPortDefExList &rTodo)
{
    setCurrent(eCreate, sHost, sUser, sPassword);
    // Set after setCurrent, because setCurrent clears the lists.
    m_todo = rTodo;
    execute();
    return true;
}

bool CCliCommand::remove(const QString &sHost, const QString &sUser, const QString &sPassword,
                         const CPortDefExList &rEntries)
{
    setCurrent(eDelete, sHost, sUser, sPassword);
    m_todo = rEntries;
    execute();
    return true;
}

bool CCliCommand::getDefServer(const QString &sHost, const QString &sUser, const QString &sPassword)
{
    setCurrent(eGetDefServer, sHost, sUser, sPassword);
    m_sDefServer.clear();
    execute();
    return true;
}

bool CCliCommand::setDefServer(const QString &sHost, const QString &sUser, const QString &sPassword,
                               const QString &sAddress)
{
    setCurrent(eSetDefServer, sHost, sUser, sPassword);
    m_sDefServer = sAddress;
    execute();
    return true;
}

void CCliCommand::abort()
{
    ++m_nRun;
    m_ftpCliClient.abort();
}

void CCliCommand::setCurrent(eCliCommand eCommand, const QString &sHost, const QString &sUser,
                             const QString &sPassword)
{
    // An operation that is still current is stopped in the client, so its reply cannot be taken
    // for the new one.
    if (m_eCurrent != eNone)
        m_ftpCliClient.abort();
    ++m_nRun;
    // Every operation starts with empty lists: entries left from an operation
    // that was aborted or lost the router must not show up as failures of
    // this one.
    m_todo.clear();
    m_result.clear();
    m_sDefServer.clear();
    m_sHost = sHost;
    m_sUser = sUser;
    m_sPassword = sPassword;
    m_eCurrent = eCommand;
}

void CCliCommand::later(void (CCliCommand::*pStep)(bool), bool bArg)
{
    const quint64 nRun = m_nRun;
    // Runs after control returns to the event loop, and is skipped if m_nRun has moved in between,
    // as after abort, finish or a new operation.
    QTimer::singleShot(0, this, [this, pStep, bArg, nRun] {
        if (nRun == m_nRun)
            (this->*pStep)(bArg);
    });
}

void CCliCommand::execute()
{
    QString sText;
    switch (m_eCurrent) {
    case eList:
        sText = QStringLiteral("nat list");
        break;
    case eGetDefServer:
        sText = QStringLiteral("nat defserver");
        break;
    case eSetDefServer:
        PORTWIZ_ASSERT(!m_sDefServer.isEmpty());
        // "0" is the router's word for "no default inbound host" (how the
        // NAT list page deletes it); anything else must be an address.
        if (m_sDefServer != QLatin1String("0") && !isDottedIpv4(m_sDefServer)) {
            // Refused here: the address would go into the command line as is.
            const quint64 nRun = m_nRun;
            // Deferred like the other outcomes, so commandReply never fires inside the caller's
            // call; the refused address comes back as the failed entry.
            QTimer::singleShot(0, this, [this, nRun] {
                if (nRun == m_nRun)
                    finish(CPortDefExList{CPortDefEx(m_sDefServer)});
            });
            return;
        }
        sText = QStringLiteral("nat defserver addr=") + m_sDefServer;
        break;
    case eCreate:
    case eDelete:
        PORTWIZ_ASSERT(!m_todo.isEmpty());
        if (m_todo.isEmpty()) {
            // Nothing to do is done, with nothing failed.
            const quint64 nRun = m_nRun;
            QTimer::singleShot(0, this, [this, nRun] {
                if (nRun == m_nRun)
                    finish(CPortDefExList());
            });
            return;
        }
        if (!CNatReply::isValidEntry(m_todo.first())) {
            // An entry that cannot be written as a command fails without
            // reaching the router; the others still go.
            later(&CCliCommand::nextStep, true);
            return;
        }
        // Only the first entry is sent; nextStep removes it and calls execute again for the next
        // one.
        sText = CNatReply::entryCommand(m_todo.first(), m_eCurrent == eDelete);
        break;
    case eNone:
        break;
    }
    PORTWIZ_ASSERT(!sText.isEmpty());
    // eNone builds no text, so nothing is sent.
    if (sText.isEmpty())
        return;
    m_ftpCliClient.request(m_sHost, m_sUser, m_sPassword, sText);
}

void CCliCommand::slotCliRequestFinished(const QString &sReply, const QString &, const QString &)
{
    PORTWIZ_ASSERT(m_eCurrent != eNone);
    switch (m_eCurrent) {
    case eList:
        finish(CNatReply::parseList(sReply));
        break;
    case eGetDefServer: {
        const QString sServer = CNatReply::parseDefServer(sReply);
        // An empty parsed address means there is no default host, which is reported as an empty
        // list.
        finish(sServer.isEmpty() ? CPortDefExList() : CPortDefExList{CPortDefEx(sServer)});
        break;
    }
    case eSetDefServer:
        finish(CNatReply::defServerRefused(sReply) ? CPortDefExList{CPortDefEx(m_sDefServer)} : CPortDefExList());
        break;
    case eCreate:
    case eDelete:
        nextStep(CNatReply::stepFailed(sReply));
        break;
    case eNone:
        break;
    }
}

void CCliCommand::slotCliRequestFailed(CFtpCliClient::cmdError eError, const QString &sHost, const QString &)
{
    if (m_eCurrent == eNone)
        return;
    // Any error other than a connect timeout fails only the current entry, and the run goes on
    // with the next. A connect timeout, or any failure during the other operations, is reported as
    // communicationFailed.
    if (eError != CFtpCliClient::eErrConnectTimeout && (m_eCurrent == eCreate || m_eCurrent == eDelete)) {
        nextStep(true);
        return;
    }
    // The command stays current; the next operation replaces it.
    emit communicationFailed(sHost);
}

void CCliCommand::nextStep(bool bFailed)
{
    if (m_todo.isEmpty())
        return;
    if (bFailed)
        m_result.append(m_todo.first());
    m_todo.removeFirst();
    if (m_todo.isEmpty()) {
        finish(m_result);
        return;
    }
    execute();
}

void CCliCommand::finish(CPortDefExList entries)
{
    // Idle before the signal: a receiver may start the next operation at once.
    const eCliCommand eCommand = m_eCurrent;
    const QString sHost = m_sHost;
    m_eCurrent = eNone;
    m_sHost.clear();
    m_sUser.clear();
    m_sPassword.clear();
    // Cancels any step still queued for this operation.
    ++m_nRun;
    // Read operations keep their result in m_result; for create and delete it already holds what
    // nextStep collected.
    if (eCommand == eList || eCommand == eGetDefServer)
        m_result = entries;
    emit commandReply(eCommand, sHost, entries);
}
