#pragma once
#include "lib/net/mdap/mdapheader.h"

// One reply datagram, parsed on construction. A malformed datagram gives an
// invalid reply; parsing never throws.
class CMdapReply : public CMdapHeader
{
public:
    CMdapReply();
    explicit CMdapReply(const QString &datagram);

    bool parse(const QString &datagram);
    bool isValid() const { return m_valid; }

    QString antId() const;
    // TO-HOST before its first ":" (the whole value without one).
    QString toHostAddress() const;
    // Leading decimal number after the first ":" of TO-HOST; 0 without one.
    quint16 toHostPort() const;
    bool isLastSegment() const;
    const QString &firstLine() const { return m_firstLine; }

    QString startLine() const override;

private:
    bool parseHeaderLine(const QString &line);

    QString m_firstLine;
    bool m_valid = false;
};
