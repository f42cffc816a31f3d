#pragma once
// The core's request queue: requests are handled one at a time, first in
// first out, and each gets exactly one answer, delivered to its own client.
#include <QList>
#include <QObject>
#include <QString>

class CTuvoDcClient;
class CTuvoDcDataElement;
class CTuvoDcRequestHandler;

class CTuvoDcRequest : public QObject
{
    Q_OBJECT
public:
    CTuvoDcRequest(CTuvoDcRequestHandler &rHandler, CTuvoDcClient &rClient, const QString &rsRequest);

    virtual void Execute();
    CTuvoDcClient &GetClient() const { return m_rClient; }

public slots:
    void HandleRequestFinished(const QString &rsResponse);

private:
    QString m_sRequest;
    CTuvoDcRequestHandler &m_rHandler;
    CTuvoDcClient &m_rClient;
    QMetaObject::Connection m_Connection;
};

class CTuvoDcRequestHandler : public QObject
{
    Q_OBJECT
public:
    explicit CTuvoDcRequestHandler(CTuvoDcDataElement &rRootElement);
    // Requests still queued are answered with the fault answer.
    ~CTuvoDcRequestHandler() override;

    // Works out the answer; emits HandleRequestFinished exactly once.
    virtual void HandleRequest(const QString &rsRequest) = 0;

    void Enqueue(CTuvoDcClient &rClient, const QString &rsRequest);
    void ProcessNext();
    void RequestDone();
    CTuvoDcDataElement &GetRootElement() const { return m_rRootElement; }
    int GetQueueLength() const { return m_Requests.count(); }

signals:
    void HandleRequestFinished(const QString &rsResponse);

protected:
    // Answers every queued request with the fault answer and takes no more:
    // called by the destructor of the concrete handler while it is whole.
    void Close();

private:
    QList<CTuvoDcRequest *> m_Requests;
    bool m_bBusy = false;
    bool m_bClosing = false;
    bool m_bDraining = false;  // ProcessNext's loop is running further up the call chain
    CTuvoDcDataElement &m_rRootElement;
};
