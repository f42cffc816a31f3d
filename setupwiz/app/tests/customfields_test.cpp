/*
 * Tests the custom field pages, which are built from variable definitions in a profile file. SetUp
 * writes a profile with four groups and a radio group, loads it and makes it current. Each test
 * opens one group's page in a frame, fills its controls and calls Next. It then checks the message
 * shown, if any, and the profile's variables and ini text. A router with a chosen firmware version
 * decides whether special characters are refused, and the page flow test builds one page per group
 * through the master dialog.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <fstream>

#include "setupwiz/app/customfields.h"
#include "setupwiz/app/ipaddrctl.h"
#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/pagefactory.h"
#include "setupwiz/app/tests/fake_device.h"
#include "setupwiz/app/tests/page_test.h"

using namespace setupwiz;
using wizapp_test::FakeDevice;

namespace {

// The frame template is registered in SetUp; Open uses the same id both to construct the frame and
// to create it.
constexpr UINT kFrameTemplate = 9560;

// Every field type, in four groups.
const char *kDefs =
    "def var=G1 type=grp alias=\"Account\" desc=\"Your account\" help=\"From your provider's letter.\"\r\n"
    "def var=S type=string grp=G1 req=yes alias=\"User\"\r\n"
    "def var=P type=passw grp=G1 alias=\"Password\"\r\n"
    "def var=PC type=passwcheck grp=G1 linkvar=P alias=\"Confirm\"\r\n"
    "def var=STATIC type=string grp=G1\r\n"
    "def var=X type=string grp=G1\r\n"
    "def var=G2 type=grp alias=\"Line\"\r\n"
    "def var=B type=bool grp=G2 alias=\"Always on\"\r\n"
    "def var=I type=integer grp=G2 min=1 max=10\r\n"
    "def var=RS type=radioset grp=G2 data=\"a, b, c\" dalias=\"'Mode A', 'Mode B', 'Mode C'\" default=\"b\"\r\n"
    "def var=L type=label grp=G2 desc=\"never shown\"\r\n"
    "def var=G3 type=grp alias=\"Addresses\"\r\n"
    "def var=IP type=ipaddr grp=G3\r\n"
    "def var=M type=ipmask grp=G3 linkvar=IP\r\n"
    "def var=D type=string grp=G3 default=\"$KR_LAN_IP_ADDR\"\r\n"
    "def var=C type=combo grp=G3 data=\"x, y\" dalias=\"'Ex', 'Why'\"\r\n"
    "def var=RG type=radiogrp alias=\"Choice\" data=\"one, two\"\r\n"
    "def var=R1 type=radio radiogrp=RG alias=\"First\"\r\n"
    "def var=R2 type=radio radiogrp=RG alias=\"Second\"\r\n";

class CustomFieldsTest : public wizapp_test::PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        RegisterWizardFrameTemplate(kFrameTemplate);
        RegisterCustomFieldForms();
        const std::string path = Path("isp.ini");
        std::ofstream(path, std::ios::binary)
            << "[ env.ini ]\r\nset var=CONF_REGION value=\"North\"\r\nset var=CONF_PROVIDER value=\"Net\"\r\n"
               "set var=CONF_SERVICE value=\"Svc\"\r\nset var=KR_LAN_IP_ADDR value=\"192.0.2.1\"\r\n"
               "set var=IP value=\"192.0.2.9\"\r\n"
            << kDefs << "\r\n[ endofarch ]\r\n";
        // The first loaded profile becomes the current one; every test reads and writes its
        // variables through it.
        ASSERT_TRUE(m_app->LoadProfiles({path}));
        m_app->SetCurrentProfile(m_app->GetProfiles().front().get());
        ASSERT_TRUE(m_app->GetCurrentProfile());
    }
    void TearDown() override
    {
        // The frame goes before the page, because the frame was handed a raw pointer to the page.
        m_frame.reset();
        m_page.reset();
        PageTest::TearDown();
    }

    // Gives the handler a router CPC with the given firmware version and waits up to 5000 for it
    // to become idle before making it the active device. In these tests "1.0.0" counts as a legacy
    // router and "1.2.0" does not.
    void UseRouter(const char *tpVersion)
    {
        FakeDevice router("CPC");
        router.tpVersion = tpVersion;
        m_app->GetDeviceHandler().OnDeviceFound(router);
        auto device = m_app->GetDeviceHandler().FindDevice("CPC");
        ASSERT_TRUE(device && device->WaitIdle(5000));
        m_app->SetActiveDevice(device);
    }

    // The page of the group, built and shown in a frame.
    void Open(const char *group)
    {
        CProfile *profile = m_app->GetCurrentProfile();
        const CEnvDef *found = nullptr;
        // The profile iterates its definitions with an internal cursor; if several definitions
        // share the name, the last one wins.
        for (const CEnvDef *def = profile->GetFirstVarDef(); def; def = profile->GetNextVarDef())
            if (def->GetName() == group)
                found = def;
        ASSERT_TRUE(found);
        // Fields are set up before the frame is created, and the page is added under id 230 with
        // placeholder control 1010. A second Open replaces both the page and the frame.
        m_page = std::make_unique<CPageCustomFields>(*found);
        m_page->InitFields();
        m_frame = std::make_unique<CWizardDlg>(kFrameTemplate, nullptr);
        m_frame->AddPage(m_page.get(), 230);
        m_frame->SetPlaceholder(1010);
        ASSERT_TRUE(m_frame->Create(kFrameTemplate, nullptr));
    }
public:
    // The lambdas of the case table reach these through the test object.
    QLineEdit *Edit(int id) const { return static_cast<QLineEdit *>(m_page->GetDlgItem(id)); }
    CIPAddrCtl *Ip(int id) const { return static_cast<CIPAddrCtl *>(m_page->GetDlgItem(id)); }
    std::string Var(const char *name) const { return m_app->GetCurrentProfile()->GetVariable(name, "<none>"); }
    bool IsSet(const char *name) const
    {
        // Looks for a `set` line in the raw ini text. The trailing space keeps "P" from matching
        // "set var=PC ...".
        return m_app->GetCurrentProfile()->GetIniText().find(std::string("set var=") + name + " ") !=
               std::string::npos;
    }
    // Next, and the one message it showed ("" when none).
    std::string Next(int expect)
    {
        // Earlier messages are cleared, so only those raised by this Next are seen; the last one
        // is returned.
        m_boxes->shown.clear();
        EXPECT_EQ(m_page->OnWizardNext(), expect);
        return m_boxes->shown.empty() ? std::string() : m_boxes->shown.back().text;
    }

    // Public, so that the case table's lambdas can reach the page directly.
    std::unique_ptr<CPageCustomFields> m_page;
    std::unique_ptr<CWizardDlg> m_frame;
};

TEST_F(CustomFieldsTest, FourFieldsAtMostAndARadiosetEndsThePage)
{
    Open("G1");
    std::vector<std::string> names;
    for (int slot = 0; slot < 4; ++slot)
        names.push_back(m_page->Field(slot).GetDef().GetName());
    // G1 defines five fields, S, P, PC, STATIC and X, but the page has only four slots, so X gets
    // no slot.
    EXPECT_EQ(names, (std::vector<std::string>{"S", "P", "PC", "STATIC"}));
    // Control 1022 shows the group's alias and 1090 its help text.
    EXPECT_EQ(static_cast<QLabel *>(m_page->GetDlgItem(1022))->text(), "Account");
    EXPECT_EQ(static_cast<QLabel *>(m_page->GetDlgItem(1090))->text(), "From your provider's letter.");

    Open("G2");
    // G2 defines B, I, RS and L; RS lands in slot 2 and slot 3 stays unused, although L follows
    // it.
    EXPECT_EQ(m_page->Field(2).GetDef().GetName(), "RS");
    EXPECT_FALSE(m_page->Field(3).IsUsed()) << "nothing after a radioset";
    // The radio for the default "b" is checked when the page opens.
    EXPECT_TRUE(static_cast<QRadioButton *>(m_page->GetDlgItem(2400 + 11))->isChecked()) << "default b";
}

TEST_F(CustomFieldsTest, MessagesRefuseBadEntriesAndKeepTheProfile)
{
    // A non-legacy router, so none of these refusals comes from special characters.
    UseRouter("1.2.0");
    struct Case
    {
        const char *group;
        std::function<void(CustomFieldsTest &)> enter;
        UINT message;
    } cases[] = {
        {"G1", [](CustomFieldsTest &) {}, 11000},
        {"G1", [](CustomFieldsTest &t) { t.Edit(2100)->setText("a\"b"); }, 11013},
        {"G1", [](CustomFieldsTest &t) { t.Edit(2100)->setText("a\rb"); }, 11013},
        {"G1",
         [](CustomFieldsTest &t) {
             // With User set, the check reaches the password, which begins with an underscore.
             t.Edit(2100)->setText("joe");
             t.Edit(2301)->setText("_pw");
         },
         11014},
        {"G1",
         [](CustomFieldsTest &t) {
             // The password and its confirmation differ.
             t.Edit(2100)->setText("joe");
             t.Edit(2301)->setText("pw");
             t.Edit(2501)->setText("px");
         },
         10003},
        {"G2", [](CustomFieldsTest &t) { t.Edit(2301)->setText("abc"); }, 11020},
        {"G3", [](CustomFieldsTest &t) { t.Ip(2101)->SetText("0.0.0.1"); }, 11011},
        {"G3", [](CustomFieldsTest &t) { t.Ip(2301)->SetText("255.0.255.0"); }, 11009},
        {"G3",
         [](CustomFieldsTest &t) {
             // With this mask, .4 has a host part of zero (4 AND 3 = 0).
             t.Ip(2101)->SetText("192.0.2.4");
             t.Ip(2301)->SetText("255.255.255.252");
         },
         11012},
        {"G3",
         [](CustomFieldsTest &t) {
             // A newline in a combo's text is expected to give the same message as a quote or a CR
             // in a string field.
             static_cast<QComboBox *>(t.m_page->GetDlgItem(2700))->setEditText(QStringLiteral("a\nb"));
         },
         11013},
        {"RG", [](CustomFieldsTest &) {}, 11028},
    };
    // The group's page is reopened for every case, so entries from an earlier case never carry
    // over.
    for (const Case &c : cases) {
        // Several cases share a group, so each failure is labelled with the group and the expected
        // message id.
        SCOPED_TRACE(std::string(c.group) + " " + std::to_string(c.message));
        Open(c.group);
        c.enter(*this);
        // The ini text before Next must equal the text after it, so a refused page writes nothing
        // to the profile.
        const std::string before = m_app->GetCurrentProfile()->GetIniText();
        EXPECT_EQ(Next(-1), LoadLocalString(c.message));
        EXPECT_EQ(m_app->GetCurrentProfile()->GetIniText(), before);
    }
}

TEST_F(CustomFieldsTest, SpecialCharactersOnlyRefusedByLegacyRouters)
{
    UseRouter("1.0.0");
    Open("G1");
    // Firmware 1.0.0 makes the page treat the router as legacy.
    EXPECT_TRUE(m_page->IsLegacyRouter());
    Edit(2100)->setText(QString::fromUtf8("Müller"));
    std::string expected;
    // The expected message is message 11016 with the list of characters filled in.
    FormatLocalString(expected, 11016, "ü é ä ß Æ");
    EXPECT_EQ(Next(-1), expected);

    // The old CPC is removed, so the next lookup finds the router with version 1.2.0.
    m_app->GetDeviceHandler().RemoveAll();
    UseRouter("1.2.0");
    Open("G1");
    Edit(2100)->setText(QString::fromUtf8("Müller"));
    EXPECT_EQ(Next(0), "");
    // The non-legacy router accepts the name, and it is stored as UTF-8.
    EXPECT_EQ(Var("S"), "Müller");
}

TEST_F(CustomFieldsTest, ValuesAreWrittenButNeverTheCheckOrStatic)
{
    UseRouter("1.2.0");
    Open("G1");
    Edit(2100)->setText("joe");
    Edit(2301)->setText("pw");
    Edit(2501)->setText("pw");
    // In these tests the control ids follow the slot: slots 0 to 3 use ids in the 2100s, 2300s,
    // 2500s and 2700s, and the last digit varies with the field type.
    Edit(2700)->setText("kept");
    EXPECT_EQ(Next(0), "");
    EXPECT_EQ(Var("S"), "joe");
    EXPECT_EQ(Var("P"), "pw");
    // Neither the password confirmation nor STATIC may appear as a `set` line.
    EXPECT_FALSE(IsSet("PC"));
    EXPECT_FALSE(IsSet("STATIC"));
    // Only S and P are recorded as custom fields.
    ASSERT_EQ(m_app->GetCustomFields().size(), 2u);

    Open("G2");
    // Even an untouched G2 page writes its values: the unchecked bool as "no" and the radioset's
    // default "b".
    EXPECT_EQ(Next(0), "");
    EXPECT_EQ(Var("B"), "no");
    EXPECT_EQ(Var("RS"), "b");
    static_cast<QCheckBox *>(m_page->GetDlgItem(2100))->setChecked(true);
    // The spaces around the number are dropped before it is stored.
    Edit(2301)->setText(" 7 ");
    EXPECT_EQ(Next(0), "");
    EXPECT_EQ(Var("B"), "yes");
    EXPECT_EQ(Var("I"), "7");
}

TEST_F(CustomFieldsTest, DefaultsFromVariablesAndOptionalAddressesStartEmpty)
{
    Open("G3");
    EXPECT_EQ(Ip(2101)->GetText(), "") << "optional, no default: empty although the profile holds 192.0.2.9";
    // The default "$KR_LAN_IP_ADDR" is resolved from the variable set in env.ini.
    EXPECT_EQ(Edit(2500)->text(), "192.0.2.1") << "$KR_LAN_IP_ADDR";
    auto *combo = static_cast<QComboBox *>(m_page->GetDlgItem(2700));
    // Index 1 is the second data value, "y", shown as "Why".
    combo->setCurrentIndex(1);
    EXPECT_EQ(Next(0), "");
    EXPECT_EQ(Var("C"), "y");
    EXPECT_FALSE(IsSet("IP")) << "an empty optional address removes the variable";
}

TEST_F(CustomFieldsTest, PageFlowBuildsOnePageAGroupWithItsFields)
{
    CMasterDlg wizard(*m_app);
    wizard.SetPageFactory(CreateWizardPage);
    // One page is built per group and placed after kPageService, with ids starting at
    // kPageCustomFirst.
    ASSERT_TRUE(wizard.BuildCustomFieldPages(*m_app->GetCurrentProfile(), kPageService));
    std::vector<std::string> first;
    for (int id = kPageCustomFirst; id < kPageCustomFirst + 4; ++id) {
        auto *page = dynamic_cast<CPageCustomFields *>(wizard.FindPage(id));
        ASSERT_TRUE(page) << id;
        // Each page is activated before its first field is read.
        ASSERT_TRUE(wizard.ActivatePage(page, false));
        first.push_back(page->Field(0).GetDef().GetName());
    }
    // The four pages are G1, G2, G3 and RG; RG's first field is its radio R1.
    EXPECT_EQ(first, (std::vector<std::string>{"S", "B", "IP", "R1"}));
    // There are only four groups, so there is no fifth page.
    EXPECT_EQ(wizard.FindPage(kPageCustomFirst + 4), nullptr);
}

TEST_F(CustomFieldsTest, RadioGroupStoresTheChosenData)
{
    Open("RG");
    // The second radio stands for the data value "two".
    static_cast<QRadioButton *>(m_page->GetDlgItem(1191))->setChecked(true);
    EXPECT_EQ(Next(0), "");
    EXPECT_EQ(Var("RG"), "two");
    // Only the group RG is recorded, not its radios R1 and R2.
    ASSERT_EQ(m_app->GetCustomFields().size(), 1u);
    EXPECT_EQ(m_app->GetCustomFields()[0].varName, "RG");
}

} // namespace
