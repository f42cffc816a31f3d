#pragma once
// CTuvoNguiTextBuffer: the text into which the repositories write their
// diagnostic dumps, one printf-style line after another.
#include "TuvoDc/TuvoDcFramework/tuvodclog.h"

class CTuvoNguiTextBuffer
{
public:
    // A line break and four blanks go before every line but the first. A line
    // that would pass 16384 bytes formatted is appended as an empty text.
    void append(const char *pszFormat, ...) __attribute__((format(printf, 2, 3)));
    const char *text() const { return m_Text.Data(); }

private:
    CTuvoCharString m_Text;
};
