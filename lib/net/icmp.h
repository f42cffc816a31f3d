#pragma once
// One ICMP echo ("ping") to an address on the local network, with a
// time-to-live of 1 so that only directly attached hosts can answer. The echo
// runs from the event loop 10 ms after it was asked for and blocks for at most
// its time-out.
//
// Three outcomes, by signal: echoReply() (a correct answer came back),
// timeout() (the request went out and no correct answer came in time) and
// probeFailed() (no request could be sent: no socket, no permission, a send
// error). A failed probe says nothing about the target: it never means that
// nobody uses the address.
#include "lib/kernel/winkernel/cobject.h"
#include "lib/netcfg/ipaddress.h"

class CIcmpPrivate;

class CIcmp : public CObject
{
    Q_OBJECT

public:
    explicit CIcmp(QObject *parent = nullptr, const char *name = nullptr);
    ~CIcmp() override;

    // False while an echo is in progress.
    bool echo(const CIpAddress &target, quint32 timeoutMs);
    bool isBusy() const;
    // Who answered the last echo, or its target when nobody did.
    CIpAddress replyAddress() const;
    // Why the last echo failed (a Win32 or IP status code, 0 after success).
    quint32 lastError() const;

signals:
    void echoReply();
    void timeout();
    void probeFailed();

private:
    friend class CIcmpPrivate;
    CIcmpPrivate *d;
};

class CIcmpPrivate : public CObject
{
    Q_OBJECT

public:
    static constexpr int dataSize = 32;
    static constexpr char dataByte = 0x45;

    explicit CIcmpPrivate(CIcmp *owner);
    void startEcho(const CIpAddress &target, quint32 timeoutMs);

    enum Outcome { Replied, NoReply, NotProbed };
    Outcome sendEcho();

    quint32 timeoutMs = 0;
    bool busy = false;
    CIpAddress replyAddress;
    CIpAddress target;
    quint32 lastError = 0;
    CIcmp *owner;

public slots:
    void slotHandleEchoRequest();
};
