/*
 * Runs the single echo of a CIcmp through its private object. echo() only marks the request and
 * schedules slotHandleEchoRequest on the event loop, which makes the blocking call and turns its
 * result into one of the three signals. busy, target, replyAddress and lastError are shared
 * between the two objects, and busy is cleared before any signal is emitted.
 */
#include "lib/net/icmp.h"

#include <QTimer>
#include <QtEndian>

#include "platform/ip/ip.h"

CIcmp::CIcmp(QObject *parent, const char *name) : CObject(parent, name), d(new CIcmpPrivate(this)) {}

CIcmp::~CIcmp()
{
    // The private object has no Qt parent, so it is deleted here.
    delete d;
}

bool CIcmp::echo(const CIpAddress &target, quint32 timeoutMs)
{
    if (d->busy)
        return false;
    d->startEcho(target, timeoutMs);
    return true;
}

bool CIcmp::isBusy() const
{
    return d->busy;
}

CIpAddress CIcmp::replyAddress() const
{
    // A zero reply address means no reply address has been recorded since the last echo began.
    return d->replyAddress.value() == 0 ? d->target : d->replyAddress;
}

quint32 CIcmp::lastError() const
{
    return d->lastError;
}

CIcmpPrivate::CIcmpPrivate(CIcmp *owner) : CObject(nullptr, "CIcmpPrivate"), owner(owner) {}

void CIcmpPrivate::startEcho(const CIpAddress &echoTarget, quint32 echoTimeoutMs)
{
    busy = true;
    target = echoTarget;
    timeoutMs = echoTimeoutMs;
    // Cleared so that replyAddress() falls back to the target until this echo records an answer.
    replyAddress = CIpAddress(0u, 0);
    // Deferred, so echo() returns before any signal fires and the caller can connect or react
    // first.
    QTimer::singleShot(10, this, &CIcmpPrivate::slotHandleEchoRequest);
}

CIcmpPrivate::Outcome CIcmpPrivate::sendEcho()
{
    IP_OPTION_INFORMATION options;
    options.Ttl = 1;
    // 32 bytes of 0x45; the reply must carry the same bytes to count as an answer.
    const std::string data(dataSize, dataByte);
    const ICMP_ECHO_REPLY reply = IcmpSendEcho(qToBigEndian(target.value()), data, options, timeoutMs);
    replyAddress = CIpAddress(qFromBigEndian(reply.Address), target.prefixLength());
    if (!reply.Probed) {
        lastError = quint32(reply.Error);
        return NotProbed;
    }
    if (reply.Status != IP_SUCCESS) {
        lastError = reply.Status;
        return NoReply;
    }
    if (reply.Data != data) {
        lastError = quint32(ERROR_UNEXP_NET_ERR);
        return NoReply;
    }
    lastError = 0;
    return Replied;
}

void CIcmpPrivate::slotHandleEchoRequest()
{
    const Outcome outcome = sendEcho();
    // Cleared before emitting, so a handler may start the next echo at once.
    busy = false;
    switch (outcome) {
    case Replied: emit owner->echoReply(); break;
    case NoReply: emit owner->timeout(); break;
    case NotProbed: emit owner->probeFailed(); break;
    }
}
