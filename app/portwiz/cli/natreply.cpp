/*
 * Reads the router's NAT CLI replies and builds NAT commands. Lists are read line by line and word
 * by word, and each field is checked before it goes into an entry, so any reply yields only ports
 * 1-65535 with TCP or UDP. The failure checks are plain text searches.
 */
#include "app/portwiz/cli/natreply.h"

#include "app/portwiz/cli/clitext.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Splits on runs of blanks, tabs and carriage returns and drops empty parts, so the carriage
// return of a CRLF line end never becomes a word of its own.
QStringList words(const QString &sLine)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\r]+"));
    return sLine.split(blanks, Qt::SkipEmptyParts);
}

} // namespace

CPortDefExList CNatReply::parseList(const QString &sReply)
{
    CPortDefExList entries;
    int nStart = 0;
    // Only text ended by a newline is read; a last line without one is skipped.
    for (int nEnd = sReply.indexOf(QLatin1Char('\n')); nEnd >= 0;
         nStart = nEnd + 1, nEnd = sReply.indexOf(QLatin1Char('\n'), nStart)) {
        const QString sLine = sReply.mid(nStart, nEnd - nStart);
        if (!sLine.contains(QLatin1String("template")) || sLine.contains(QLatin1String("UPnP template")))
            continue;
        const QStringList lineWords = words(sLine);
        if (lineWords.size() < 3)
            continue;
        QString sProtocol;
        if (lineWords.at(1) == QLatin1String("6"))
            sProtocol = QStringLiteral("TCP");
        else if (lineWords.at(1) == QLatin1String("17"))
            sProtocol = QStringLiteral("UDP");
        else
            continue;
        const QString &sInside = lineWords.at(2);
        const int nColon = sInside.indexOf(QLatin1Char(':'));
        if (nColon < 0)
            continue;
        const QString sHost = sInside.left(nColon);
        const QString sPort = sInside.mid(nColon + 1).section(QLatin1Char(':'), 0, 0);
        bool bOk = false;
        const uint nPort = sPort.toUInt(&bOk, 10);
        if (!bOk || nPort < 1 || nPort > 65535)
            continue;
        entries.append(CPortDefEx(static_cast<quint16>(nPort), sProtocol, sHost));
    }
    return entries;
}

QString CNatReply::parseDefServer(const QString &sReply)
{
    const int nEnd = sReply.indexOf(QLatin1String("\r\n"));
    const QStringList lineWords = words(nEnd >= 0 ? sReply.left(nEnd) : sReply);
    // "undefined", a short line or an error text: no default host.
    if (lineWords.size() < 4 || !isDottedIpv4(lineWords.at(3)))
        return QString();
    return lineWords.at(3);
}

bool CNatReply::defServerRefused(const QString &sReply)
{
    // The search starts at index 1, so "unknown" as the very first characters does not count.
    return sReply.indexOf(QLatin1String("unknown"), 1) >= 1;
}

bool CNatReply::stepFailed(const QString &sReply)
{
    // In the same way, "CLI command" counts only from index 5 on.
    return sReply.indexOf(QLatin1String("CLI command"), 5) >= 5;
}

bool CNatReply::isValidEntry(const CPortDefEx &rEntry)
{
    return isDottedIpv4(rEntry.host()) && rEntry.port() >= 1
           && (rEntry.protocol() == QLatin1String("TCP") || rEntry.protocol() == QLatin1String("UDP"));
}

QString CNatReply::entryCommand(const CPortDefEx &rEntry, bool bDelete)
{
    const QString sVerb = (bDelete || !rEntry.isAdd()) ? QStringLiteral("nat delete") : QStringLiteral("nat create");
    return QStringLiteral("%1 protocol=%2 inside_port=%3 inside_addr=%4 outside_addr=0.0.0.0 outside_port=%3")
        .arg(sVerb, rEntry.protocol())
        .arg(rEntry.port())
        .arg(rEntry.host());
}
