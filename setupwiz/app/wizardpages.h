#pragma once
// The wizard's pages put together: the fixed pages in their order (or the
// one final page of a run continued after a PC restart), the factory
// through which the page flow asks for the pages it inserts, and the error
// page the application asks for.
#include <memory>
#include <vector>

#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/wizapp.h"

namespace setupwiz {

class CWizardPages
{
public:
    explicit CWizardPages(CWizApp &app);
    ~CWizardPages();
    CWizardPages(const CWizardPages &) = delete;
    CWizardPages &operator=(const CWizardPages &) = delete;

    // Puts the hooks into the application: its pages come from here.
    void Install();

    // Adds the pages of this start to the wizard (the hook's work).
    void AddPages(CMasterDlg &wizard);

    static std::unique_ptr<CWizardPage> MakePage(CMasterDlg &wizard, const CPageRequest &request);
    static std::unique_ptr<CWizardPage> MakeErrorPage(CWizApp &app, const CErrorPageTexts &texts);

    const std::vector<std::unique_ptr<CWizardPage>> &GetPages() const { return m_pages; }

private:
    void AddFixedPages(CMasterDlg &wizard);
    void AddContinuationPage(CMasterDlg &wizard);
    CWizardPage *Keep(std::unique_ptr<CWizardPage> page);

    CWizApp &m_app;
    std::vector<std::unique_ptr<CWizardPage>> m_pages;
};

} // namespace setupwiz
