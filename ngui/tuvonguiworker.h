#pragma once
// The worker thread that keeps the "Dc." values up to date: the GUI thread
// queues requests (subscribe, unsubscribe, set, poll, stop), the poll timer
// asks for a poll at the poll period, and for each subscribed element the
// worker asks the data collector through the client proxy and sends the
// answer back to the GUI thread as event 1128. It never touches repositories.
#include <QEvent>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CTuvoDcMTProxy;

// Reaches the data collector for one element (runs in the worker thread).
class CTuvoNguiDcAccessor
{
public:
    explicit CTuvoNguiDcAccessor(std::function<CTuvoDcMTProxy *()> client) : m_Client(std::move(client)) {}
    virtual ~CTuvoNguiDcAccessor();
    virtual void setDataElement(const QString &rsName, const QString &rsValue);
    // "<unknown/>" while the program has no data-collector client.
    virtual QString getDataElement(const QString &rsName);

private:
    std::function<CTuvoDcMTProxy *()> m_Client;
};

class CTuvoNguiRequest
{
public:
    enum Type { None = 0, Poll = 1, Subscribe = 2, Unsubscribe = 3, Set = 4, Stop = 5 };
    // None for type 0 or an unknown number.
    static CTuvoNguiRequest *create(int iType, const QString &rsPrefix, const QString &rsName,
                                    const QString &rsValue, CTuvoNguiDcAccessor *pAccessor);
    virtual ~CTuvoNguiRequest() = default; // never deletes the accessor
    virtual int type() const { return m_iType; }

    QString m_sPrefix;
    QString m_sName;
    QString m_sValue;
    CTuvoNguiDcAccessor *m_pAccessor = nullptr;

private:
    explicit CTuvoNguiRequest(int iType) : m_iType(iType) {}
    int m_iType;
};

class CTuvoNguiRequestQueue
{
public:
    CTuvoNguiRequestQueue() = default;
    ~CTuvoNguiRequestQueue(); // deletes what is left, with the accessors
    CTuvoNguiRequestQueue(const CTuvoNguiRequestQueue &) = delete;
    CTuvoNguiRequestQueue &operator=(const CTuvoNguiRequestQueue &) = delete;

    // A request that cannot be made deletes the accessor.
    void post(int iType, const QString &rsPrefix, const QString &rsName, const QString &rsValue,
              CTuvoNguiDcAccessor *pAccessor);
    void waitForWork();
    CTuvoNguiRequest *take();
    bool isEmpty() const;
    void setWaitCondition(QWaitCondition *pCondition);

private:
    mutable QMutex m_Mutex;
    QList<CTuvoNguiRequest *> m_Requests;
    QWaitCondition *m_pCondition = nullptr;
};

struct CTuvoNguiSubscription
{
    QString m_sName;
    QString m_sPrefix;
    std::unique_ptr<CTuvoNguiDcAccessor> m_pAccessor;
};

// Owning, in the order of subscribing.
using CTuvoNguiSubscriptionList = std::vector<CTuvoNguiSubscription>;

class CTuvoNguiEvent : public QEvent
{
public:
    explicit CTuvoNguiEvent(int iType) : QEvent(QEvent::Type(iType)) {}
};

class CTuvoNguiValueEvent : public CTuvoNguiEvent
{
public:
    static constexpr int s_iType = 1128;
    CTuvoNguiValueEvent(const QString &rsName, const QString &rsValue)
        : CTuvoNguiEvent(s_iType), m_sName(rsName), m_sValue(rsValue)
    {
    }
    QString m_sName;
    QString m_sValue;
};

class CTuvoNguiWorkerDoneEvent : public CTuvoNguiEvent
{
public:
    static constexpr int s_iType = 1129;
    CTuvoNguiWorkerDoneEvent() : CTuvoNguiEvent(s_iType) {}
};

class CTuvoNguiWorker : public QThread
{
public:
    // Events go to the receiver (the central object, in the GUI thread).
    CTuvoNguiWorker(CTuvoNguiRequestQueue &rQueue, QObject *pReceiver);
    ~CTuvoNguiWorker() override;
    virtual void stop();
    int subscriptionCount() const; // for tests: call only while the worker is stopped

protected:
    void run() override;

private:
    void dispatch(CTuvoNguiRequest &rRequest);
    void pollCycle();

    std::atomic<bool> m_bStop{false};
    bool m_bPoll = false;
    CTuvoNguiRequestQueue &m_Queue;
    QObject *m_pReceiver;
    QWaitCondition m_Condition;
    CTuvoNguiSubscriptionList m_Subscriptions;
};

class CTuvoNguiPollTimer : public QObject
{
    Q_OBJECT

public:
    // Posts a poll request to the queue the function gives (none: no poll).
    explicit CTuvoNguiPollTimer(std::function<CTuvoNguiRequestQueue *()> queue, QObject *pParent = nullptr);
    int interval() const { return m_Timer.interval(); }

public slots:
    void pollTick();
    void setPollDelay(int iMs);
    void setPollDelay(const QString &rsMs);

private:
    QMutex m_Mutex;
    QTimer m_Timer;
    std::function<CTuvoNguiRequestQueue *()> m_Queue;
};
