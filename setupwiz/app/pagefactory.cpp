/*
 * Turns a page request into a new page object for the page flow, registering all forms first so
 * the built page has its form. A request at or above kPageCustomFirst that carries a declaration
 * becomes a custom-fields page; other known ids get their fixed page.
 */
#include "setupwiz/app/pagefactory.h"

#include "setupwiz/app/customfields.h"
#include "setupwiz/app/devicepages.h"
#include "setupwiz/app/dialogs.h"
#include "setupwiz/app/intropages.h"
#include "setupwiz/app/servicepage.h"

namespace setupwiz {

void RegisterPageForms()
{
    RegisterDialogForms();
    RegisterIntroPageForms();
    RegisterDevicePageForms();
    RegisterServicePageForms();
    RegisterCustomFieldForms();
}

std::unique_ptr<CWizardPage> CreateWizardPage(CMasterDlg &, const CPageRequest &request)
{
    RegisterPageForms();
    // The fields are placed when the page is first built: the page flow is
    // still walking the profile's declarations here.
    if (request.pageId >= kPageCustomFirst && request.varDef)
        return std::make_unique<CPageCustomFields>(*request.varDef);
    // Ids not listed here, such as the host, run or reboot pages, give null, so AddDynamic adds
    // nothing for them.
    switch (request.pageId) {
    case kPageWelcome: return std::make_unique<CPageWelcome>();
    case kPageLicense: return std::make_unique<CPageLicense>();
    case kPageDiscover: return std::make_unique<CPageDiscover>();
    case kPageDeviceList: return std::make_unique<CPageSelectDevice>();
    case kPageDevice: return std::make_unique<CPageDevice>();
    case kPageReconfig: return std::make_unique<CPageReconfig>();
    case kPageService: return std::make_unique<CPageSelectService>();
    default: return nullptr;
    }
}

} // namespace setupwiz
