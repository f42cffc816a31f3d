/*
 * Creates the one Diagnostics window on request and keeps it in a widget holder that is given the
 * address of s_pDiag. While s_pDiag is set, a further request only reshows that window and returns
 * false.
 */
#include "gui/diag/tuvodiagfactory.h"

#include "TuvoDc/TuvoDcFramework/tuvodclog.h"
#include "gui/diag/tuvodiagdialog.h"

namespace {
CTuvoWidgetHolder *s_pDiag = nullptr;

CTuvoLogFile &moduleLog()
{
    static CTuvoLogFile s_Log("TuvoDiag_logfile.txt");
    return s_Log;
}
} // namespace

bool CTuvoDiagFactory::create(const QString &rsId, const QString &rsName, const QString &)
{
    // Creates the module's static log file on the first request of any name.
    moduleLog();
    if (rsName != QLatin1String("Diagnostics"))
        return false;
    // One window: a second request brings it forward.
    if (s_pDiag) {
        static_cast<CTuvoDiagDialog *>(s_pDiag->widget())->showFromHolder();
        return false;
    }
    auto *pDialog = new CTuvoDiagDialog(rsId, tuvoNgui());
    keep(rsId, new CTuvoWidgetHolder(pDialog, &s_pDiag));
    pDialog->showFromHolder();
    return true;
}

TUVO_GUI_MODULE_ENTRIES(CTuvoDiagFactory)
