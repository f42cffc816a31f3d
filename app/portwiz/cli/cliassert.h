#pragma once
// Internal invariants of the NAT manager are reported as warnings with the
// condition, the file and the line, and execution goes on.
#include <QtGlobal>

#define PORTWIZ_ASSERT(cond) \
    ((cond) ? static_cast<void>(0) : qWarning("ASSERT: \"%s\" in %s (%d)", #cond, __FILE__, __LINE__))
