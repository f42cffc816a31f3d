#pragma once
// CMasterDlg: the setup wizard's frame with its page flow.
//
// Each Next asks GetNextPage, which decides by the page's id what comes
// next and inserts or removes the pages that depend on the chosen router
// and profile: reconfiguration (215), host configuration (218, 210, 219),
// custom fields (230 on), run (223), error (217), reboot (213) and final
// error (221). Those pages are made by the page factory (each kind of page
// is built by its own component) and owned here while they exist.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "setupwiz/app/wizarddlg.h"
#include "setupwiz/app/wizdevice.h"
#include "setupwiz/profile/profile.h"

namespace setupwiz {

class CWizApp;

// Page ids of the flow.
enum WizPageId {
    kPageWelcome = 200, kPageService = 203, kPageFinish = 204, kPageDeviceList = 206, kPageDiscover = 207,
    kPageHostConfig = 210, kPageExecute = 211, kPageReview = 212, kPageReboot = 213, kPageReconfig = 215,
    kPageMessage = 216, kPageError = 217, kPageHostTask = 218, kPageHostAddress = 219, kPageLicense = 220,
    kPageFinalError = 221, kPageRun = 223, kPageDevice = 224, kPageCustomFirst = 230
};

// What the flow asks of a page it makes.
struct CPageRequest
{
    int pageId;
    const CEnvDef *varDef = nullptr; // custom-field pages: their declaration
};

class CMasterDlg : public CWizardDlg
{
    Q_OBJECT

public:
    using PageFactory = std::function<std::unique_ptr<CWizardPage>(CMasterDlg &, const CPageRequest &)>;

    explicit CMasterDlg(CWizApp &app, QWidget *parent = nullptr);
    ~CMasterDlg() override;

    void SetPageFactory(PageFactory factory) { m_factory = std::move(factory); }
    CWizApp &GetApp() const { return m_app; }

    int GetNextPage(CWizardPage *page, int answer) override;

    // The steps of the flow, also called by pages.
    void OnDeviceChosen();
    void RemoveDevicePages();
    void PrepareProfilePages();
    void OnServiceChosen();
    // lanOnly: the user chose to change only the LAN settings.
    void OnReconfigChosen(bool lanOnly);
    void OnReviewDone();
    void OnExecuteDone();
    void OnRunDone();
    bool BuildCustomFieldPages(CProfile &profile, int referenceId);
    void BuildHostConfigPages(bool fromDevice, const CIpAddress &routerAddress, const CAdapterInfo &hostAdapter);

    int GetCustomPageCount() const { return int(m_customPages.size()); }
    // The flow's predicates.
    bool IsDeviceConfigured() const;
    bool IsExecuteNeeded() const;
    bool IsRebootNeeded() const;
    bool IsManualHostConfig() const;

protected:
    bool OnInitDialog() override;

private:
    int ThenChain(bool withCustomPages) const;
    CWizardPage *Dynamic(int id) const;
    // Makes the page and puts it after (or before) the reference page.
    CWizardPage *AddDynamic(int id, int referenceId, bool before = false);
    void DeleteDynamic(int id);
    void AddRunPageIfDeclared();

    CWizApp &m_app;
    PageFactory m_factory;
    std::map<int, std::unique_ptr<CWizardPage>> m_dynamic;
    std::vector<std::unique_ptr<CWizardPage>> m_customPages;
    std::unique_ptr<CProfile> m_rememberedProfile;
    std::unique_ptr<CWizDevice> m_rememberedDevice;
};

} // namespace setupwiz
