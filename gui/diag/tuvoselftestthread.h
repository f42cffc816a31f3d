#pragma once
// CTuvoSelftestThread: runs the self-test of the definition named by
// "Arg.AAA" against the active device and posts its progress to a receiver:
// 2000 (count) once, 2001 (start) and 2002 (result) per test, 2003 per
// skipped test, and always 2004 (end) last. The results are built as a
// result XML that the destructor writes to "Gui.Log.SelftestResult".
//
// The definition is read through the host collector, which reads it from
// the program's plugin folder: only a bare file name is handed on. A text
// that is not XML or whose root is not `selftest` ends the run as stopped,
// with the failed pseudo-test "0" (error "1").
//
// The thread reaches the collector only through its client and the
// receiver only by posted events. The owner deletes it after 2004, in the
// GUI thread. The waits (1 s, 2 s and 2000 ms per stage) go through a
// clock that tests replace.
#include <QDomElement>
#include <QEvent>
#include <QString>
#include <QThread>

#include <memory>

class CTuvoDcMTProxy;
class CTuvoNguiItfc;
class CTuvoSelftestTest;

class CTuvoSelftestEvent : public QEvent
{
public:
    explicit CTuvoSelftestEvent(int iType) : QEvent(QEvent::Type(iType)) {}
};

class CTuvoSelftestCountEvent : public CTuvoSelftestEvent
{
public:
    static constexpr int s_iType = 2000;
    explicit CTuvoSelftestCountEvent(int iCount) : CTuvoSelftestEvent(s_iType), m_iCount(iCount) {}
    int count() const { return m_iCount; }

private:
    int m_iCount;
};

class CTuvoSelftestStartEvent : public CTuvoSelftestEvent
{
public:
    static constexpr int s_iType = 2001;
    CTuvoSelftestStartEvent(const QString &rsTestId, const QString &rsDescription, const QString &rsLocationId)
        : CTuvoSelftestEvent(s_iType), m_sTestId(rsTestId), m_sDescription(rsDescription), m_sLocationId(rsLocationId)
    {
    }
    QString testId() const { return m_sTestId; }
    QString description() const { return m_sDescription; }
    QString locationId() const { return m_sLocationId; }

private:
    QString m_sTestId, m_sDescription, m_sLocationId;
};

class CTuvoSelftestResultEvent : public CTuvoSelftestEvent
{
public:
    static constexpr int s_iType = 2002;
    CTuvoSelftestResultEvent(bool bPassed, bool bFatal, const QString &rsErrorId, const QString &rsLocationId,
                             int iDone)
        : CTuvoSelftestEvent(s_iType), m_bPassed(bPassed), m_bFatal(bFatal), m_sErrorId(rsErrorId),
          m_sLocationId(rsLocationId), m_iDone(iDone)
    {
    }
    bool passed() const { return m_bPassed; }
    bool fatal() const { return m_bFatal; }
    QString errorId() const { return m_sErrorId; }
    QString locationId() const { return m_sLocationId; }
    int done() const { return m_iDone; }

private:
    bool m_bPassed, m_bFatal;
    QString m_sErrorId, m_sLocationId;
    int m_iDone;
};

class CTuvoSelftestSkipEvent : public CTuvoSelftestEvent
{
public:
    static constexpr int s_iType = 2003;
    CTuvoSelftestSkipEvent(const QString &rsTestId, const QString &rsDescription, int iDone)
        : CTuvoSelftestEvent(s_iType), m_sTestId(rsTestId), m_sDescription(rsDescription), m_iDone(iDone)
    {
    }
    QString testId() const { return m_sTestId; }
    QString description() const { return m_sDescription; }
    int done() const { return m_iDone; }

private:
    QString m_sTestId, m_sDescription;
    int m_iDone;
};

class CTuvoSelftestEndEvent : public CTuvoSelftestEvent
{
public:
    static constexpr int s_iType = 2004;
    CTuvoSelftestEndEvent(bool bStopped, const QString &rsSerial)
        : CTuvoSelftestEvent(s_iType), m_bStopped(bStopped), m_sSerial(rsSerial)
    {
    }
    bool stopped() const { return m_bStopped; }
    QString serial() const { return m_sSerial; }

private:
    bool m_bStopped;
    QString m_sSerial;
};

// The run's time: a monotonic count of milliseconds and a sleep. Called
// from the self-test thread only.
class CTuvoSelftestClock
{
public:
    virtual ~CTuvoSelftestClock() = default;
    virtual qint64 nowMs() = 0;
    virtual void sleepMs(qint64 iMs) = 0;
};

class CTuvoSelftestThread : public QThread
{
public:
    static constexpr qint64 s_iStartPauseMs = 1000;
    static constexpr qint64 s_iUnreadablePauseMs = 2000;
    static constexpr qint64 s_iStageMs = 2000;

    // Reads "Arg.AAA", the active device's serial number and its type, and
    // takes the data-collector client of the interface object. A null clock
    // is the real one.
    CTuvoSelftestThread(QObject *pReceiver, CTuvoNguiItfc *pNgui,
                        std::unique_ptr<CTuvoSelftestClock> pClock = nullptr);
    // Waits for the run, then writes the result XML to "Gui.Log.SelftestResult".
    ~CTuvoSelftestThread() override;

    // The result XML so far; read it only once the run has ended.
    QString resultXml() const { return m_sResultXml; }
    QString serial() const { return m_sSerial; }
    QString type() const { return m_sType; }
    QString definitionFileName() const { return m_sDefinitionFile; }

protected:
    void run() override;

private:
    void post(CTuvoSelftestEvent *pEvent);
    void waitOutStage(qint64 iStageStartMs);
    void appendRecord(const QString &rsTestId, const QString &rsStatus, const QString &rsError, bool bWithError);
    void endUnreadable();

    QObject *m_pReceiver;
    CTuvoNguiItfc *m_pNgui;
    CTuvoDcMTProxy *m_pClient;
    std::unique_ptr<CTuvoSelftestClock> m_pClock;
    QString m_sDefinitionFile;
    QString m_sSerial;
    QString m_sType;
    QString m_sResultXml;
};
