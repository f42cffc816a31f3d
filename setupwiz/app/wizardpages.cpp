/*
 * Builds the wizard's pages for each start and supplies the two page factories the application
 * calls. Install stores two hooks in the application. When the add-pages hook runs, AddPages gives
 * the wizard MakePage as its factory, then adds either the full fixed sequence or a single final
 * page, chosen by a registry flag. Pages added here stay owned by m_pages through Keep and the
 * wizard holds only raw pointers, so this object must outlive the wizard. Pages from MakePage and
 * MakeErrorPage go to the caller.
 */
#include "setupwiz/app/wizardpages.h"

#include "setupwiz/app/customfields.h"
#include "setupwiz/app/devicepages.h"
#include "setupwiz/app/finishpages.h"
#include "setupwiz/app/hostpages.h"
#include "setupwiz/app/intropages.h"
#include "setupwiz/app/pagefactory.h"
#include "setupwiz/app/reviewpages.h"
#include "setupwiz/app/servicepage.h"
#include "setupwiz/util/registry.h"

namespace setupwiz {

CWizardPages::CWizardPages(CWizApp &app) : m_app(app) {}

CWizardPages::~CWizardPages() = default;

void CWizardPages::Install()
{
    // Both lambdas capture this, so the hooks are valid only while this object lives.
    m_app.addPages = [this](CWizApp &, CMasterDlg &wizard) { AddPages(wizard); };
    m_app.makeErrorPage = [this](const CErrorPageTexts &texts) { return MakeErrorPage(m_app, texts); };
}

// The vector holds unique_ptrs, so growing it moves the pointers, not the pages; the raw pointer
// returned stays valid.
CWizardPage *CWizardPages::Keep(std::unique_ptr<CWizardPage> page)
{
    m_pages.push_back(std::move(page));
    return m_pages.back().get();
}

void CWizardPages::AddPages(CMasterDlg &wizard)
{
    // The forms are registered and the factory set before any page is added.
    RegisterPageForms();
    wizard.SetPageFactory(&CWizardPages::MakePage);
    CRegistry registry(HKEY_CURRENT_USER);
    // The continuation page is used only when the key opens and RebootAfterConfig reads nonzero; a
    // key that does not open, or a value of 0, gives the fixed pages.
    if (registry.OpenKey(kWizardKey) && registry.GetDword("RebootAfterConfig") != 0)
        AddContinuationPage(wizard);
    else
        AddFixedPages(wizard);
}

void CWizardPages::AddFixedPages(CMasterDlg &wizard)
{
    // The message page is fully set up before it is kept. It starts with Next disabled, so it
    // cannot be left forward until Next is enabled again.
    auto message = std::make_unique<CPageMessage>(10200, 10201);
    message->SetBody(10204, 10205);
    message->SetItem(0, 10202);
    message->SetItem(1, 10203);
    message->SetItem(2, 10206);
    message->EnableNext(false);

    // The order of these calls is the list order that a page's answer of 0 follows. The license
    // page is left out only when SkipLicense is exactly 1, and the device list is built together
    // with the frame.
    wizard.AddPage(Keep(std::make_unique<CPageWelcome>()), kPageWelcome);
    if (m_app.GetConfigInt("SkipLicense", 0) != 1)
        wizard.AddPage(Keep(std::make_unique<CPageLicense>()), kPageLicense);
    wizard.AddPage(Keep(std::make_unique<CPageDiscover>()), kPageDiscover);
    wizard.AddPage(Keep(std::move(message)), kPageMessage);
    wizard.AddPage(Keep(std::make_unique<CPageSelectDevice>()), kPageDeviceList, true);
    wizard.AddPage(Keep(std::make_unique<CPageDevice>()), kPageDevice);
    if (!m_app.HasOnlyDefaultProfile())
        wizard.AddPage(Keep(std::make_unique<CPageSelectService>()), kPageService);
    wizard.AddPage(Keep(std::make_unique<CPageReview>(m_app)), kPageReview);
    wizard.AddPage(Keep(std::make_unique<CPageFinish>(m_app)), kPageFinish);
}

void CWizardPages::AddContinuationPage(CMasterDlg &wizard)
{
    CRegistry registry(HKEY_CURRENT_USER);
    registry.OpenKey(kWizardKey);
    const std::string error = registry.GetString("SetupErr");
    const std::string serial = registry.GetString("DeviceSerialNumber");
    const std::string address = registry.GetString("DeviceAddress");
    const std::string runPath = registry.GetString("RunPath");
    // A non-empty SetupErr selects the error page and becomes its text; otherwise the normal
    // finish page gets the same device and run path.
    if (!error.empty()) {
        auto page = std::make_unique<CPageFinishError>(m_app, false);
        page->SetIpConfigText(error);
        page->SetDevice(address, serial);
        page->SetRunAtEnd(runPath);
        wizard.AddPage(Keep(std::move(page)), kPageFinalError);
    } else {
        auto page = std::make_unique<CPageFinish>(m_app);
        page->SetDevice(address, serial);
        page->SetRunAtEnd(runPath);
        wizard.AddPage(Keep(std::move(page)), kPageFinish);
    }
}

std::unique_ptr<CWizardPage> CWizardPages::MakePage(CMasterDlg &wizard, const CPageRequest &request)
{
    CWizApp &app = wizard.GetApp();
    // Pages the flow inserts later are created here by id; every other id goes to the shared
    // factory.
    switch (request.pageId) {
    case kPageHostTask:
        return std::make_unique<CPageHostConfigTask>(app);
    case kPageHostConfig:
        return std::make_unique<CPageHostConfig>(app);
    case kPageHostAddress:
        return std::make_unique<CPageHostConfigAddr>(app);
    case kPageRun:
        return std::make_unique<CPageRun>(app);
    case kPageReboot:
        return std::make_unique<CPageReboot>(app);
    case kPageFinalError:
        return std::make_unique<CPageFinishError>(app, true);
    default:
        // Reconfiguration and custom fields come from the intro and device pages' factory.
        return CreateWizardPage(wizard, request);
    }
}

std::unique_ptr<CWizardPage> CWizardPages::MakeErrorPage(CWizApp &app, const CErrorPageTexts &texts)
{
    auto page = std::make_unique<CPageError>(app, texts.titleId, texts.subtitleId);
    // The first text is loaded from a string id, while the details are already text.
    std::string error = LoadLocalString(texts.firstTextId);
    page->SetError(error);
    page->SetDetails(texts.secondText);
    page->SetFooter(texts.retryId);
    return page;
}

} // namespace setupwiz
