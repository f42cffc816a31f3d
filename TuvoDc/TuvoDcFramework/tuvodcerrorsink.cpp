/*
 * Keeps the module-wide error sink and module folder in file-local storage. A report reaches the
 * sink only when one has been set.
 */
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"

#include <QCoreApplication>

namespace {
CTuvoDcErrorSink *s_pDcErrorSink = nullptr;
QString &ModuleFolder()
{
    static QString s_sFolder;
    return s_sFolder;
}
} // namespace

CTuvoDcErrorSink::~CTuvoDcErrorSink() = default;

void SetDcErrorSink(CTuvoDcErrorSink *pErrorSink)
{
    s_pDcErrorSink = pErrorSink;
}

CTuvoDcErrorSink *GetDcErrorSink()
{
    return s_pDcErrorSink;
}

void ReportDcError(const QString &rsError)
{
    if (s_pDcErrorSink)
        s_pDcErrorSink->ReportError(rsError);
}

void SetDcModuleFolder(const QString &rsFolder)
{
    ModuleFolder() = rsFolder;
}

QString GetDcModuleFolder()
{
    // Until a non-empty folder is set, the program's own folder is used. Setting an empty text
    // restores that fallback.
    if (!ModuleFolder().isEmpty())
        return ModuleFolder();
    return QCoreApplication::applicationDirPath();
}
