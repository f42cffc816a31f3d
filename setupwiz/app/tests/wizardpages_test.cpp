/*
 * Checks how CWizardPages fills a CMasterDlg with pages, based on the state of a CWizApp: the
 * profiles it loaded, its config file and the values in the wizard's registry key. Profile writes
 * a small profile under the test directory, and Ids lists page ids in wizard order, so whole page
 * sequences can be compared. A third test calls the MakePage factory directly and checks the
 * concrete page class it returns for each request.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "setupwiz/app/customfields.h"
#include "setupwiz/app/finishpages.h"
#include "setupwiz/app/hostpages.h"
#include "setupwiz/app/reviewpages.h"
#include "setupwiz/app/wizardpages.h"
#include "setupwiz/util/registry.h"
#include "setupwiz/app/tests/page_test.h"

using namespace setupwiz;

namespace {

class WizardPagesTest : public wizapp_test::PageTest
{
protected:
    std::string Profile(const char *name) const
    {
        const std::string path = Path(name);
        // Binary mode keeps the CRLF line ends as written. The temporary stream closes at the end
        // of the statement, so the file is complete before the path is returned. The file name
        // doubles as the CONF_PROVIDER value.
        std::ofstream(path, std::ios::binary) << "[ env.ini ]\r\nset var=CONF_PROVIDER value=\"" << name
                                              << "\"\r\nset var=CONF_REGION value=\"North\"\r\n"
                                              << "set var=CONF_SERVICE value=\"ADSL\"\r\n\r\n[ endofarch ]\r\n";
        return path;
    }
    static std::vector<int> Ids(const CMasterDlg &wizard)
    {
        std::vector<int> ids;
        for (const CWizardPage *page : wizard.GetPages())
            ids.push_back(page->GetPageId());
        return ids;
    }

};

TEST_F(WizardPagesTest, FixedPagesComeInTheirOrder)
{
    ASSERT_TRUE(m_app->LoadProfiles({Profile("a.ini"), Profile("b.ini")}));
    CWizardPages pages(*m_app);
    CMasterDlg wizard(*m_app);
    pages.AddPages(wizard);
    // Two profiles plus the licence give nine pages; the shorter list below lacks 220 and 203.
    EXPECT_EQ(Ids(wizard), (std::vector<int>{200, 220, 207, 216, 206, 224, 203, 212, 204}));
    // The message page is in the list but does not offer Next.
    EXPECT_FALSE(wizard.FindPage(kPageMessage)->WantsNext());

    // Without the licence and with only the default profile.
    std::ofstream(Path("setupwiz.cfg")) << "[setupwiz]\nSkipLicense=1\n";
    CWizApp second(Path("setupwiz"));
    ASSERT_TRUE(second.LoadProfiles({Profile("default.ini")}));
    CWizardPages fewer(second);
    CMasterDlg wizard2(second);
    fewer.AddPages(wizard2);
    EXPECT_EQ(Ids(wizard2), (std::vector<int>{200, 207, 216, 206, 224, 212, 204}));
    // Neither build raised a message box.
    EXPECT_TRUE(m_boxes->shown.empty());
}

TEST_F(WizardPagesTest, AContinuedRunShowsOnlyItsFinalPage)
{
    CRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(kWizardKey, true, KEY_ALL_ACCESS));
    // RebootAfterConfig set together with a device address leaves a wizard holding only the finish
    // page.
    registry.SetDword("RebootAfterConfig", 1);
    registry.SetString("DeviceAddress", "192.0.2.2");
    {
        CWizardPages pages(*m_app);
        CMasterDlg wizard(*m_app);
        pages.AddPages(wizard);
        EXPECT_EQ(Ids(wizard), std::vector<int>{kPageFinish});
    }
    registry.SetString("SetupErr", "todo:  Kestrel: \r\n");
    CWizardPages pages(*m_app);
    CMasterDlg wizard(*m_app);
    pages.AddPages(wizard);
    ASSERT_EQ(Ids(wizard), std::vector<int>{kPageFinalError});
    // With SetupErr present, the final error page replaces the finish page and carries the
    // registry text unchanged, CRLF included.
    EXPECT_EQ(static_cast<CPageFinishError *>(wizard.GetPages().front())->GetIpConfigText(), "todo:  Kestrel: \r\n");
}

TEST_F(WizardPagesTest, TheFlowGetsThePagesItAsksFor)
{
    CMasterDlg wizard(*m_app);
    EXPECT_TRUE(dynamic_cast<CPageHostConfigTask *>(CWizardPages::MakePage(wizard, {kPageHostTask}).get()));
    EXPECT_TRUE(dynamic_cast<CPageHostConfig *>(CWizardPages::MakePage(wizard, {kPageHostConfig}).get()));
    EXPECT_TRUE(dynamic_cast<CPageHostConfigAddr *>(CWizardPages::MakePage(wizard, {kPageHostAddress}).get()));
    EXPECT_TRUE(dynamic_cast<CPageRun *>(CWizardPages::MakePage(wizard, {kPageRun}).get()));
    EXPECT_TRUE(dynamic_cast<CPageReboot *>(CWizardPages::MakePage(wizard, {kPageReboot}).get()));
    EXPECT_TRUE(dynamic_cast<CPageFinishError *>(CWizardPages::MakePage(wizard, {kPageFinalError}).get()));

    const CEnvDef group("def var=G1 type=grp desc=\"One\"");
    // An id above kPageCustomFirst, paired with a group definition, yields a custom-fields page.
    CPageRequest custom{kPageCustomFirst + 1, &group};
    EXPECT_TRUE(dynamic_cast<CPageCustomFields *>(CWizardPages::MakePage(wizard, custom).get()));

    CWizardPages pages(*m_app);
    // Install runs before the app is asked for an error page. Error 10303 with empty text then
    // yields a CPageError.
    pages.Install();
    m_app->SetError(10303, "");
    auto error = m_app->CreateErrorPage();
    ASSERT_TRUE(dynamic_cast<CPageError *>(error.get()));
}

} // namespace
