/*
 * Builds the NAT manager's wizard and steers its page order. The constructor creates the nine
 * pages and adds them in the order shown. It then applies optional branding from the application's
 * configuration resources, where any value other than "default" replaces a title, image or icon,
 * and sets the button texts. nextPage runs on each step forward. After discovery it sets which of
 * the not-found and router-choice pages apply, from the number of routers found. After the save it
 * picks completion or failure from the application's "finished" flag. In GUI test mode nextPage
 * changes no flags.
 */
#include "app/portwiz/pages/mywizard.h"

#include "app/portwiz/pages/pagediscover.h"
#include "app/portwiz/pages/pagelicense.h"
#include "app/portwiz/pages/pagelistnat.h"
#include "app/portwiz/pages/pagesave.h"
#include "app/portwiz/pages/pageselectdevice.h"
#include "app/portwiz/pages/pagewelcome.h"
#include "app/portwiz/pages/portwizimages.h"
#include "lib/framework/application.h"

#include <QMessageBox>

// Without an application instance this is false.
bool isGuiTest()
{
    CApplication *app = CApplication::instance();
    return app && app->flag(QStringLiteral("guiTest")) == QLatin1String("1");
}

namespace {
// "default" is both the fallback passed to resource and the result when there is no application.
// Callers treat it as "keep the built-in look".
QString configured(const char *name)
{
    CApplication *app = CApplication::instance();
    return app ? app->configuration().resource(QLatin1String(name), QStringLiteral("default"))
               : QStringLiteral("default");
}

// Configured image names are taken relative to the application directory. Without an application
// the path becomes "/" followed by the value.
QPixmap picture(const QString &value)
{
    CApplication *app = CApplication::instance();
    return QPixmap((app ? app->applicationDir() : QString()) + QLatin1Char('/') + value);
}
} // namespace

CMyWizard::CMyWizard(QWidget *parent, const char *name) : CWizard(parent, name)
{
    registerPortwizImages();
    m_pageWelcome = new CPageWelcomeImpl(this);
    m_pageDiscover = new CPageDiscoverImpl(this);
    m_pageNotFound = new CPageNotFoundImpl(this);
    m_pageSelectDevice = new CPageSelectDeviceImpl(this);
    m_pageListNat = new CPageListNatImpl(this);
    m_pageSave = new CPageSaveImpl(this);
    m_pageFailed = new CPageFailedImpl(this);
    m_pageCompletion = new CPageCompletion(this);
    m_pageLicense = new CPageLicenseImpl(this);
    addPage(m_pageWelcome);
    addPage(m_pageLicense);
    addPage(m_pageDiscover);
    addPage(m_pageSelectDevice);
    addPage(m_pageNotFound);
    addPage(m_pageListNat);
    addPage(m_pageSave);
    addPage(m_pageFailed);
    addPage(m_pageCompletion);

    const bool test = isGuiTest();
    // Outside GUI test mode, not-found and failed start skipped; nextPage enables them after
    // discovery or saving when they apply.
    m_pageNotFound->setAppropriate(test);
    m_pageFailed->setAppropriate(test);

    const QString welcomeTitle = configured("WelcomeTitle");
    if (welcomeTitle != QLatin1String("default"))
        m_pageWelcome->setTitle(welcomeTitle);
    const QString welcomeSubTitle = configured("WelcomeSubTitle");
    if (welcomeSubTitle != QLatin1String("default"))
        m_pageWelcome->setSubTitle(welcomeSubTitle);
    const QString kestrel = configured("KestrelBitmap");
    if (kestrel != QLatin1String("default"))
        m_pageWelcome->setBitmap(picture(kestrel));
    const QString logo = configured("LogoBitmap");
    if (logo != QLatin1String("default"))
        setLogo(picture(logo));
    const QString internal = configured("WizardIconInternal");
    if (internal != QLatin1String("default")) {
        const QPixmap image = picture(internal);
        // The six interior pages share one icon. Welcome and completion take the side bitmap and
        // icon below instead.
        for (CWizardPage *page : std::initializer_list<CWizardPage *>{m_pageDiscover, m_pageNotFound,
                                                                      m_pageSelectDevice, m_pageListNat, m_pageSave,
                                                                      m_pageFailed})
            page->setPixmap(image);
    }
    const QString side = configured("WizardBitmap");
    if (side != QLatin1String("default")) {
        m_pageCompletion->setPixmap(picture(side));
        m_pageWelcome->setPixmap(picture(side));
    }
    const QString icon = configured("WizardIcon");
    if (icon != QLatin1String("default")) {
        m_pageCompletion->setPixmapIcon(picture(icon));
        m_pageWelcome->setPixmapIcon(picture(icon));
    }
    setButtonTexts(tr("< &Back"), tr("&Next >"), tr("&Finish"), tr("&Cancel"), tr("&Help"));
}

CMyWizard::~CMyWizard() = default;

void CMyWizard::setDevice(const CKestrelDev &found, bool force)
{
    if (!force && found.id() == m_device.id())
        m_device.updateFrom(found);
    else
        m_device = found;
}

bool CMyWizard::isOperationalDevice(const CKestrelDev *device)
{
    return device && device->isOperational();
}

void CMyWizard::setAppFlag(const QString &name, int value)
{
    if (CApplication *app = CApplication::instance())
        app->setFlag(name, value);
}

bool CMyWizard::hasAppFlag(const QString &name) const
{
    CApplication *app = CApplication::instance();
    return app && app->hasFlag(name);
}

CWizardPage *CMyWizard::nextPage(CWizardPage *current, CWizardPage *candidate)
{
    if (isGuiTest())
        return candidate;
    // Reset on every step; only the single-router branch below sets it again.
    m_needsAuthentication = false;
    // No router leads to not found. Several routers lead to the router choice. One router is
    // adopted, and the choice page is shown only when that router is not authenticated, so the
    // user logs in there.
    if (current == m_pageDiscover) {
        const QList<CKestrelDev *> found = m_pageDiscover->foundDevices();
        if (found.isEmpty()) {
            m_pageNotFound->setAppropriate(true);
            m_pageSelectDevice->setAppropriate(false);
        } else if (found.size() == 1) {
            m_pageNotFound->setAppropriate(false);
            // force replaces the held router with a copy, so nothing of an earlier router with the
            // same id is merged in.
            setDevice(*found.first(), true);
            m_needsAuthentication = !m_device.isAuthenticated();
            m_pageSelectDevice->setAppropriate(m_needsAuthentication);
        } else {
            m_pageSelectDevice->setAppropriate(true);
            m_pageNotFound->setAppropriate(false);
        }
    } else if (current == m_pageSave) {
        // Without "finished" the failed page follows the save; with it, completion does.
        const bool finished = hasAppFlag(QStringLiteral("finished"));
        m_pageFailed->setAppropriate(!finished);
        m_pageCompletion->setAppropriate(finished);
    }
    return candidate;
}

// Once "finished" is set the window closes without asking. Otherwise only a Yes to the warning
// closes it.
bool CMyWizard::queryClose()
{
    if (hasAppFlag(QStringLiteral("finished")))
        return true;
    return CApplication::messageBox(this,
                                    tr("The NAT Manager has not finished saving your changes. \n\nAre you sure you "
                                       "want to close the NAT Manager ?"),
                                    QMessageBox::Information, QMessageBox::Yes, QMessageBox::No)
           == QMessageBox::Yes;
}
