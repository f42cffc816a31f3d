/*
 * Expands the ID list twice: once to define every constant holding its own name, and once to
 * collect all of them into a list built on first use.
 */
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostids.h"

#define TUVODCHOST_DEFINE_ID(name) const QString s_sId##name = QStringLiteral(#name);
TUVODCHOST_IDS(TUVODCHOST_DEFINE_ID)
#undef TUVODCHOST_DEFINE_ID

const QStringList &TuvoDcHostAllIDs()
{
#define TUVODCHOST_LIST_ID(name) << s_sId##name
    static const QStringList s_All = QStringList() TUVODCHOST_IDS(TUVODCHOST_LIST_ID);
#undef TUVODCHOST_LIST_ID
    return s_All;
}
