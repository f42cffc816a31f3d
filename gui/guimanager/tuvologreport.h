#pragma once
// The text of the XML diagnostic report: the data-collector answer made fit
// for the report, and the report around it. Plain functions, so the logger,
// its tests and the benchmark share them.
//
// The report is well-formed whatever the answer holds: values stay text
// (escaped again, characters XML cannot carry dropped); only the self-test
// definition (the value of AAA.Definition.Tree) is cut down to its version
// and author elements, still as text. Nothing in the answer is trusted.
#include <QString>

namespace TuvoLogReport {

// The sections of one report; "<unknown/>" leaves an optional section out.
struct Sections
{
    QString sActiveDevice;  // serial number, or "<unknown/>"
    QString sUserInfo;      // field elements, or "<unknown/>"
    QString sSelftestResult; // result records, or "<unknown/>"
    QString sDcAnswer;      // the data collector's answer for "Dc."
    bool bStylesheet = false;
};

// The content of TUVO_DC_TREE: the answer without its response element and
// processing instructions, every DataNode and Parameter on a line of its own.
// An answer that does not parse becomes one escaped text.
QString transformDcAnswer(const QString &rsAnswer);

// The self-test definition shown in the report: "<selftestVersion>..." and
// "<selftestAuthor>..." followed by a line feed, as plain text to be escaped
// by the caller; the definition itself when it is no selftest document.
QString reduceSelftestDefinition(const QString &rsDefinition);

// The whole report text.
QString buildReport(const Sections &rSections);

// Escapes for XML text and drops characters XML 1.0 cannot carry.
QString xmlText(const QString &rsText);

// The stylesheet's path for a report file name: "tuvo_log.xsl" beside it.
QString stylesheetPath(const QString &rsReportFile);

} // namespace TuvoLogReport
