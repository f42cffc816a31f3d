#pragma once
#include "lib/net/mdap/mdapheader.h"

// One reply datagram, parsed on construction from the bytes as received.
// Nothing inside them is trusted: the datagram ends at its first zero byte,
// and a malformed one gives an invalid reply; parsing never throws.
class CMdapReply : public CMdapHeader
{
public:
    CMdapReply();
    explicit CMdapReply(const QByteArray &datagram);

    bool parse(const QByteArray &datagram);
    bool isValid() const { return m_valid; }

    QString antId() const;
    // TO-HOST before its first ":" (the whole value without one).
    QString toHostAddress() const;
    // Leading decimal number after the first ":" of TO-HOST; 0 without one.
    quint16 toHostPort() const;
    bool isLastSegment() const;
    const QString &firstLine() const { return m_firstLine; }

    QByteArray startLine() const override;

private:
    bool parseHeaderLine(const QString &line);

    QString m_firstLine;
    bool m_valid = false;
};
