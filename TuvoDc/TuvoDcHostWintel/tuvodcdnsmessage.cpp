/*
 * Builds the DNS query bytes for one name and record type, and reads the reply back into an
 * Answer. MakeQuery writes a twelve-byte header, the name as length-prefixed labels, then the type
 * and class. ParseAnswer walks the reply with Reader, a bounds-checked cursor over the received
 * bytes. It skips the questions and then the records until it reaches the first A record.
 */
#include "TuvoDc/TuvoDcHostWintel/tuvodcdnsmessage.h"

#include <QStringList>

namespace TuvoDcDns {

// The match is exact and case-sensitive, so "AAAA" or "a" matches nothing and yields 255.
quint16 TypeFromText(const QString &rsType)
{
    static const struct {
        const char *pszText;
        quint16 iType;
    } s_Types[] = {{"A", 1}, {"Aaaa", 28}, {"Mx", 15}, {"Srv", 33}, {"Cnam", 5}, {"Ptr", 12}, {"Txt", 16}};
    for (const auto &rType : s_Types) {
        if (rsType == QLatin1String(rType.pszText))
            return rType.iType;
    }
    return 255;
}

QByteArray MakeQuery(const QString &rsDomain, quint16 iType)
{
    // The limits are checked before anything is written, so a rejected name gives an empty array
    // rather than a partial query.
    if (rsDomain.isEmpty() || rsDomain.size() > s_iMaxDomainLength)
        return QByteArray();
    QByteArray query;
    // Bytes 0-1 are the identifier in network order (0, 10), and byte 2 sets only the
    // recursion-desired bit. Bytes 4-5 give one question, and the answer, authority and additional
    // counts stay zero.
    const char header[12] = {0, char(s_iQueryId), 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    query.append(header, sizeof header);
    // Empty labels (a trailing dot) would end the name early: they are left out.
    for (const QString &rsLabel : rsDomain.split('.', Qt::SkipEmptyParts)) {
        const QByteArray label = rsLabel.toLatin1();
        if (label.size() > s_iMaxLabelLength)
            return QByteArray();
        query.append(char(label.size()));
        query.append(label);
    }
    query.append('\0');
    // The type goes out high byte first, so 28 is written as 0, 28. The two bytes after it are
    // class IN (1).
    query.append(char(iType >> 8));
    query.append(char(iType & 0xFF));
    query.append('\0');
    query.append('\1');
    return query;
}

namespace {
class Reader
{
public:
    explicit Reader(const QByteArray &rBytes) : m_rBytes(rBytes) {}
    bool Skip(int n)
    {
        // A step that would pass the end fails without moving, so a failed read leaves the
        // position where it was.
        if (n < 0 || m_iPos + n > m_rBytes.size())
            return false;
        m_iPos += n;
        return true;
    }
    bool Word(quint16 &riValue)
    {
        if (m_iPos + 2 > m_rBytes.size())
            return false;
        riValue = quint16(quint8(m_rBytes[m_iPos]) << 8 | quint8(m_rBytes[m_iPos + 1]));
        m_iPos += 2;
        return true;
    }
    // A name ends at its zero byte or at a two-byte compression pointer.
    bool SkipName()
    {
        for (;;) {
            if (m_iPos >= m_rBytes.size())
                return false;
            const quint8 iLength = quint8(m_rBytes[m_iPos]);
            // Top bits 11 mark a compression pointer. Its two bytes are skipped and the name ends
            // there, and the pointer's target is never followed.
            if ((iLength & 0xC0) == 0xC0)
                return Skip(2);
            if (iLength & 0xC0)
                return false; // reserved label types
            // A plain label skips its length byte and its content. For example, "\3www\0" takes 4
            // bytes, then the zero length takes 1 and ends the name.
            if (!Skip(1 + iLength))
                return false;
            if (iLength == 0)
                return true;
        }
    }
    int Pos() const { return m_iPos; }

private:
    const QByteArray &m_rBytes;
    int m_iPos = 0;
};
} // namespace

Answer ParseAnswer(const QByteArray &rBytes, quint16 iExpectedId)
{
    Answer answer;
    Reader r(rBytes);
    quint16 iId = 0, iFlags = 0, iQuestions = 0, iAnswers = 0;
    if (!r.Word(iId) || !r.Word(iFlags) || !r.Word(iQuestions) || !r.Word(iAnswers) || !r.Skip(4))
        return answer;
    // A reply carrying another identifier, or a message without the response bit (0x8000), counts
    // as no answer, and bValid stays false.
    if (iId != iExpectedId || !(iFlags & 0x8000))
        return answer;
    answer.iResponseCode = iFlags & 0x000F;
    // A non-zero code such as 3 is itself a valid result. No records are read and sAddress stays
    // empty.
    if (answer.iResponseCode != 0) {
        answer.bValid = true;
        return answer;
    }
    for (int i = 0; i < iQuestions; ++i) {
        if (!r.SkipName() || !r.Skip(4))
            return Answer();
    }
    for (int i = 0; i < iAnswers; ++i) {
        quint16 iType = 0, iClass = 0, iLength = 0;
        if (!r.SkipName() || !r.Word(iType) || !r.Word(iClass) || !r.Skip(4) || !r.Word(iLength))
            return Answer();
        const int iData = r.Pos();
        if (!r.Skip(iLength))
            return Answer();
        // Skip has just shown that iLength bytes exist past iData, so the four reads below stay
        // inside the array. Records of other types are only skipped.
        if (iType == 1 && iLength >= 4) {
            answer.sAddress = QStringLiteral("%1.%2.%3.%4")
                                  .arg(quint8(rBytes[iData]))
                                  .arg(quint8(rBytes[iData + 1]))
                                  .arg(quint8(rBytes[iData + 2]))
                                  .arg(quint8(rBytes[iData + 3]));
            answer.bValid = true;
            return answer;
        }
    }
    answer.sAddress = QStringLiteral("0.0.0.0");
    answer.bValid = true;
    return answer;
}

} // namespace TuvoDcDns
