// The setup wizard's view of the LAN: the PC's adapter as the wizard reads
// it, the wizard's own device finder listing the router, and the router's
// information read over the wizard's MDAP engine.
#include <memory>
#include <mutex>
#include <vector>

#include "demo/demo.h"
#include "setupwiz/device/devicefinder.h"
#include "setupwiz/device/deviceexception.h"
#include "setupwiz/hostnet/hostnetconfig.h"

namespace demo {

namespace {

// Turns the wizard's std::string values into QString for the demo's messages.
QString q(const std::string &text) { return QString::fromStdString(text); }

// Keeps a copy of the first router the finder reports.
class FirstRouter : public setupwiz::CDeviceListener
{
public:
    // Only the first report is kept, and later ones are ignored. The lock is there because Found
    // and Take run on the demo's thread while the finder reports devices.
    void OnDeviceFound(setupwiz::CDevice *device) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_device)
            m_device = device->Clone();
    }
    void OnDeviceDied(setupwiz::CDevice *) override {}
    void OnSearchFinished() override {}
    // Moves the device out, so Found returns false afterwards and a second Take returns null.
    std::unique_ptr<setupwiz::CDevice> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::move(m_device);
    }
    bool Found()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_device != nullptr;
    }

private:
    std::mutex m_lock;
    std::unique_ptr<setupwiz::CDevice> m_device;
};

} // namespace

// Runs three steps in order: adapters, finder, then login. The first failure returns through fail,
// and true comes only after the router's information has been read.
bool wizardFindsRouter(const Settings &settings)
{
    step(QStringLiteral("Setup wizard: the PC's network adapters as the wizard reads them"));
    setupwiz::CHostNetConfig config;
    setupwiz::CAdapterList adapters = config.GetHostInfo();
    if (adapters.IsEmpty())
        return fail(QStringLiteral("the wizard found no network adapter with an address"));
    for (const setupwiz::CAdapterInfo &adapter : adapters.GetAdapters()) {
        // The adapter whose name matches settings.routerInterface is skipped, so only the PC's own
        // adapters are listed.
        if (q(adapter.GetName()) == settings.routerInterface)
            continue; // the simulated router's own end of the wire
        // The gateway part is added only when the adapter has gateways; otherwise the line ends
        // after the DHCP state.
        detail(QStringLiteral("%1 (%2): %3, DHCP %4%5")
                   .arg(q(adapter.GetName()), q(adapter.GetHardwareAddress().Format()),
                        q(adapter.GetAddresses().Format("; ", true)),
                        adapter.IsDhcpEnabled() ? QStringLiteral("on") : QStringLiteral("off"),
                        adapter.GetGateways().IsEmpty()
                            ? QString()
                            : QStringLiteral(", gateway ") + q(adapter.GetGateways().ToString())));
    }

    step(QStringLiteral("Setup wizard: its device finder searches every adapter"));
    setupwiz::CMIDeviceFinderImpl finder;
    FirstRouter listener;
    finder.AddListener(&listener);
    finder.SetSearchInterval(1);
    // The adapter count is used only in the failure message.
    const int count = finder.RefreshAdapters();
    finder.StartSearch();
    // Polls listener.Found with a bound of 15000 and stops at the first router reported.
    const bool found = waitUntil([&] { return listener.Found(); }, 15000);
    finder.StopSearch();
    // The listener is removed before the function returns. listener is declared after finder and
    // is destroyed first, so the finder must no longer hold a pointer to it by then.
    finder.RemoveListener(&listener);
    std::unique_ptr<setupwiz::CDevice> device = listener.Take();
    if (!found || !device)
        return fail(QStringLiteral("the wizard's finder found no router on %1 adapters").arg(count));
    detail(QStringLiteral("found %1 (%2), template version %3")
               .arg(q(device->GetName()), q(device->GetId()), q(device->GetTpVersion())));

    step(QStringLiteral("Setup wizard: logging in and reading the router's information"));
    // Login and the getters report failure by throwing CDeviceException, and its description
    // becomes the failure text.
    try {
        device->Login(settings.user.toStdString(), settings.password.toStdString());
        detail(QStringLiteral("product %1, build %2, main address %3")
                   .arg(q(device->GetProductName()), q(device->GetBuild()), q(device->GetMainIpAddress())));
    } catch (const setupwiz::CDeviceException &e) {
        return fail(QStringLiteral("the router did not answer the wizard: ") + q(e.GetDescription()));
    }
    device.reset();
    finder.RemoveAllFinders();
    return true;
}

} // namespace demo
