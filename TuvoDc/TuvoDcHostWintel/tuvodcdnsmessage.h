#pragma once
// The DNS messages of the DNSQuery probe: a standard query for one name and
// the reading of its answer. Nothing inside an answer is trusted: every
// length and count is checked against the bytes received.
#include <QByteArray>
#include <QString>

namespace TuvoDcDns {

constexpr quint16 s_iQueryId = 10;
constexpr int s_iMaxDomainLength = 482;
constexpr int s_iMaxLabelLength = 63;

// Record type of a type text: "A" 1, "Aaaa" 28, "Mx" 15, "Srv" 33, "Cnam" 5,
// "Ptr" 12, "Txt" 16, anything else 255.
quint16 TypeFromText(const QString &rsType);

// Identifier 10, recursion desired, one question of class IN. Empty when the
// name is empty, longer than 482 characters, or has a label over 63 bytes.
QByteArray MakeQuery(const QString &rsDomain, quint16 iType);

struct Answer {
    bool bValid = false;      // a well-formed answer to our identifier
    int iResponseCode = -1;   // low four bits of the flags
    QString sAddress;         // rcode 0: first A record, "0.0.0.0" when none; else empty
};
Answer ParseAnswer(const QByteArray &rBytes, quint16 iExpectedId = s_iQueryId);

} // namespace TuvoDcDns
