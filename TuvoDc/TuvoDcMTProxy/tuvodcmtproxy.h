#pragma once
// CTuvoDcMTProxy: the client proxy of the data-collector core `tuvodc`.
//
// The core runs in the GUI thread; a worker thread hands a request to
// request() and blocks until the GUI thread has passed it to the core and the
// answer has come back. Every wait is bounded (requestTimeoutMs); a timed-out
// or aborted request answers the Server fault. Called from the GUI thread
// itself, request() serves the core from a local event loop instead of
// waiting for itself.
//
// The first proxy of the process loads `tuvodc` from the program's folder and
// asks it for the core instance; the last one destroys the instance and
// unloads it. A proxy may go while the core still owes it answers: those are
// dropped, never delivered to a freed object.
#include <QMutex>
#include <QSemaphore>
#include <QString>

#include "TuvoDc/TuvoDcFramework/tuvodcclient.h"
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"

class CTuvoDcMTProxy : public CTuvoDcClient
{
public:
    static constexpr int s_iRequestEvent = 65534;
    static const QString s_sDc; // "Dc."

    explicit CTuvoDcMTProxy(CTuvoDcErrorSink *pErrorSink);
    ~CTuvoDcMTProxy() override;

    bool event(QEvent *pEvent) override;
    // Called with the answer of this proxy's request, in the GUI thread.
    void HandleRequestFinished(const QString &rsResponse) override;

    // Blocking; false when no answer came in time or the proxy was aborted
    // (the answer is then the Server fault, as it is when there is no core).
    virtual bool request(const QString &rsRequest, QString &rsAnswer);
    virtual void setDataElement(const QString &rName, const QString &rValue);
    virtual QString getDataElement(const QString &rName);

    // Releases every waiting caller with the Server fault and answers every
    // later request at once the same way (used when the program stops).
    void abortRequests();

    // Whether a core instance is loaded now.
    static bool hasCore();
    // Bound of one blocking request.
    static void setRequestTimeoutMs(int iMs);
    static int requestTimeoutMs();
    // The folder `tuvodc` is loaded from; empty: the program's own (tests only).
    static void setLibraryFolder(const QString &rsFolder);

private:
    friend class CTuvoDcMTDispatcher;
    bool requestFromGuiThread(const QString &rsRequest, QString &rsAnswer);

    QMutex m_StateMutex;    // guards the fields below
    QSemaphore m_Semaphore; // one release per answer of the waiting request
    QString m_sRequest;
    QString m_sAnswer;
    quint64 m_uWaitingId = 0; // the request a caller waits for (0: none)
    quint64 m_uAnsweredId = 0;
    quint64 m_uSentId = 0;
    bool m_bAborted = false;
};
