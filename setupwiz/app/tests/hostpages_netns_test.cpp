// The in-use check of the manual PC page against a real peer on a wire:
// an address that answers ARP is refused, a free one is accepted.
#include <gtest/gtest.h>

#include "setupwiz/app/hostpages.h"
#include "setupwiz/app/ipaddrctl.h"
#include "setupwiz/app/tests/fake_device.h"
#include "setupwiz/app/tests/frame_page_test.h"

using namespace setupwiz;

namespace {

class HostPagesOnWire : public wizapp_test::FramePageTest
{
};

TEST_F(HostPagesOnWire, AnAddressAnsweredByAnotherHostIsRefused)
{
    EXPECT_TRUE(IsAddressInUse(CIpAddress("198.51.100.1")));
    EXPECT_FALSE(IsAddressInUse(CIpAddress("198.51.100.77")));

    wizapp_test::FakeDevice router;
    CAdapterInfo adapter(2, "kha", "veth", CMacAddress());
    adapter.AddAddress(CIpAddress("198.51.100.10/24"));
    adapter.AddGateway(CIpAddress("198.51.100.2"));
    router.adapter = adapter;
    Activate(router);
    for (const char *address : {"198.51.100.1", "198.51.100.77"}) {
        SCOPED_TRACE(address);
        m_boxes->shown.clear();
        CPageHostConfig page(*m_app);
        Open(page, kPageHostConfig);
        qobject_cast<CIPAddrCtl *>(page.GetDlgItem(1101))->SetText(address);
        const bool taken = std::string(address) == "198.51.100.1";
        EXPECT_EQ(page.OnWizardNext(), taken ? -1 : 0);
        if (taken) {
            ASSERT_EQ(m_boxes->shown.size(), 1u);
            EXPECT_EQ(m_boxes->shown[0].helpId, 9001u);
        } else {
            EXPECT_TRUE(m_boxes->shown.empty());
        }
        m_frame.reset();
    }
}

} // namespace
