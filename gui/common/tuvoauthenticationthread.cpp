/*
 * Checks a user's credentials against the data collector on a worker thread and reports the result
 * to a receiving object through posted events. The constructor takes the multi-threaded proxy from
 * the interface object and the retry bound from the settings. run() then writes the user name and
 * password under the given prefix and reads the Access value back, round after round. It stops
 * when it reads TRUE or FALSE, when the bound passes, or when stop() sets the shared flag. run()
 * posts a verdict event only when it read one, and it always posts the done event last.
 */
#include "gui/common/tuvoauthenticationthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "TuvoDc/TuvoDcMTProxy/tuvodcmtproxy.h"
#include "gui/common/tuvoguidefs.h"
#include "gui/common/tuvoguiplugin.h"
#include "ngui/tuvonguiitfc.h"

// When there is no interface object, or its client is not a CTuvoDcMTProxy, m_pClient is null and
// run() posts only the done event.
CTuvoAuthenticationThread::CTuvoAuthenticationThread(QObject *pReceiver, CTuvoNguiItfc *pNgui,
                                                     const QString &rsUser, const QString &rsPassword,
                                                     const QString &rsPrefix)
    : m_pReceiver(pReceiver),
      m_pClient(pNgui ? dynamic_cast<CTuvoDcMTProxy *>(pNgui->dcClient()) : nullptr),
      m_sUser(rsUser),
      m_sPassword(rsPassword),
      m_sPrefix(rsPrefix)
{
    bool bOk = false;
    const int iMs = readNguiValue(QStringLiteral("Settings.AuthenticationRetryMs"), pNgui).toInt(&bOk);
    // Only a positive integer replaces the default: for example, "600" gives 600 ms, while "0" or
    // "abc" keep the default.
    if (bOk && iMs > 0)
        m_iRetryBoundMs = iMs;
}

CTuvoAuthenticationThread::~CTuvoAuthenticationThread()
{
    // Its owner waits before deleting it; this only guards against one that did not.
    stop();
    wait();
}

void CTuvoAuthenticationThread::stop()
{
    QMutexLocker lock(&m_Mutex);
    m_bStop = true;
}

bool CTuvoAuthenticationThread::isStopped()
{
    QMutexLocker lock(&m_Mutex);
    return m_bStop;
}

void CTuvoAuthenticationThread::run()
{
    const QString sUser = m_sPrefix + QStringLiteral("UserInfo.UserName");
    const QString sPassword = m_sPrefix + QStringLiteral("UserInfo.Password");
    const QString sAccess = m_sPrefix + QStringLiteral("Access");
    const QString sAccessLeaf = QStringLiteral("Access");
    int iVerdict = 0;
    if (m_pClient) {
        // This read happens before any write; an initial FALSE makes a later undecided answer end
        // the run at once, with no verdict.
        const QString sInitial = getResponseValue(sAccessLeaf, m_pClient->getDataElement(sAccess));
        const QDeadlineTimer deadline(m_iRetryBoundMs);
        while (!isStopped()) {
            m_pClient->setDataElement(sUser, m_sUser);
            m_pClient->setDataElement(sPassword, m_sPassword);
            const QString sValue = getResponseValue(sAccessLeaf, m_pClient->getDataElement(sAccess));
            if (sValue == TuvoGui::s_sTrue) {
                iVerdict = CTuvoAccessGrantedEvent::s_iType;
                break;
            }
            if (sValue == TuvoGui::s_sFalse) {
                iVerdict = CTuvoAccessDeniedEvent::s_iType;
                break;
            }
            // Denied before the first write and undecided after it: no verdict.
            if (sInitial == TuvoGui::s_sFalse || deadline.hasExpired()) {
                stop();
                // continue goes back to the loop test, which now sees the flag, so the run ends
                // without another pause.
                continue;
            }
            msleep(s_iRetryPauseMs);
        }
    }
    if (iVerdict == CTuvoAccessGrantedEvent::s_iType)
        QCoreApplication::postEvent(m_pReceiver, new CTuvoAccessGrantedEvent);
    else if (iVerdict == CTuvoAccessDeniedEvent::s_iType)
        QCoreApplication::postEvent(m_pReceiver, new CTuvoAccessDeniedEvent);
    // The done event is posted even when there was no client or the run was stopped, so the
    // receiver always learns that the thread has finished.
    QCoreApplication::postEvent(m_pReceiver, new CTuvoAuthenticationDoneEvent);
}
