/*
 * Tests the PC-settings pages: the task page that picks automatic or manual setup; the manual page
 * CPageHostConfig with its remarks, prefilled values, checks and the host configuration it stores
 * in the app; and the prescribed-address page CPageHostConfigAddr, driven by the router's
 * HOST_SETUP info. A typical test activates a FakeDevice router through FramePageTest, optionally
 * fixes the router's LAN settings with KnowLan, opens one page, writes into its IP controls and
 * calls OnWizardNext. A return of -1 keeps the wizard on the page, and the message boxes it raised
 * are read back by help id. Where a test rebuilds m_app, the previous frame has already been reset
 * so no page refers to the old app.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

#include "setupwiz/app/hostpages.h"
#include "setupwiz/app/ipaddrctl.h"
#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/tests/fake_device.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/app/tests/frame_page_test.h"

using namespace setupwiz;
using wizapp_test::FakeDevice;
using wizapp_test::StaticAdapter;

namespace {


class HostPagesTest : public wizapp_test::FramePageTest
{
protected:
    // The adapter given is the PC adapter the router is found through, so the manual page prefills
    // from it and sizes its checks against it.
    void ActivateWith(const CAdapterInfo &adapter)
    {
        FakeDevice router;
        router.adapter = adapter;
        Activate(router);
    }
    // The router LAN settings are known: 192.0.2.2/24.
    void KnowLan(bool dhcpServer)
    {
        // The manual page compares the PC settings with these router values, both for its remarks
        // and for the checks Next runs.
        m_app->SetDeviceAddress(CIpAddress("192.0.2.2/24"));
        m_app->SetDeviceDhcpServer(dhcpServer);
    }


    static CIPAddrCtl *Ip(const CWizardPage &page, int id) { return qobject_cast<CIPAddrCtl *>(page.GetDlgItem(id)); }
    static void Set(const CWizardPage &page, int id, const char *text) { Ip(page, id)->SetText(text); }
    static std::string Get(const CWizardPage &page, int id) { return Ip(page, id)->GetText(); }
    static void Click(const CWizardPage &page, int id) { qobject_cast<QAbstractButton *>(page.GetDlgItem(id))->click(); }
    static bool Shown(const CWizardPage &page, int id) { return !page.GetDlgItem(id)->isHidden(); }
    static QString Label(const CWizardPage &page, int id)
    {
        return qobject_cast<QLabel *>(page.GetDlgItem(id))->text();
    }
    // Help ids are returned in the order the boxes were shown, so a test can require exactly one
    // specific message.
    std::vector<UINT> Messages() const
    {
        std::vector<UINT> ids;
        for (const auto &box : m_boxes->shown)
            ids.push_back(box.helpId);
        return ids;
    }

};

// Carriage returns are stripped so the loaded string can be compared with a label's text.
QString Str(UINT id) { return QString::fromStdString(LoadLocalString(id)).remove(QLatin1Char('\r')); }

// ---- The task page ----

TEST_F(HostPagesTest, AutomaticGoesStraightToReviewWithDhcpAndNoDnsServers)
{
    ActivateWith(StaticAdapter());
    CPageHostConfigTask page(*m_app);
    Open(page, kPageHostTask);
    EXPECT_TRUE(page.GetDlgItem(1077)->isEnabled());
    // Choosing automatic skips the manual page: Next jumps to the review page after storing a
    // configuration with DHCP on and no addresses or DNS servers.
    EXPECT_EQ(page.OnWizardNext(), kPageReview);
    ASSERT_TRUE(m_app->GetHostConfig());
    EXPECT_TRUE(m_app->GetHostConfig()->IsDhcpEnabled());
    EXPECT_TRUE(m_app->GetHostConfig()->GetAddresses().IsEmpty());
    EXPECT_TRUE(m_app->GetHostConfig()->GetDnsServers().IsEmpty());
    EXPECT_TRUE(m_app->m_autoHost);
    EXPECT_FALSE(m_app->m_manualHost);

    // Switching to the 1078 radio makes Next return 0, the frame's default next page, and swaps
    // the automatic and manual flags.
    Click(page, 1078);
    EXPECT_EQ(page.OnWizardNext(), 0);
    EXPECT_FALSE(m_app->m_autoHost);
    EXPECT_TRUE(m_app->m_manualHost);
}

TEST_F(HostPagesTest, ADisabledDhcpServerForbidsAutomatic)
{
    FakeDevice router;
    router.adapter = StaticAdapter();
    // A DHCP_STATUS of "0" disables the automatic choice and 1159, leaving manual preselected.
    router.info["DHCP_STATUS"] = "0";
    Activate(router);
    CPageHostConfigTask page(*m_app);
    Open(page, kPageHostTask);
    EXPECT_FALSE(page.GetDlgItem(1077)->isEnabled());
    EXPECT_FALSE(page.GetDlgItem(1159)->isEnabled());
    EXPECT_TRUE(qobject_cast<QRadioButton *>(page.GetDlgItem(1078))->isChecked());
    EXPECT_EQ(page.OnWizardNext(), 0);
    EXPECT_TRUE(m_app->m_manualHost);
}

// ---- The manual page ----

TEST_F(HostPagesTest, RemarksComeInTheirOrder)
{
    ActivateWith(StaticAdapter()); // 192.0.2.1/24, gateway and DNS 192.0.2.2
    struct Case
    {
        bool manual, dhcp;
        const char *gateway, *pcMask;
        UINT remark;
    } cases[] = {
        {false, false, "192.0.2.9", "255.255.0.0", 13020}, {true, true, "192.0.2.9", "255.255.0.0", 13023},
        {true, false, "192.0.2.9", "255.255.0.0", 13021},  {true, false, "192.0.2.2", "255.255.0.0", 13024},
        {true, false, "192.0.2.2", "255.255.255.0", 0},    {false, true, "192.0.2.9", "255.255.0.0", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remark);
        KnowLan(c.dhcp);
        CPageHostConfig page(*m_app);
        Open(page, kPageHostConfig);
        // 1061 selects manual entry and 1060 automatic; the address field 1101 is enabled only for
        // manual.
        Click(page, c.manual ? 1061 : 1060);
        Set(page, 1103, c.gateway);
        Set(page, 1102, c.pcMask);
        // The remark is recomputed here after the controls were written directly.
        page.UpdateRemark();
        EXPECT_EQ(Shown(page, 1157), c.remark != 0);
        EXPECT_EQ(Shown(page, 1158), c.remark != 0);
        if (c.remark) {
            EXPECT_EQ(Label(page, 1157), Str(c.remark));
        }
        EXPECT_EQ(page.GetDlgItem(1101)->isEnabled(), c.manual);
        m_frame.reset();
    }
}

TEST_F(HostPagesTest, AnAdapterTheWizardCannotSetIsLeftToTheUser)
{
    // Each adapter exceeds what the page can edit: two addresses, two gateways, or three DNS
    // servers counting StaticAdapter's own.
    CAdapterInfo twoAddresses = StaticAdapter();
    twoAddresses.AddAddress(CIpAddress("198.51.100.7/24"));
    CAdapterInfo twoGateways = StaticAdapter();
    twoGateways.AddGateway(CIpAddress("192.0.2.3"));
    CAdapterInfo threeDns = StaticAdapter();
    threeDns.AddDnsServer(CIpAddress("192.0.2.3"));
    threeDns.AddDnsServer(CIpAddress("192.0.2.4"));
    for (const CAdapterInfo &adapter : {twoAddresses, twoGateways, threeDns}) {
        // A fresh app each round keeps one adapter's activation and host configuration from
        // leaking into the next.
        m_app = std::make_unique<CWizApp>(m_root.filePath("setupwiz").toStdString());
        ActivateWith(adapter);
        KnowLan(true);
        m_app->SetHostConfig(StaticAdapter());
        CPageHostConfig page(*m_app);
        Open(page, kPageHostConfig);
        EXPECT_TRUE(Shown(page, 1160));
        EXPECT_EQ(Label(page, 1160), Str(13022));
        EXPECT_TRUE(Shown(page, 1159));
        for (int id : {1101, 1102, 1103, 1099, 1104, 1060, 1061, 1165})
            EXPECT_FALSE(Shown(page, id)) << id;
        EXPECT_FALSE(Shown(page, 1157));
        // Next drops the host configuration set above and asks nothing, leaving the PC settings to
        // the user.
        EXPECT_EQ(page.OnWizardNext(), 0);
        EXPECT_EQ(m_app->GetHostConfig(), nullptr);
        EXPECT_TRUE(m_boxes->shown.empty());
        m_frame.reset();
    }
}

TEST_F(HostPagesTest, AnAutomaticPrivateAddressIsNotOffered)
{
    CAdapterInfo adapter(2, "eth0", "Ethernet", CMacAddress());
    // An address in 169.254/16 is treated as automatic, so neither the address nor the mask is
    // prefilled.
    adapter.AddAddress(CIpAddress("169.254.7.9/16"));
    ActivateWith(adapter);
    CPageHostConfig page(*m_app);
    Open(page, kPageHostConfig);
    EXPECT_EQ(Get(page, 1101), "");
    EXPECT_EQ(Get(page, 1102), "");

    // Only 169.254/16 is automatic: 169.1.2.3 is an address like any other.
    CAdapterInfo other(2, "eth0", "Ethernet", CMacAddress());
    other.AddAddress(CIpAddress("169.1.2.3/32"));
    m_frame.reset();
    m_app = std::make_unique<CWizApp>(m_root.filePath("setupwiz").toStdString());
    ActivateWith(other);
    CPageHostConfig second(*m_app);
    Open(second, kPageHostConfig);
    EXPECT_EQ(Get(second, 1101), "169.1.2.3");
    EXPECT_EQ(Get(second, 1102), "255.255.0.0"); // a host mask becomes the class mask
}

TEST_F(HostPagesTest, ATypedAddressGetsItsClassMask)
{
    CAdapterInfo adapter(2, "eth0", "Ethernet", CMacAddress());
    // With DHCP on, the adapter has no address to prefill, so the mask starts empty.
    adapter.SetDhcpEnabled(true);
    ActivateWith(adapter);
    CPageHostConfig page(*m_app);
    Open(page, kPageHostConfig);
    Click(page, 1061);
    EXPECT_EQ(Get(page, 1102), "");
    Set(page, 1101, "10.0.0.5");
    emit Ip(page, 1101)->notification(1101, CIPAddrCtl::IPN_KILLFOCUS);
    emit Ip(page, 1102)->notification(1102, CIPAddrCtl::IPN_SETFOCUS);
    EXPECT_EQ(Get(page, 1102), "255.0.0.0");
}

TEST_F(HostPagesTest, ManualSettingsAreCheckedOneMessageAtATime)
{
    ActivateWith(StaticAdapter());
    KnowLan(false);
    struct Case
    {
        const char *address, *mask, *gateway, *dns;
        UINT message;
    } cases[] = {
        {"", "255.255.255.0", "192.0.2.2", "", 11006},
        {"192.0.2.5", "255.255.255.0", "", "", 11007},
        {"192.0.2.5", "255.0.255.0", "192.0.2.2", "", 11009},
        {"192.0.2.128", "255.255.255.128", "192.0.2.2", "", 11012},
        {"192.0.2.2", "255.255.255.0", "192.0.2.2", "", 9005}, // the router's address
        {"192.0.2.5", "255.255.255.0", "192.0.2.5", "", 9005}, // its own gateway
        {"192.0.2.5", "255.255.255.0", "192.0.2.2", "192.0.2.5", 9005},
        {"192.0.2.66", "255.255.255.0", "192.0.2.2", "", 9001}, // answered by another host
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        m_boxes->shown.clear();
        // Clearing first proves that a refused Next leaves no host configuration behind.
        m_app->ClearHostConfig();
        CPageHostConfig page(*m_app);
        page.isAddressInUse = [](const CIpAddress &a) { return a.GetAddressString() == "192.0.2.66"; };
        Open(page, kPageHostConfig);
        Click(page, 1061);
        Set(page, 1101, c.address);
        Set(page, 1102, c.mask);
        Set(page, 1103, c.gateway);
        Set(page, 1099, c.dns);
        EXPECT_EQ(page.OnWizardNext(), -1);
        EXPECT_EQ(Messages(), std::vector<UINT>{c.message});
        EXPECT_EQ(m_app->GetHostConfig(), nullptr);
        m_frame.reset();
    }
}

TEST_F(HostPagesTest, AcceptedManualSettingsBecomeTheHostConfiguration)
{
    ActivateWith(StaticAdapter());
    KnowLan(true);
    CPageHostConfig page(*m_app);
    std::vector<std::string> asked;
    page.isAddressInUse = [&asked](const CIpAddress &a) {
        asked.push_back(a.GetAddressString());
        return false;
    };
    Open(page, kPageHostConfig);
    Click(page, 1061);
    Set(page, 1100, "192.0.2.254");
    Set(page, 1101, "192.0.2.5");
    Set(page, 1102, "255.255.255.0");
    Set(page, 1103, "192.0.2.254");
    Set(page, 1099, ""); // the manual page allows no DNS server
    Set(page, 1104, "198.51.100.53");
    Click(page, 1156); // DHCP server off
    EXPECT_EQ(page.OnWizardNext(), 0);
    EXPECT_TRUE(m_boxes->shown.empty());
    // The in-use probe runs on the PC address first and then on the new router address.
    EXPECT_EQ(asked, (std::vector<std::string>{"192.0.2.5", "192.0.2.254"}));
    EXPECT_EQ(m_app->GetWantedDeviceAddress().Format(true), "192.0.2.254/24");
    EXPECT_FALSE(m_app->GetWantedDhcpServer());
    const CAdapterInfo *wanted = m_app->GetHostConfig();
    ASSERT_TRUE(wanted);
    EXPECT_FALSE(wanted->IsDhcpEnabled());
    EXPECT_EQ(wanted->GetAddresses().Format(";", true), "192.0.2.5/24");
    EXPECT_EQ(wanted->GetGateways().ToString(), "192.0.2.254");
    // With 1099 empty, the only DNS server stored is the one from 1104.
    EXPECT_EQ(wanted->GetDnsServers().ToString(), "198.51.100.53");
}

// ---- The prescribed-address page ----

TEST_F(HostPagesTest, PrescribedAddressNeedsADnsServer)
{
    FakeDevice router;
    router.adapter = StaticAdapter();
    // An "addr:" HOST_SETUP prescribes the PC subnet: the page takes the mask from the /24 and
    // locks it.
    router.info["HOST_SETUP"] = "addr:192.0.2.7/24";
    Activate(router);
    CPageHostConfigAddr page(*m_app);
    Open(page, kPageHostAddress);
    // OnSetActive is what fills the controls from HOST_SETUP, so it is called after Open.
    page.OnSetActive();
    // Without a profile the router's address is not offered, its mask is.
    EXPECT_EQ(Get(page, 1200), "");
    EXPECT_EQ(Get(page, 1201), "255.255.255.0");
    EXPECT_FALSE(page.GetDlgItem(1201)->isEnabled());
    Set(page, 1200, "192.0.2.7");
    Set(page, 1202, "192.0.2.2");
    // Without a DNS server in 1203, Next refuses with 11015 and the page stays unconfirmed.
    EXPECT_EQ(page.OnWizardNext(), -1);
    EXPECT_EQ(Messages(), std::vector<UINT>{11015});
    EXPECT_FALSE(page.IsConfirmed());

    m_boxes->shown.clear();
    Set(page, 1203, "198.51.100.53");
    EXPECT_EQ(page.OnWizardNext(), 0);
    EXPECT_TRUE(m_boxes->shown.empty());
    EXPECT_TRUE(page.IsConfirmed());
    const CAdapterInfo *wanted = m_app->GetHostConfig();
    ASSERT_TRUE(wanted);
    EXPECT_EQ(wanted->GetAddresses().Format(";", true), "192.0.2.7/24");
    EXPECT_EQ(wanted->GetGateways().ToString(), "192.0.2.2");
    EXPECT_EQ(wanted->GetDnsServers().ToString(), "198.51.100.53");
    // The accepted values are also recorded in the app's entered host setup text, which includes
    // the DNS server typed.
    EXPECT_NE(m_app->GetEnteredHostSetup().find("198.51.100.53"), std::string::npos);
}

TEST_F(HostPagesTest, PrescribedGatewayAndDnsServersWin)
{
    FakeDevice router;
    router.adapter = StaticAdapter();
    router.info["HOST_SETUP"] = "addr:0.0.0.0/24 gateway:192.0.2.2 dns:192.0.2.2;198.51.100.53";
    Activate(router);
    CPageHostConfigAddr page(*m_app);
    Open(page, kPageHostAddress);
    page.OnSetActive();
    EXPECT_EQ(Get(page, 1202), "192.0.2.2");
    EXPECT_EQ(Get(page, 1203), "192.0.2.2");
    // With prescribed DNS servers, 1172 stays hidden.
    EXPECT_FALSE(Shown(page, 1172));
    Set(page, 1200, "192.0.2.7");
    EXPECT_EQ(page.OnWizardNext(), 0);
    ASSERT_TRUE(m_app->GetHostConfig());
    // Although the page shows only the first DNS server, the stored configuration keeps the full
    // prescribed list.
    EXPECT_EQ(m_app->GetHostConfig()->GetDnsServers().ToString(), "192.0.2.2; 198.51.100.53");
}

} // namespace
