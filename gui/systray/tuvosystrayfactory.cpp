#include "gui/systray/tuvosystrayfactory.h"

#include "TuvoDc/TuvoDcFramework/tuvodclog.h"
#include "gui/common/tuvoguidefs.h"
#include "gui/systray/tuvosplashdialog.h"
#include "gui/systray/tuvosystraydeviceicon.h"

namespace {
CTuvoWidgetHolder *s_pDeviceIcon = nullptr;

CTuvoLogFile &moduleLog()
{
    static CTuvoLogFile s_Log("TuvoSystray_logfile.txt");
    return s_Log;
}
} // namespace

bool CTuvoSystrayFactory::create(const QString &rsId, const QString &rsName, const QString &rsArgumentList)
{
    moduleLog();
    CTuvoNguiItfc *pNgui = tuvoNgui();
    CTuvoWidgetHolder *pHolder = nullptr;
    if (rsName == QLatin1String("Systray")) {
        if (rsArgumentList == TuvoGui::s_sShowIcon) {
            if (s_pDeviceIcon)
                return false;
            pHolder = new CTuvoWidgetHolder(new CTuvoSystrayDeviceIcon(rsId, pNgui), &s_pDeviceIcon);
        } else if (rsArgumentList == TuvoGui::s_sShowAbout || rsArgumentList == TuvoGui::s_sShowProperties) {
            return false;
        } else {
            pHolder = new CTuvoWidgetHolder(new CTuvoSplashDialog(rsId, pNgui));
        }
    } else if (rsName == QLatin1String("Status") && rsArgumentList == TuvoGui::s_sShowSplash) {
        pHolder = new CTuvoWidgetHolder(new CTuvoSplashDialog(rsId, pNgui));
    } else {
        return false;
    }
    keep(rsId, pHolder);
    return true;
}

bool CTuvoSystrayFactory::destroy(const QString &rsId)
{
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
    CTuvoGuiItfcImpl *pImpl = CTuvoGuiItfcImpl::instance();
    if (!pImpl)
        pImpl = static_cast<CTuvoGuiItfcImpl *>(getGuiInstance());
    return pImpl ? pImpl->ngui() : nullptr;
}
