/*
 * Records whether and how $KESTREL_ROOT was set before pointing it at the temporary folder, so the
 * destructor can restore or unset it; binDir and sourceDir only read the environment.
 */
#include "tests/support/temp_root.h"

namespace kestrel_test {

TempRoot::TempRoot()
    : m_previous(qgetenv("KESTREL_ROOT")), m_hadPrevious(qEnvironmentVariableIsSet("KESTREL_ROOT"))
{
    qputenv("KESTREL_ROOT", m_dir.path().toLocal8Bit());
}

TempRoot::~TempRoot()
{
    if (m_hadPrevious)
        qputenv("KESTREL_ROOT", m_previous);
    else
        qunsetenv("KESTREL_ROOT");
}

QString binDir()
{
    return qEnvironmentVariable("KESTREL_BIN_DIR");
}

QString sourceDir()
{
    return qEnvironmentVariable("KESTREL_SOURCE_DIR");
}

} // namespace kestrel_test
