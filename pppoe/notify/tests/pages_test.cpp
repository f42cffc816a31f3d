// The General and Advanced pages: what they show, and what they store for
// what the user typed.
#include "pppoe/notify/property_pages.h"

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// Sets a check box to the wanted state by clicking it only when its state differs, so the page
// reacts as it would to a user click. A missing item, or one that is not a check box, fails the
// test, but ASSERT_NE leaves only this helper and the caller goes on.
void tick(CPropertyPage *page, int id, bool on)
{
    auto *box = qobject_cast<QCheckBox *>(page->item(id));
    ASSERT_NE(box, nullptr);
    if (box->isChecked() != on)
        box->click();
}

// Replaces a line edit's whole text. The announcement test below shows that this counts as one
// change on the page.
void type(CPropertyPage *page, int id, const QString &text)
{
    auto *field = qobject_cast<QLineEdit *>(page->item(id));
    ASSERT_NE(field, nullptr);
    field->setText(text);
}

// Each setting: what the user left on the page, what is stored.
TEST(PageLimits, EachSettingIsStoredWithinItsLimits)
{
    // overrideMtu and setSpeed are the tick states, the three strings are what is typed, and the
    // last three are the expected stored values.
    struct Case
    {
        const char *what;
        bool overrideMtu;
        QString mtu;
        QString lines;
        bool setSpeed;
        QString speed;
        DWORD mtuStored, linesStored, speedStored;
    };
    // The stored MTU is 0 for 1492 and above, meaning the default. Below 576, including text that
    // does not parse or overflows, it becomes 576. Unticked, it is 0 whatever was typed. Lines are
    // held to 1..10, and an empty field reads as 1. Speed is typed in kbit/s and stored times ten,
    // so 2048 becomes 20480, while 4000000000 × 10 exceeds 32 bits and is stored as 0xFFFFFFFF.
    const Case cases[] = {
        {"MTU 1492 is the default", true, "1492", "1", false, "0", 0, 1, 0},
        {"MTU above 1492 is the default", true, "9000", "1", false, "0", 0, 1, 0},
        {"MTU below 576 is raised", true, "100", "1", false, "0", 576, 1, 0},
        {"MTU 576 stays", true, "576", "1", false, "0", 576, 1, 0},
        {"MTU 1200 stays", true, "1200", "1", false, "0", 1200, 1, 0},
        {"MTU not a number reads 0, raised", true, "", "1", false, "0", 576, 1, 0},
        {"MTU too large to read is 0, raised", true, "99999999999", "1", false, "0", 576, 1, 0},
        {"MTU not overridden", false, "1200", "1", false, "0", 0, 1, 0},
        {"0 lines is 1", false, "", "0", false, "0", 0, 1, 0},
        {"25 lines is 10", false, "", "25", false, "0", 0, 10, 0},
        {"10 lines stay", false, "", "10", false, "0", 0, 10, 0},
        {"no number of lines is 1", false, "", "", false, "0", 0, 1, 0},
        {"2048 kbit/s is 20480", false, "", "2", true, "2048", 0, 2, 20480},
        {"speed not given", false, "", "2", false, "2048", 0, 2, 0},
        {"a speed too large to multiply stays at the top", false, "", "2", true, "4000000000", 0, 2, 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CAdapterSettings shown;
        CGeneralPage general(&shown);
        CAdvancedPage advanced(&shown);
        tick(&general, IDC_OVERRIDE_MTU, c.overrideMtu);
        type(&general, IDC_MTU, c.mtu);
        type(&general, IDC_WAN_ENDPOINTS, c.lines);
        tick(&advanced, IDC_SET_LINK_SPEED, c.setSpeed);
        type(&advanced, IDC_LINK_SPEED, c.speed);
        // The values are read back into a fresh object, so every expected value comes from the
        // typed fields and none from the settings the pages showed.
        CAdapterSettings stored;
        general.readBack(&stored);
        advanced.readBack(&stored);
        EXPECT_EQ(stored.configuredMtu, c.mtuStored);
        EXPECT_EQ(stored.configuredWanEndPoints, c.linesStored);
        EXPECT_EQ(stored.block.linkSpeed, c.speedStored);
    }
}

TEST(PageLimits, EventLoggingAndMssFollowTheTicks)
{
    // Each of the 8 combinations of the three log boxes is tried: bit 0 is informational, bit 1
    // warnings and bit 2 errors. The stored mask must equal bits exactly, and the MSS box follows
    // bit 0.
    for (DWORD bits = 0; bits < 8; ++bits) {
        CAdapterSettings settings;
        CGeneralPage general(&settings);
        CAdvancedPage advanced(&settings);
        tick(&advanced, IDC_LOG_INFORMATIONAL, bits & 1);
        tick(&advanced, IDC_LOG_WARNINGS, bits & 2);
        tick(&advanced, IDC_LOG_ERRORS, bits & 4);
        tick(&general, IDC_LIMIT_TCP_MSS, bits & 1);
        CAdapterSettings stored;
        // Prefilled with all bits set, so any bit the page fails to clear makes the comparison
        // fail. The whole field must be written, not ORed into.
        stored.block.eventLogging = 0xFF;
        advanced.readBack(&stored);
        general.readBack(&stored);
        EXPECT_EQ(stored.block.eventLogging, bits);
        EXPECT_EQ(stored.block.limitTcpMss, bits & 1);
    }
}

TEST(GeneralPage, ShowsConfiguredValuesAndWhatIsInEffectUntilTheRestart)
{
    // Default settings show the MSS limit ticked, the MTU not overridden with its field disabled
    // at 1492, and both in-effect values hidden.
    CAdapterSettings s;
    CGeneralPage page(&s);
    EXPECT_TRUE(page.isChecked(IDC_LIMIT_TCP_MSS));
    EXPECT_FALSE(page.isChecked(IDC_OVERRIDE_MTU));
    EXPECT_FALSE(page.item(IDC_MTU)->isEnabled());
    EXPECT_EQ(page.number(IDC_MTU), 1492u);
    EXPECT_TRUE(page.item(IDC_MTU_CURRENT)->isHidden());
    EXPECT_TRUE(page.item(IDC_WAN_ENDPOINTS_CURRENT)->isHidden());

    // Configured and in-effect values differ here, so both in-effect values are shown. A
    // configured MTU of 1400 ticks the override.
    s.configuredMtu = 1400;
    s.block.mtu = 0;
    s.configuredWanEndPoints = 4;
    s.block.wanEndPoints = 2;
    // fill() is needed to make the page show the changed settings.
    page.fill();
    EXPECT_TRUE(page.isChecked(IDC_OVERRIDE_MTU));
    EXPECT_TRUE(page.item(IDC_MTU)->isEnabled());
    EXPECT_EQ(page.number(IDC_MTU), 1400u);
    EXPECT_FALSE(page.item(IDC_MTU_CURRENT_LABEL)->isHidden());
    EXPECT_EQ(page.number(IDC_MTU_CURRENT), 1492u) << "in effect 0 means 1492";
    EXPECT_EQ(page.number(IDC_WAN_ENDPOINTS), 4u);
    EXPECT_FALSE(page.item(IDC_WAN_ENDPOINTS_CURRENT)->isHidden());
    EXPECT_EQ(page.number(IDC_WAN_ENDPOINTS_CURRENT), 2u);

    // The MTU up-down spans 576..1492, the same limits the stored value is held to. The lines
    // up-down does not go below 1.
    auto *mtuSpin = static_cast<CUpDownControl *>(page.item(IDC_MTU_SPIN));
    EXPECT_EQ(mtuSpin->low(), 576u);
    EXPECT_EQ(mtuSpin->high(), 1492u);
    type(&page, IDC_MTU, "1492");
    mtuSpin->step(+1);
    EXPECT_EQ(page.number(IDC_MTU), 1492u) << "the up-down stops at its top";
    auto *lineSpin = static_cast<CUpDownControl *>(page.item(IDC_WAN_ENDPOINTS_SPIN));
    type(&page, IDC_WAN_ENDPOINTS, "1");
    lineSpin->step(-1);
    EXPECT_EQ(page.number(IDC_WAN_ENDPOINTS), 1u);
    lineSpin->step(+1);
    EXPECT_EQ(page.number(IDC_WAN_ENDPOINTS), 2u);
}

TEST(GeneralPage, OverridingTheMtuEnablesItsFieldAndUserEditsAreAnnounced)
{
    CAdapterSettings s;
    CGeneralPage page(&s);
    page.show();
    int changes = 0;
    QObject::connect(&page, &CPropertyPage::changed, [&changes] { ++changes; });
    // Filling is programmatic and must not emit changed; only user-like edits count.
    page.fill();
    EXPECT_EQ(changes, 0) << "filling is no change";
    // Ticking the override enables the field and its up-down, selects the whole "1492" so it can
    // be typed over, and emits one change.
    tick(&page, IDC_OVERRIDE_MTU, true);
    EXPECT_TRUE(page.item(IDC_MTU)->isEnabled());
    EXPECT_TRUE(page.item(IDC_MTU_SPIN)->isEnabled());
    EXPECT_EQ(qobject_cast<QLineEdit *>(page.item(IDC_MTU))->selectedText(), "1492");
    EXPECT_EQ(changes, 1);
    type(&page, IDC_WAN_ENDPOINTS, "5");
    EXPECT_EQ(changes, 2);
    tick(&page, IDC_OVERRIDE_MTU, false);
    EXPECT_FALSE(page.item(IDC_MTU)->isEnabled());
}

TEST(AdvancedPage, TheSpeedFieldShowsTheGivenOrTheCurrentSpeed)
{
    CAdapterSettings s;
    // Speeds are stored in units of 100 bit/s and shown in kbit/s: 1000000 shows as 100000, and
    // 20480 shows as 2048.
    s.block.currentLinkSpeed = 1000000; // 100 Mbit/s
    s.block.linkSpeed = 20480;
    s.block.eventLogging = kLogErrors;
    CAdvancedPage page(&s);
    EXPECT_TRUE(page.isChecked(IDC_SET_LINK_SPEED));
    EXPECT_TRUE(page.item(IDC_LINK_SPEED)->isEnabled());
    EXPECT_EQ(page.number(IDC_LINK_SPEED), 2048u);
    EXPECT_FALSE(page.isChecked(IDC_LOG_INFORMATIONAL));
    EXPECT_FALSE(page.isChecked(IDC_LOG_WARNINGS));
    EXPECT_TRUE(page.isChecked(IDC_LOG_ERRORS));

    // Unticked, the field is disabled and shows the adapter's current speed. Ticking again brings
    // back the given 2048, so the page keeps that value apart.
    tick(&page, IDC_SET_LINK_SPEED, false);
    EXPECT_FALSE(page.item(IDC_LINK_SPEED)->isEnabled());
    EXPECT_EQ(page.number(IDC_LINK_SPEED), 100000u) << "the adapter's own speed";
    tick(&page, IDC_SET_LINK_SPEED, true);
    EXPECT_EQ(page.number(IDC_LINK_SPEED), 2048u);

    // A stored speed of 0 means no speed was given, so the box is unticked and the current speed
    // is shown.
    s.block.linkSpeed = 0;
    page.fill();
    EXPECT_FALSE(page.isChecked(IDC_SET_LINK_SPEED));
    EXPECT_EQ(page.number(IDC_LINK_SPEED), 100000u);
}

TEST(DialogTemplates, PagesAndSheetHaveTheirCaptions)
{
    // Templates 1 and 2 are the two pages and 3 is the sheet, and there is no template 4. Each
    // page takes its window title from its template's caption.
    ASSERT_NE(findDialogTemplate(1), nullptr);
    EXPECT_STREQ(findDialogTemplate(1)->caption, "常规");
    EXPECT_STREQ(findDialogTemplate(2)->caption, "高级");
    EXPECT_STREQ(findDialogTemplate(3)->caption, "PPPOE协议属性");
    EXPECT_EQ(findDialogTemplate(4), nullptr);
    CAdapterSettings s;
    EXPECT_EQ(CGeneralPage(&s).windowTitle(), QString::fromUtf8("常规"));
    EXPECT_EQ(CAdvancedPage(&s).windowTitle(), QString::fromUtf8("高级"));
}

} // namespace
