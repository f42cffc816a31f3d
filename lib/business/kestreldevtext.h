#pragma once
// Readers of the texts a router answers with: its INFO lines and the output
// of the CLI commands "config list" and "language list", with the XML that
// the programs receive for the two lists.
//
// Bytes in, as the MDAP content carries them (Latin-1). Nothing inside is
// trusted: the text is split into lines at CR LF, every name and value is
// stripped, and whatever a router writes into a list entry is escaped in
// the XML.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

class CKestrelDevText
{
public:
    enum InfoResult { InfoRead, InfoEmpty, InfoLineWithoutColon };

    // INFO: one "NAME:value" a line, blank lines skipped. Each pair goes into
    // values (the name before the first ":", stripped and upper-cased; the
    // value stripped), a later pair replacing an earlier one. Reading stops at
    // the first line without ":"; the pairs before it stay.
    static InfoResult parseInfo(const QByteArray &text, QMap<QString, QString> *values);
    // IP_LIST and IPMASK_LIST of INFO values, split at ";" and paired by
    // position as (address, mask); pairs beyond the shorter list are dropped.
    static QList<QPair<QString, QString>> infoAddressList(const QMap<QString, QString> &values);

    // "config list": the stripped lines naming a ".tpl" or ".ini" file, up to
    // the line that mentions "Factory".
    static QStringList configFiles(const QByteArray &text);
    // "language list": the first two characters of every stripped line but the
    // header (it holds "CODE") and lines beginning with "??".
    static QStringList languages(const QByteArray &text);

    // The documents for the two lists: <data><configList> with one <file> per
    // file, <data><languageList> with one <language> per language.
    static QString configListXml(const QByteArray &text);
    static QString languageListXml(const QByteArray &text);
};
