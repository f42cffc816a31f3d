/*
 * Tests which page the wizard chooses next, and which pages it builds and inserts on the way, for
 * given routers, profiles and application flags. The fixture registers one stub dialog template,
 * adds a stub page for each fixed page id, and installs a page factory that records each requested
 * page id and returns a StubPage. Each built page carries the variable name of its definition, so
 * tests can count built pages and tell them apart. Profiles are written as files under the
 * temporary root. UseRouter makes one fake router the only device and the active one. Next asks
 * the wizard for the page that follows a given one.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <fstream>

#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/app/tests/fake_device.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;
using wizapp_test::FakeDevice;

namespace {

constexpr UINT kStubTemplate = 9200;

// Keeps the name of the definition it was built for, so a test can tell which group a custom page
// stands for.
class StubPage : public CWizardPage
{
public:
    explicit StubPage(const CEnvDef *def = nullptr) : CWizardPage(kStubTemplate)
    {
        if (def)
            variable = def->GetName();
    }
    std::string variable;
};

// Identity lines that Profile writes before the test's own env lines in every profile.
const char *kIdentity = "set var=CONF_PROVIDER value=\"Example Net\"\r\n"
                        "set var=CONF_REGION value=\"North\"\r\n"
                        "set var=CONF_SERVICE value=\"ADSL\"\r\n";

class PageFlowTest : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override
    {
        kestrel_test::TempRootTest::SetUp();
        // English is set before the application is made, and TearDown resets the language to 0.
        SetCurrentLanguage(LANGID_ENGLISH);
        RegisterDialogTemplate(kStubTemplate, LANGID_NEUTRAL, [](QDialog &d) { new QLabel(QStringLiteral("stub"), &d); });
        m_app = std::make_unique<CWizApp>(Path("setupwiz"));
        m_wizard = std::make_unique<CMasterDlg>(*m_app);
        // Every page the wizard builds on demand goes through this factory, so m_made lists the
        // requested ids in build order.
        m_wizard->SetPageFactory([this](CMasterDlg &, const CPageRequest &request) {
            m_made.push_back(request.pageId);
            return std::make_unique<StubPage>(request.varDef);
        });
        // Fixed pages are added in flow order. kPageDeviceList lands at index 3, so a page
        // inserted right after it shows up at Ids()[4].
        for (int id : {kPageWelcome, kPageDiscover, kPageMessage, kPageDeviceList, kPageDevice, kPageService,
                       kPageReview, kPageExecute, kPageFinish}) {
            // The fixture owns these pages and the wizard gets only pointers. TearDown destroys
            // the wizard before the fixture's members go.
            m_fixed.push_back(std::make_unique<StubPage>());
            m_wizard->AddPage(m_fixed.back().get(), id);
        }
    }
    void TearDown() override
    {
        // The wizard is destroyed before the application it was built with.
        m_wizard.reset();
        m_app.reset();
        SetCurrentLanguage(0);
    }

    std::string Path(const char *name) const { return m_root.filePath(QString::fromLatin1(name)).toStdString(); }

    // A profile file; envLines go into env.ini, more topics after it.
    std::string Profile(const char *name, const std::string &envLines, const std::string &topics = "")
    {
        const std::string path = Path(name);
        // Binary mode keeps the CRLF line ends exactly as written. Each profile closes with the
        // endofarch topic.
        std::ofstream(path, std::ios::binary)
            << "[ env.ini ]\r\n" << kIdentity << envLines << "\r\n" << topics << "[ endofarch ]\r\n";
        return path;
    }

    void UseRouter(FakeDevice router)
    {
        // Earlier devices are removed, so the given router is the only one.
        m_app->GetDeviceHandler().RemoveAll();
        m_app->GetDeviceHandler().OnDeviceFound(router);
        auto device = m_app->GetDeviceHandler().FindDevice(router.GetId());
        // A failed assertion here only returns from the helper; the device is then not made
        // active.
        ASSERT_TRUE(device && device->WaitIdle(5000));
        m_app->SetActiveDevice(device);
    }

    // Passes 0 as the second argument and returns the id the wizard chooses after pageId.
    int Next(int pageId) { return m_wizard->GetNextPage(m_wizard->FindPage(pageId), 0); }

    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (auto *page : m_wizard->GetPages())
            ids.push_back(page->GetPageId());
        return ids;
    }

    std::unique_ptr<CWizApp> m_app;
    std::unique_ptr<CMasterDlg> m_wizard;
    std::vector<std::unique_ptr<StubPage>> m_fixed;
    std::vector<int> m_made;
};

TEST_F(PageFlowTest, DiscoveryLeadsByTheNumberOfRouters)
{
    // With no router found the next page is the message page. With one router it is the
    // single-device page, or the list in expert mode. With two routers it is always the list.
    EXPECT_EQ(Next(kPageDiscover), kPageMessage);
    m_app->GetDeviceHandler().OnDeviceFound(FakeDevice("CP1"));
    EXPECT_EQ(Next(kPageDiscover), kPageDevice);
    m_app->SetExpert(true);
    EXPECT_EQ(Next(kPageDiscover), kPageDeviceList);
    m_app->SetExpert(false);
    m_app->GetDeviceHandler().OnDeviceFound(FakeDevice("CP2"));
    EXPECT_EQ(Next(kPageDiscover), kPageDeviceList);
}

TEST_F(PageFlowTest, AConfiguredRouterGoesToReconfigurationOnceForTheSameRouter)
{
    // Two profiles and a router whose info has CONF_DATE set; the wizard sends that router to the
    // reconfiguration page.
    ASSERT_TRUE(m_app->LoadProfiles({Profile("a.ini", ""), Profile("b.ini", "")}));
    FakeDevice router;
    router.info["CONF_DATE"] = "2026-01-01";
    router.adapter = wizapp_test::StaticAdapter();
    UseRouter(router);
    EXPECT_EQ(Next(kPageDeviceList), kPageReconfig);
    // The reconfiguration page is built once, on demand, and inserted at index 4, right after the
    // device list.
    EXPECT_EQ(m_made, std::vector<int>{kPageReconfig});
    EXPECT_EQ(Ids()[4], kPageReconfig); // right after the device list
    // Back and the same router again: nothing is rebuilt.
    EXPECT_EQ(Next(kPageDevice), kPageReconfig);
    EXPECT_EQ(m_made, std::vector<int>{kPageReconfig});
    // Another host adapter is another choice.
    router.adapter = wizapp_test::StaticAdapter("192.0.2.9/24");
    UseRouter(router);
    EXPECT_EQ(Next(kPageDevice), kPageReconfig);
    EXPECT_EQ(m_made, (std::vector<int>{kPageReconfig, kPageReconfig}));

    // Reconfigure all with several profiles: the service selection.
    m_app->m_lanOnly = false;
    EXPECT_EQ(Next(kPageReconfig), kPageService);
}

TEST_F(PageFlowTest, SeveralProfilesGoToTheServiceSelectionAndItsCustomPages)
{
    // Three group definitions (grp, radiogrp, grp) and one string. Only the groups become custom
    // pages, with ids 230 to 232 placed right after the service page.
    const std::string groups = "def var=G1 type=grp desc=\"One\"\r\ndef var=G2 type=radiogrp desc=\"Two\"\r\n"
                               "def var=X type=string\r\ndef var=G3 type=grp desc=\"Three\"\r\n";
    ASSERT_TRUE(m_app->LoadProfiles({Profile("a.ini", groups), Profile("b.ini", "")}));
    UseRouter(FakeDevice());
    EXPECT_EQ(Next(kPageDeviceList), kPageService);
    m_app->SetCurrentProfile(m_app->GetProfiles()[0].get());
    EXPECT_EQ(Next(kPageService), kPageCustomFirst);
    const auto ids = Ids();
    const auto at = std::find(ids.begin(), ids.end(), int(kPageService));
    ASSERT_NE(at, ids.end());
    EXPECT_EQ(std::vector<int>(at + 1, at + 4), (std::vector<int>{230, 231, 232}));
    // The middle page carries G2, so the custom pages follow the order of the definitions.
    EXPECT_EQ(static_cast<StubPage *>(m_wizard->FindPage(231))->variable, "G2");
    // The first custom page yields 0 as its next page, while the last one leads to the review.
    EXPECT_EQ(Next(230), 0);
    EXPECT_EQ(Next(232), kPageReview);
    // The same profile again builds nothing new.
    const size_t made = m_made.size();
    EXPECT_EQ(Next(kPageService), kPageCustomFirst);
    EXPECT_EQ(m_made.size(), made);
}

TEST_F(PageFlowTest, TheDefaultProfileChainLeavesTheLastCustomPageForward)
{
    // A single default profile with one group and HOST_SETUP set to user.
    ASSERT_TRUE(m_app->LoadProfiles({Profile("default.ini", "def var=G1 type=grp desc=\"One\"\r\n"
                                                            "set var=HOST_SETUP value=\"user\"\r\n")}));
    ASSERT_TRUE(m_app->HasOnlyDefaultProfile());
    FakeDevice router;
    router.adapter = wizapp_test::StaticAdapter();
    UseRouter(router);
    EXPECT_EQ(Next(kPageDevice), kPageCustomFirst);
    // The custom page follows the device list, then the single-device page
    // stands in the list; the flow goes on to the host pages instead.
    EXPECT_EQ(Ids()[4], kPageCustomFirst);
    // With HOST_SETUP user the custom page leads to the host task page; after that, m_manualHost
    // chooses between the host configuration page and the review.
    EXPECT_EQ(Next(kPageCustomFirst), kPageHostTask);
    m_app->m_manualHost = true;
    EXPECT_EQ(Next(kPageHostTask), kPageHostConfig);
    m_app->m_manualHost = false;
    EXPECT_EQ(Next(kPageHostTask), kPageReview);
}

TEST_F(PageFlowTest, HostSetupModesBuildTheirPages)
{
    struct Case
    {
        const char *name;
        const char *hostSetup;
        bool fromDevice;
        std::vector<int> pages;     // host pages in the list, in order
        const char *wantedAddress;  // "" = no wanted adapter; "dhcp" = DHCP on
    };
    // Each case gives a HOST_SETUP value and expects either host pages or a wanted adapter. auto
    // expects a DHCP adapter with no DNS servers. A complete addr, gateway and dns set expects
    // that static address. A leading underscore, a missing dns or fromDevice expect the address
    // page instead.
    const Case cases[] = {
        {"user", "user", false, {kPageHostTask, kPageHostConfig}, ""},
        {"auto", "auto", false, {}, "dhcp"},
        {"none", "none", false, {}, ""},
        {"complete address", "addr:192.0.2.50/24 gateway:192.0.2.2 dns:192.0.2.2", false, {}, "192.0.2.50"},
        {"the same address", "addr:192.0.2.1/24 gateway:192.0.2.2 dns:192.0.2.2", false, {}, ""},
        {"a proposal", "_addr:192.0.2.50/24 gateway:192.0.2.2 dns:192.0.2.2", false, {kPageHostAddress}, ""},
        {"no dns", "addr:192.0.2.50/24 gateway:192.0.2.2", false, {kPageHostAddress}, ""},
        {"from the router", "addr:192.0.2.50/24 gateway:192.0.2.2 dns:192.0.2.2", true, {kPageHostAddress}, ""},
    };
    const CAdapterInfo adapter = wizapp_test::StaticAdapter();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice router;
        router.adapter = adapter;
        router.info["HOST_SETUP"] = c.hostSetup;
        // The value goes into both the router's info and the profile. ClearHostConfig drops the
        // wanted adapter left over from the previous case.
        UseRouter(router);
        m_app->ClearHostConfig();
        CProfile profile;
        profile.SetVariable("HOST_SETUP", c.hostSetup);
        m_app->SetCurrentProfile(&profile);
        // Builds the host pages for this case from an empty CIpAddress and the adapter.
        m_wizard->BuildHostConfigPages(c.fromDevice, CIpAddress(), adapter);
        std::vector<int> hostPages;
        for (int id : Ids())
            if (id == kPageHostTask || id == kPageHostConfig || id == kPageHostAddress)
                hostPages.push_back(id);
        EXPECT_EQ(hostPages, c.pages);
        if (!c.pages.empty()) {
            const auto ids = Ids();
            const auto review = std::find(ids.begin(), ids.end(), int(kPageReview));
            // The last host page must stand directly before the review page.
            EXPECT_EQ(*(review - 1), c.pages.back()) << "host pages stand before the review";
        }
        const CAdapterInfo *wanted = m_app->GetHostConfig();
        // An empty wantedAddress means no wanted adapter may be set.
        if (std::string(c.wantedAddress).empty()) {
            EXPECT_EQ(wanted, nullptr);
        } else if (std::string(c.wantedAddress) == "dhcp") {
            ASSERT_NE(wanted, nullptr);
            EXPECT_TRUE(wanted->IsDhcpEnabled());
            EXPECT_TRUE(wanted->GetDnsServers().IsEmpty());
        } else {
            ASSERT_NE(wanted, nullptr);
            EXPECT_FALSE(wanted->IsDhcpEnabled());
            EXPECT_EQ(wanted->GetAddress(0).Format(false), c.wantedAddress);
            // A complete address must give exactly one static address.
            EXPECT_EQ(wanted->GetAddresses().GetCount(), 1);
        }
    }
}

TEST_F(PageFlowTest, ReconfiguringTheLanOnlyTakesTheRoutersSettings)
{
    ASSERT_TRUE(m_app->LoadProfiles({Profile("a.ini", ""), Profile("b.ini", "")}));
    FakeDevice router;
    router.info["CONF_DATE"] = "2026-01-01";
    router.info["HOST_SETUP"] = "user";
    router.adapter = wizapp_test::StaticAdapter();
    UseRouter(router);
    EXPECT_EQ(Next(kPageDeviceList), kPageReconfig);
    m_app->SetCurrentProfile(m_app->GetProfiles()[0].get());
    m_app->m_lanOnly = true;
    EXPECT_EQ(Next(kPageReconfig), kPageHostTask);
    EXPECT_EQ(m_app->GetCurrentProfile(), nullptr);
    EXPECT_EQ(m_app->GetWantedDeviceAddress().Format(true), "192.0.2.2/24");
    EXPECT_TRUE(m_app->GetWantedDhcpServer());
    EXPECT_TRUE(m_app->CanConfigureDevice());
    // The router's own settings: nothing to execute.
    EXPECT_FALSE(m_wizard->IsExecuteNeeded());
}

TEST_F(PageFlowTest, ReviewAndExecuteLeadToTheEnd)
{
    UseRouter(FakeDevice());
    // Nothing to change: straight to the finish.
    EXPECT_EQ(Next(kPageReview), kPageFinish);
    CProfile profile;
    // Any current profile, even one that only sets HOST_SETUP to none, makes the review lead to
    // the execute page.
    profile.SetVariable("HOST_SETUP", "none");
    m_app->SetCurrentProfile(&profile);
    EXPECT_EQ(Next(kPageReview), kPageExecute);

    // An error after the execute page: its error page, with the texts.
    std::vector<CErrorPageTexts> made;
    // The error page is built through this hook, and the recorded texts let the test check the
    // composed second text and the title and retry ids.
    m_app->makeErrorPage = [&](const CErrorPageTexts &texts) {
        made.push_back(texts);
        return std::make_unique<StubPage>();
    };
    // The second text joins a general failure text and the detail given here, after a colon.
    m_app->SetError(9004, "no answer");
    EXPECT_EQ(Next(kPageExecute), kPageError);
    EXPECT_NE(m_wizard->FindPage(kPageError), nullptr);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].secondText, "General failure accessing the Kestrel: no answer");
    EXPECT_EQ(made[0].titleId, 10300u);
    EXPECT_EQ(made[0].retryId, 10306u);
    m_app->ClearError();
    // After ClearError the execute page yields 0 and the earlier error page is taken out of the
    // list.
    EXPECT_EQ(Next(kPageExecute), 0);
    EXPECT_EQ(m_wizard->FindPage(kPageError), nullptr) << "the old error page goes";

    // A PC that must restart: the reboot page after the finish page.
    m_app->m_pcRestartNeeded = true;
    // When the PC must restart, execute leads to the reboot page, which is appended at the end of
    // the list.
    EXPECT_EQ(Next(kPageExecute), kPageReboot);
    const auto ids = Ids();
    EXPECT_EQ(ids.back(), kPageReboot);
}

} // namespace
