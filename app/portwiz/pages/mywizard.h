#pragma once
// CMyWizard: the NAT manager's window. Nine pages: welcome, licence,
// discovery, router choice, not found, NAT list, save, failed, completion.
// After discovery it goes to the router choice (several routers, or one that
// needs a log-in), straight to the NAT list (one router that accepts us) or
// to the not-found page; after the save to completion or to the failed page.
// It owns what the pages share: the chosen router, the CLI command object
// and the finder option.
#include "app/portwiz/cli/clicommand.h"
#include "lib/business/kestreldev.h"
#include "lib/widgets/comwidgets/wizard.h"

class CPageWelcomeImpl;
class CPageLicenseImpl;
class CPageDiscoverImpl;
class CPageNotFoundImpl;
class CPageSelectDeviceImpl;
class CPageListNatImpl;
class CPageSaveImpl;
class CPageFailedImpl;
class CPageCompletion;

class CMyWizard : public CWizard
{
    Q_OBJECT
public:
    explicit CMyWizard(QWidget *parent = nullptr, const char *name = nullptr);
    ~CMyWizard() override;

    CKestrelDev &device() { return m_device; }
    // Same ANT-ID and not forced: the held router takes the newer data;
    // otherwise it becomes a copy of the found one.
    void setDevice(const CKestrelDev &found, bool force);
    static bool isOperationalDevice(const CKestrelDev *device);
    void setFinderOption(const QString &option) { m_finderOption = option; }
    QString finderOption() const { return m_finderOption; }
    CCliCommand &cliCommand() { return m_cliCommand; }
    bool needsAuthentication() const { return m_needsAuthentication; }
    void setNeedsAuthentication(bool on) { m_needsAuthentication = on; }

    void setAppFlag(const QString &name, int value);
    bool hasAppFlag(const QString &name) const;

    CWizardPage *nextPage(CWizardPage *current, CWizardPage *candidate) override;
    bool queryClose() override;

    CPageWelcomeImpl *pageWelcome() const { return m_pageWelcome; }
    CPageLicenseImpl *pageLicense() const { return m_pageLicense; }
    CPageDiscoverImpl *pageDiscover() const { return m_pageDiscover; }
    CPageNotFoundImpl *pageNotFound() const { return m_pageNotFound; }
    CPageSelectDeviceImpl *pageSelectDevice() const { return m_pageSelectDevice; }
    CPageListNatImpl *pageListNat() const { return m_pageListNat; }
    CPageSaveImpl *pageSave() const { return m_pageSave; }
    CPageFailedImpl *pageFailed() const { return m_pageFailed; }
    CPageCompletion *pageCompletion() const { return m_pageCompletion; }

private:
    CPageWelcomeImpl *m_pageWelcome;
    CPageDiscoverImpl *m_pageDiscover;
    CPageNotFoundImpl *m_pageNotFound;
    CPageSelectDeviceImpl *m_pageSelectDevice;
    CPageListNatImpl *m_pageListNat;
    CPageSaveImpl *m_pageSave;
    CPageFailedImpl *m_pageFailed;
    CPageCompletion *m_pageCompletion;
    CPageLicenseImpl *m_pageLicense;
    CKestrelDev m_device;
    QString m_finderOption;
    CCliCommand m_cliCommand;
    bool m_needsAuthentication = false;
};

// Whether the program runs in GUI test mode ("-guitest"): every page can be
// reached and nothing is sent to a router from the NAT list.
bool isGuiTest();
