/*
 * Creates the module's single help widget: only the name "Help" is accepted, and only while
 * s_pHelp is empty, which the holder handed &s_pHelp keeps for its widget.
 */
#include "gui/help/tuvohelpfactory.h"

#include "TuvoDc/TuvoDcFramework/tuvodclog.h"
#include "gui/help/tuvoguihelpimp.h"

namespace {
CTuvoWidgetHolder *s_pHelp = nullptr;

CTuvoLogFile &moduleLog()
{
    static CTuvoLogFile s_Log("TuvoHelp_logfile.txt");
    return s_Log;
}
} // namespace

bool CTuvoHelpFactory::create(const QString &rsId, const QString &rsName, const QString &)
{
    moduleLog();
    if (rsName != QLatin1String("Help") || s_pHelp)
        return false;
    keep(rsId, new CTuvoWidgetHolder(new CTuvoGuiHelpImp(rsId, tuvoNgui()), &s_pHelp));
    return true;
}

TUVO_GUI_MODULE_ENTRIES(CTuvoHelpFactory)
