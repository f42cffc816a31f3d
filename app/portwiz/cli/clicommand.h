#pragma once
// The NAT manager's port-forwarding operations as router CLI commands: read
// the NAT entries and the default inbound host, create or delete entries and
// set the default inbound host. Commands go one after the other through one
// CFtpCliClient; each operation ends with one signal.
#include "app/portwiz/cli/ftpcliclient.h"
#include "app/portwiz/portmap/portdef.h"

#include <QObject>

class CCliCommand : public QObject
{
    Q_OBJECT
public:
    enum eCliCommand {
        eNone = 0,
        eList = 1,
        eCreate = 2,
        eDelete = 3,
        eGetDefServer = 4,
        eSetDefServer = 5,
    };
    Q_ENUM(eCliCommand)

    explicit CCliCommand(QObject *pParent = nullptr);
    ~CCliCommand() override;

    bool list(const QString &sHost, const QString &sUser, const QString &sPassword);
    // Applies the to-do list: entries with the add flag are created, the
    // others deleted.
    bool create(const QString &sHost, const QString &sUser, const QString &sPassword, const CPortDefExList &rTodo);
    bool remove(const QString &sHost, const QString &sUser, const QString &sPassword, const CPortDefExList &rEntries);
    bool getDefServer(const QString &sHost, const QString &sUser, const QString &sPassword);
    // sAddress: the new default inbound host, or "0" to have none.
    bool setDefServer(const QString &sHost, const QString &sUser, const QString &sPassword, const QString &sAddress);
    // Stops the client; the current command stays set and no signal follows.
    void abort();

    eCliCommand current() const { return m_eCurrent; }
    CFtpCliClient &client() { return m_ftpCliClient; }

signals:
    // eList: the router's entries. eGetDefServer: the default inbound host
    // (one entry) or none. eCreate, eDelete, eSetDefServer: the entries that
    // failed; empty means success.
    void commandReply(CCliCommand::eCliCommand eCommand, const QString &sHost, CPortDefExList &rEntries);
    // The router was not reachable or its answer was of no use.
    void communicationFailed(const QString &sHost);

public slots:
    virtual void slotCliRequestFinished(const QString &sReply, const QString &sHost, const QString &sCommand);
    virtual void slotCliRequestFailed(CFtpCliClient::cmdError eError, const QString &sHost, const QString &sText);

private:
    void setCurrent(eCliCommand eCommand, const QString &sHost, const QString &sUser, const QString &sPassword);
    void execute();
    void nextStep(bool bFailed);
    void finish(CPortDefExList entries);
    void later(void (CCliCommand::*pStep)(bool), bool bArg);

    CFtpCliClient m_ftpCliClient;
    CPortDefExList m_todo;
    CPortDefExList m_result;
    eCliCommand m_eCurrent = eNone;
    QString m_sHost;
    QString m_sUser;
    QString m_sPassword;
    QString m_sDefServer;
    // Counts operations and aborts, so a step queued for an operation that
    // was replaced in between does nothing.
    quint64 m_nRun = 0;
};
