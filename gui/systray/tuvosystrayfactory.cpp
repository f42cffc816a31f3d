/*
 * Builds the tray module's widgets from a request name and argument list, wrapping each in a
 * CTuvoWidgetHolder that keep() stores under the request id. The device icon, status, about and
 * properties windows are each tracked through a file-scope slot whose address is given to the
 * holder. A repeat request brings the open window forward and returns false instead of creating
 * another. The password dialog is tracked by the factory's own members, which destroy() clears
 * when that id goes. getSystrayNguiItfc gives plug-ins the program interface.
 */
#include "gui/systray/tuvosystrayfactory.h"

#include "TuvoDc/TuvoDcFramework/tuvodclog.h"
#include "gui/common/tuvoguidefs.h"
#include "gui/systray/tuvoaboutdialog.h"
#include "gui/systray/tuvopassworddialog.h"
#include "gui/systray/tuvosplashdialog.h"
#include "gui/systray/tuvostatusdialog.h"
#include "gui/systray/tuvosystraydeviceicon.h"

namespace {
CTuvoWidgetHolder *s_pDeviceIcon = nullptr;
CTuvoWidgetHolder *s_pStatus = nullptr;
CTuvoWidgetHolder *s_pAbout = nullptr;
CTuvoWidgetHolder *s_pProperties = nullptr;

// Opened on the first call only; later calls return the same log.
CTuvoLogFile &moduleLog()
{
    static CTuvoLogFile s_Log("TuvoSystray_logfile.txt");
    return s_Log;
}
} // namespace

bool CTuvoSystrayFactory::create(const QString &rsId, const QString &rsName, const QString &rsArgumentList)
{
    // Called only for its side effect, so the module log exists before any widget is made.
    moduleLog();
    CTuvoNguiItfc *pNgui = tuvoNgui();
    CTuvoWidgetHolder *pHolder = nullptr;
    if (rsName == QLatin1String("Systray")) {
        if (rsArgumentList == TuvoGui::s_sShowIcon) {
            // At most one device icon: a second request creates nothing and answers false.
            if (s_pDeviceIcon)
                return false;
            pHolder = new CTuvoWidgetHolder(new CTuvoSystrayDeviceIcon(rsId, pNgui), &s_pDeviceIcon);
        } else if (rsArgumentList == TuvoGui::s_sShowAbout || rsArgumentList == TuvoGui::s_sShowProperties) {
            // One of each: a second request brings the open one forward.
            const bool bAbout = rsArgumentList == TuvoGui::s_sShowAbout;
            // A reference to the chosen slot, so the check and the holder both use the same
            // variable.
            CTuvoWidgetHolder *&rpSlot = bAbout ? s_pAbout : s_pProperties;
            if (rpSlot) {
                rpSlot->show();
                return false;
            }
            pHolder = bAbout ? new CTuvoWidgetHolder(new CTuvoAboutDialog(rsId, pNgui), &rpSlot)
                             : new CTuvoWidgetHolder(new CTuvoPropertiesDialog(rsId, pNgui), &rpSlot);
            keep(rsId, pHolder);
            pHolder->show();
            return true;
        } else {
            // Any other Systray argument makes a new splash, with no limit on how many.
            pHolder = new CTuvoWidgetHolder(new CTuvoSplashDialog(rsId, pNgui));
        }
    } else if (rsName == QLatin1String("Status") && rsArgumentList == TuvoGui::s_sShowSplash) {
        pHolder = new CTuvoWidgetHolder(new CTuvoSplashDialog(rsId, pNgui));
    } else if (rsName == QLatin1String("Status") &&
               (rsArgumentList == TuvoGui::s_sShowStatus || rsArgumentList == TuvoGui::s_sShowStatusBypass)) {
        // While a log-in is asked for, the status window waits behind it.
        if (rsArgumentList == TuvoGui::s_sShowStatus && m_pPasswordHolder) {
            m_pPasswordHolder->show();
            return false;
        }
        // An open status window is asked to show itself again instead of a second one being made.
        if (s_pStatus) {
            static_cast<CTuvoStatusDialog *>(s_pStatus->widget())->showWhenReady();
            return false;
        }
        auto *pStatus = new CTuvoStatusDialog(rsId, pNgui);
        pHolder = new CTuvoWidgetHolder(pStatus, &s_pStatus);
        keep(rsId, pHolder);
        pStatus->showWhenReady();
        return true;
    } else if (rsName == QLatin1String("Status") && rsArgumentList == TuvoGui::s_sShowPwd) {
        if (m_pPasswordHolder) {
            m_pPasswordHolder->show();
            return false;
        }
        pHolder = new CTuvoWidgetHolder(new CTuvoPasswordDialog(rsId, pNgui));
        // The id is remembered so that destroy() can drop the holder pointer for this dialog.
        m_sPasswordId = rsId;
        m_pPasswordHolder = pHolder;
        keep(rsId, pHolder);
        pHolder->show();
        return true;
    } else {
        // An unknown name and argument pair creates nothing.
        return false;
    }
    // Only the device-icon and splash branches reach this point; the other branches keep their
    // holder and return themselves.
    keep(rsId, pHolder);
    return true;
}

bool CTuvoSystrayFactory::destroy(const QString &rsId)
{
    // Only the password dialog's id clears the factory's members; every id then goes to the base
    // class.
    if (rsId == m_sPasswordId) {
        m_sPasswordId.clear();
        m_pPasswordHolder = nullptr;
    }
    return CTuvoGuiHolderFactory::destroy(rsId);
}

TUVO_GUI_MODULE_ENTRIES(CTuvoSystrayFactory)

// The device-type plug-ins link this library and reach the program through it.
extern "C" __attribute__((visibility("default"))) CTuvoNguiItfc *getSystrayNguiItfc()
{
    // Uses the existing instance first and falls back to getGuiInstance(); with neither, the
    // result is null.
    CTuvoGuiItfcImpl *pImpl = CTuvoGuiItfcImpl::instance();
    if (!pImpl)
        pImpl = static_cast<CTuvoGuiItfcImpl *>(getGuiInstance());
    return pImpl ? pImpl->ngui() : nullptr;
}
