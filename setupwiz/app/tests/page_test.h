#pragma once
// What the page and dialog tests share: a finder the test drives, and a
// fixture with a temporary root, the English UI, recorded message boxes
// and the application.
#include <memory>
#include <set>
#include <string>

#include "setupwiz/app/wizapp.h"
#include "setupwiz/device/devicefinder.h"
#include "setupwiz/util/tests/message_boxes.h"
#include "tests/support/temp_root.h"

namespace wizapp_test {

using namespace setupwiz;

// A finder that searches nothing: it records its listeners and searches,
// and Found tells every listener as a finder thread would.
class StubFinder : public CDeviceFinder
{
public:
    void AddListener(CDeviceListener *listener) override { listeners.insert(listener); }
    void RemoveListener(CDeviceListener *listener) override { listeners.erase(listener); }
    void AddLogger(CLogger *) override {}
    void RemoveLogger(CLogger *) override {}
    void StartSearch(const std::string &) override { ++starts; }
    void StartSearch() override
    {
        ++starts;
        searching = true;
    }
    void StopSearch() override { searching = false; }
    std::string GetStatusText() override { return std::string(); }
    std::optional<CAdapterInfo> GetAdapter() const override { return std::nullopt; }
    void Found(const CDevice &device)
    {
        std::unique_ptr<CDevice> copy = device.Clone();
        for (CDeviceListener *listener : std::set<CDeviceListener *>(listeners))
            listener->OnDeviceFound(copy.get());
    }

    std::set<CDeviceListener *> listeners;
    bool searching = false;
    int starts = 0;
};

class PageTest : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override
    {
        kestrel_test::TempRootTest::SetUp();
        SetCurrentLanguage(LANGID_ENGLISH);
        SetMessageBoxService(m_boxes);
        m_app = std::make_unique<CWizApp>(Path("setupwiz"));
    }
    void TearDown() override
    {
        m_app.reset();
        SetMessageBoxService(nullptr);
        SetCurrentLanguage(0);
    }
    std::string Path(const std::string &name) const
    {
        return m_root.filePath(QString::fromStdString(name)).toStdString();
    }

    std::shared_ptr<setupwiz_test::RecordingMessageBoxes> m_boxes =
        std::make_shared<setupwiz_test::RecordingMessageBoxes>();
    std::unique_ptr<CWizApp> m_app;
};

} // namespace wizapp_test
