/*
 * Creates the module's widgets by name, at most one of each. Each new widget is wrapped in a
 * holder that gets the address of its static pointer, and keep stores the holder under the
 * request's id. Any other name, including "Help", is answered false. The destructor destroys every
 * kept holder except the GUI manager's.
 */
#include "gui/guimanager/tuvoguimanfactory.h"

#include "TuvoDc/TuvoDcFramework/tuvodclog.h"
#include "gui/guimanager/tuvodeviceincubator.h"
#include "gui/guimanager/tuvodeviceselector.h"
#include "gui/guimanager/tuvoguilogger.h"
#include "gui/guimanager/tuvoguiman.h"

namespace {
CTuvoWidgetHolder *s_pGuiMan = nullptr;
CTuvoWidgetHolder *s_pIncubator = nullptr;
CTuvoWidgetHolder *s_pSelector = nullptr;
CTuvoWidgetHolder *s_pLogger = nullptr;

CTuvoLogFile &moduleLog()
{
    // Constructed on first call; create calls moduleLog first so the log exists before any widget
    // does.
    static CTuvoLogFile s_Log("TuvoGuiManager_logfile.txt");
    return s_Log;
}
} // namespace

CTuvoGuiManFactory::~CTuvoGuiManFactory()
{
    // The GUI manager last: the run ends with it.
    destroyAllBut(s_pGuiMan);
}

bool CTuvoGuiManFactory::create(const QString &rsId, const QString &rsName, const QString &)
{
    moduleLog();
    CTuvoNguiItfc *pNgui = tuvoNgui();
    CTuvoWidgetHolder *pHolder = nullptr;
    if (rsName == QLatin1String("GuiMan")) {
        // A duplicate request creates nothing and answers false.
        if (s_pGuiMan)
            return false;
        pHolder = new CTuvoWidgetHolder(new CTuvoGuiMan(rsId, pNgui), &s_pGuiMan);
    } else if (rsName == QLatin1String("DeviceIncubator")) {
        if (s_pIncubator)
            return false;
        pHolder = new CTuvoWidgetHolder(new CTuvoDeviceIncubator(rsId, pNgui), &s_pIncubator);
    } else if (rsName == QLatin1String("DeviceSelector")) {
        if (s_pSelector) {
            // An existing selector is shown again instead of a second one being made.
            s_pSelector->show();
            return false;
        }
        pHolder = new CTuvoWidgetHolder(new CTuvoDeviceSelectorDialog(rsId, pNgui), &s_pSelector);
        pHolder->show();
    } else if (rsName == QLatin1String("Log")) {
        if (s_pLogger)
            return false;
        pHolder = new CTuvoWidgetHolder(new CTuvoGuiLogger(rsId, pNgui), &s_pLogger);
    } else {
        // Names this module does not make are answered false.
        return false;
    }
    keep(rsId, pHolder);
    return true;
}

TUVO_GUI_MODULE_ENTRIES(CTuvoGuiManFactory)
