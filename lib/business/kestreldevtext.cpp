/*
 * Splits a router's Latin-1 answer into lines. It turns INFO lines into a name-value map and the
 * address lists into pairs, and turns config and language listings into string lists, which
 * listXml wraps as XML.
 */
#include "lib/business/kestreldevtext.h"

namespace {

// Lines of the generated XML end in "\n\r", unlike the "\r\n" the router text is split at.
const char *const kFrameHead = "<?xml version=\"1.0\"?>\n\r<data>\n\r";
const char *const kFrameTail = "</data>\n\r";

// The non-empty lines of a router's text.
QStringList lines(const QByteArray &text)
{
    // The whole text is trimmed before splitting, so leading and trailing blank lines vanish;
    // inner lines keep their spaces.
    return QString::fromLatin1(text).trimmed().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QStringList strippedLines(const QByteArray &text)
{
    QStringList out;
    for (const QString &line : lines(text))
        out << line.trimmed();
    return out;
}

QString listXml(const char *element, const char *entry, const QStringList &entries)
{
    const QString name = QLatin1String(element);
    QString xml = QLatin1String(kFrameHead) + QLatin1Char('<') + name + QStringLiteral(">\n\r");
    for (const QString &e : entries)
        xml += QStringLiteral("<%1>%2</%1>\n\r").arg(QLatin1String(entry), e.toHtmlEscaped());
    return xml + QStringLiteral("</") + name + QStringLiteral(">\n\r") + QLatin1String(kFrameTail);
}

} // namespace

CKestrelDevText::InfoResult CKestrelDevText::parseInfo(const QByteArray &text, QMap<QString, QString> *values)
{
    const QStringList infoLines = lines(text);
    for (const QString &line : infoLines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return InfoLineWithoutColon;
        // Splits at the first colon, so "Ip_list: a:b" yields key "IP_LIST" with value "a:b".
        values->insert(line.left(colon).trimmed().toUpper(), line.mid(colon + 1).trimmed());
    }
    // values is left untouched when the text has no lines.
    return infoLines.isEmpty() ? InfoEmpty : InfoRead;
}

QList<QPair<QString, QString>> CKestrelDevText::infoAddressList(const QMap<QString, QString> &values)
{
    const QStringList ips = values.value(QStringLiteral("IP_LIST")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QStringList masks = values.value(QStringLiteral("IPMASK_LIST")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QList<QPair<QString, QString>> pairs;
    for (int i = 0; i < qMin(ips.size(), masks.size()); ++i)
        pairs.append({ips.at(i).trimmed(), masks.at(i).trimmed()});
    return pairs;
}

QStringList CKestrelDevText::configFiles(const QByteArray &text)
{
    QStringList files;
    for (const QString &line : strippedLines(text)) {
        // The "Factory" line itself is not included.
        if (line.contains(QLatin1String("Factory")))
            break;
        if (line.contains(QLatin1String(".tpl")) || line.contains(QLatin1String(".ini")))
            files << line;
    }
    return files;
}

QStringList CKestrelDevText::languages(const QByteArray &text)
{
    QStringList codes;
    for (const QString &line : strippedLines(text)) {
        if (line.startsWith(QLatin1String("??")) || line.contains(QLatin1String("CODE")))
            continue;
        // left(2) returns the whole line when it is shorter than two characters.
        codes << line.left(2);
    }
    return codes;
}

QString CKestrelDevText::configListXml(const QByteArray &text)
{
    return listXml("configList", "file", configFiles(text));
}

QString CKestrelDevText::languageListXml(const QByteArray &text)
{
    return listXml("languageList", "language", languages(text));
}
