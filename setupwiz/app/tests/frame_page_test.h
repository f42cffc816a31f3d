#pragma once
// A page test with an active router and a wizard frame to show pages in.
#include <memory>

#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/tests/page_test.h"

namespace wizapp_test {

class FramePageTest : public PageTest
{
protected:
    static constexpr UINT kFrameTemplate = 9520;

    void SetUp() override
    {
        PageTest::SetUp();
        RegisterWizardFrameTemplate(kFrameTemplate);
    }
    void TearDown() override
    {
        m_frame.reset();
        PageTest::TearDown();
    }

    // The router (with the PC adapter it answered through) becomes active.
    void Activate(const CDevice &device)
    {
        m_app->GetDeviceHandler().OnDeviceFound(device);
        auto proxy = m_app->GetDeviceHandler().FindDevice(device.GetId());
        ASSERT_TRUE(proxy && proxy->WaitIdle(10000));
        m_app->SetActiveDevice(proxy);
    }
    // The page, then the pages given to go on to, in a built frame.
    void Open(CWizardPage &page, int id, std::initializer_list<std::pair<CWizardPage *, int>> after = {})
    {
        m_frame = std::make_unique<CWizardDlg>(kFrameTemplate, nullptr);
        m_frame->AddPage(&page, id);
        for (const auto &next : after)
            m_frame->AddPage(next.first, next.second);
        m_frame->SetPlaceholder(1010);
        ASSERT_TRUE(m_frame->Create(kFrameTemplate, nullptr));
    }

    std::unique_ptr<CWizardDlg> m_frame;
};

} // namespace wizapp_test
