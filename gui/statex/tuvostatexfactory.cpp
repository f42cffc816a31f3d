/*
 * Creates and tracks the module's two status windows. create accepts only the name "StatusEx" with
 * one of two argument lists, and each list maps to a file-scope slot, so at most one window of
 * each kind exists; a repeat request shows the existing window again and returns false. Each new
 * holder is given its slot's address and is kept in m_Widgets under the request id until destroy
 * takes it out, or the destructor deletes what is left.
 */
#include "gui/statex/tuvostatexfactory.h"

#include <QWidget>

#include "TuvoDc/TuvoDcFramework/tuvodclog.h"
#include "gui/common/tuvoguidefs.h"
#include "gui/statex/tuvostatexdialogs.h"

namespace {
// A non-null slot tells create that the window of that kind already exists.
CTuvoWidgetHolder *s_pExplorer = nullptr;
CTuvoWidgetHolder *s_pAdvanced = nullptr;

// A function-local static, so the log file is made on the first call and only once.
CTuvoLogFile &moduleLog()
{
    static CTuvoLogFile s_Log("TuvoStatEx_logfile.txt");
    return s_Log;
}

// A maximized window is shown maximized again. Any other window gets showNormal, which also brings
// back a minimized one. If the holder's widget is not a QWidget, nothing happens.
void showAgain(CTuvoWidgetHolder *pHolder)
{
    auto *pWindow = qobject_cast<QWidget *>(pHolder->widget());
    if (!pWindow)
        return;
    if (pWindow->isMaximized())
        pWindow->showMaximized();
    else
        pWindow->showNormal();
    pWindow->raise();
    pWindow->activateWindow();
}
} // namespace

CTuvoStatExFactory::~CTuvoStatExFactory()
{
    // The map is cleared before deleting, so anything that reaches m_Widgets while a holder is
    // being deleted finds it empty.
    const QMap<QString, CTuvoWidgetHolder *> widgets = m_Widgets;
    m_Widgets.clear();
    qDeleteAll(widgets);
}

bool CTuvoStatExFactory::create(const QString &rsId, const QString &rsName, const QString &rsArgumentList)
{
    moduleLog();
    if (rsName != QLatin1String("StatusEx"))
        return false;
    CTuvoWidgetHolder **ppSlot = nullptr;
    if (rsArgumentList == TuvoGui::s_sShowAll)
        ppSlot = &s_pExplorer;
    else if (rsArgumentList == TuvoGui::s_sShowActive)
        ppSlot = &s_pAdvanced;
    else
        return false;
    // The repeat request's id is not stored, so destroy with that id returns false.
    if (*ppSlot) {
        showAgain(*ppSlot);
        return false;
    }
    CTuvoNguiItfc *pNgui = tuvoNgui();
    QObject *pWindow = ppSlot == &s_pExplorer ? static_cast<QObject *>(new CTuvoStatExTreeAllDialog(rsId, pNgui))
                                              : static_cast<QObject *>(new CTuvoStatExTreeDeviceDialog(rsId, pNgui));
    auto *pHolder = new CTuvoWidgetHolder(pWindow, ppSlot);
    pHolder->show();
    m_Widgets.insert(rsId, pHolder);
    return true;
}

bool CTuvoStatExFactory::destroy(const QString &rsId)
{
    // take removes the entry. Deleting null does nothing, so an unknown id only returns false.
    CTuvoWidgetHolder *pHolder = m_Widgets.take(rsId);
    delete pHolder;
    return pHolder != nullptr;
}

TUVO_GUI_MODULE_ENTRIES(CTuvoStatExFactory)
