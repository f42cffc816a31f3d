#pragma once
// CTuvoAuthenticationThread: logs a device in through the data collector.
//
// It writes the user name and password into the device's authentication
// node and reads back its Access element until that says TRUE or FALSE,
// then posts the verdict (2100 granted, 2101 denied, or none) and always
// 2102 last to the receiver. The retries are bounded (retryBoundMs); the
// credentials are never logged. The owner calls stop() and wait() before it
// deletes the thread, also when it goes first, so no event reaches a freed
// receiver.
#include <QEvent>
#include <QMutex>
#include <QString>
#include <QThread>

class CTuvoDcMTProxy;
class CTuvoNguiItfc;

class CTuvoAuthenticationEvent : public QEvent
{
public:
    explicit CTuvoAuthenticationEvent(int iType) : QEvent(QEvent::Type(iType)) {}
};
class CTuvoAccessGrantedEvent : public CTuvoAuthenticationEvent
{
public:
    static constexpr int s_iType = 2100;
    CTuvoAccessGrantedEvent() : CTuvoAuthenticationEvent(s_iType) {}
};
class CTuvoAccessDeniedEvent : public CTuvoAuthenticationEvent
{
public:
    static constexpr int s_iType = 2101;
    CTuvoAccessDeniedEvent() : CTuvoAuthenticationEvent(s_iType) {}
};
class CTuvoAuthenticationDoneEvent : public CTuvoAuthenticationEvent
{
public:
    static constexpr int s_iType = 2102;
    CTuvoAuthenticationDoneEvent() : CTuvoAuthenticationEvent(s_iType) {}
};

class CTuvoAuthenticationThread : public QThread
{
public:
    // How long the credentials are written again while Access reads neither
    // verdict; the setting "Settings.AuthenticationRetryMs" overrides it.
    static constexpr int s_iDefaultRetryBoundMs = 30000;
    static constexpr int s_iRetryPauseMs = 100;

    // Takes the data-collector client from the interface object.
    CTuvoAuthenticationThread(QObject *pReceiver, CTuvoNguiItfc *pNgui, const QString &rsUser,
                              const QString &rsPassword, const QString &rsPrefix);
    ~CTuvoAuthenticationThread() override;

    void stop();
    bool isStopped();
    int retryBoundMs() const { return m_iRetryBoundMs; }
    void setRetryBoundMs(int iMs) { m_iRetryBoundMs = iMs; }

protected:
    void run() override;

private:
    QObject *m_pReceiver;
    CTuvoDcMTProxy *m_pClient;
    QString m_sUser;
    QString m_sPassword;
    QString m_sPrefix;
    bool m_bStop = false;
    QMutex m_Mutex;
    int m_iRetryBoundMs = s_iDefaultRetryBoundMs;
};
