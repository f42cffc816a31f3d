#pragma once
// Shared value vocabulary of every data-collector module and the assertion
// convention: a failed internal check is reported and execution goes on.
#include <QString>

extern const QString s_sUnknownValue;   // "<unknown/>": a value that is missing or not yet read
extern const QString s_sPathSeparator;  // ".": separates the components of a dotted element ID
extern const QString s_sTrue;           // "TRUE"
extern const QString s_sFalse;          // "FALSE"

// Prints "ASSERT: "<condition>" in <file> (<line>)" as a warning.
void TuvoDcAssertFailed(const char *pszCondition, const char *pszFile, int iLine);

#define TUVODC_ASSERT(cond)                                   \
    do {                                                      \
        if (!(cond))                                          \
            TuvoDcAssertFailed(#cond, __FILE__, __LINE__);    \
    } while (false)

// Splits a dotted element ID into its components; empty components are
// dropped, so doubled, leading and trailing dots name the same element.
QStringList TuvoDcSplitPath(const QString &rsPath);

// Turns a name that comes from outside (a device, a router's answer) into one
// path component: the separator would let it stand for another element.
QString TuvoDcSafeElementID(const QString &rsName);
