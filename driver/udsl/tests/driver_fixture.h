#pragma once
// The driver hosted in-process on simulated modems with the test clock: the
// fixture that the driver's tests share, and small registry helpers.
#include "driver/udsl/udsl.h"
#include "driver/usbcore/corvwh.h"
#include "platform/kernel/host.h"
#include "platform/registry/registry.h"
#include "sim/modem/sim_modem.h"
#include "tests/support/temp_root.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace driver_test {

inline constexpr char kClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
inline constexpr char kNetClass[] = "{4D36E972-E325-11CE-BFC1-08002BE10318}";
inline constexpr char kPhoneBook[] = "Software\\Corvane\\KestrelUSB\\PhoneBook";

// Spins until pred() holds; the bound only guards against a hang.
template <typename Pred>
inline bool eventually(Pred pred)
{
    for (int i = 0; i < 20000; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return pred();
}

inline void setDword(const std::string &path, const char *name, DWORD value)
{
    HKEY k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), 4);
    RegCloseKey(k);
}

inline void setValue(const std::string &path, const char *name, DWORD type, const std::vector<BYTE> &data)
{
    HKEY k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(k, name, 0, type, data.data(), DWORD(data.size()));
    RegCloseKey(k);
}

inline bool getDword(const std::string &path, const char *name, DWORD *value)
{
    HKEY k;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 4;
    LONG e = RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
    RegCloseKey(k);
    return e == ERROR_SUCCESS && type == REG_DWORD;
}

// Fixes the driver key of the modem with this serial number before it is plugged.
inline std::string presetDriverKey(const std::string &serial, int number)
{
    char driver[80];
    std::snprintf(driver, sizeof(driver), "%s\\%04d", kNetClass, number);
    setValue(std::string("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_06B9&PID_4061\\") + serial, "Driver",
             REG_SZ, std::vector<BYTE>(driver, driver + std::strlen(driver) + 1));
    return std::string(kClassKey) + driver;
}

// Stops the bus, unloads the driver and fails the test for every pool tag
// the driver left behind: the end of every in-process driver test.
inline void stopAndUnload(std::unique_ptr<usb::Bus> &bus, PDRIVER_OBJECT driver)
{
    if (bus) {
        bus->stop();
        bus.reset();
    }
    kernel::unloadDriver(driver);
    kernel::drainQueues();
    for (const kernel::PoolTagCount &c : kernel::outstandingPool())
        ADD_FAILURE() << "pool tag " << kernel::tagText(c.tag) << " keeps " << c.blocks << " blocks";
}

class CorvudslTest : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override
    {
        TVEXWH_SetSystemVersion(3);
        // The first poll comes while the start waits for it; later ones only
        // where a test asks for them.
        setDword(kPhoneBook, "StatusPollInterval", 3600000);
        kernel::startup(std::make_unique<kernel::ManualClock>());
        m_violations = kernel::violationCount();
        NTSTATUS s;
        m_driver = kernel::loadDriver(DriverEntry, "corvudsl", &s);
        ASSERT_NE(m_driver, nullptr) << std::hex << s;
        m_bus = std::make_unique<usb::Bus>(m_driver);
        ASSERT_TRUE(m_bus->start(&m_backend, nullptr));
    }

    void TearDown() override
    {
        stopAndUnload(m_bus, m_driver);
        EXPECT_EQ(kernel::violationCount(), m_violations);
        kernel::shutdown();
        TVEXWH_SetSystemVersion(3);
    }

    // The start waits for the first poll: the test clock runs meanwhile.
    std::shared_ptr<sim::SimModem> plug(const std::string &serial = "0030A1B2C3D4")
    {
        sim::SimModem::Options o;
        o.serial = serial;
        return plug(o);
    }
    std::shared_ptr<sim::SimModem> plug(const sim::SimModem::Options &o)
    {
        auto m = std::make_shared<sim::SimModem>(o);
        whileClockRuns([&] {
            m_backend.plug(m);
            m_bus->waitIdle();
            return STATUS_SUCCESS;
        });
        return m;
    }

    void unplug(const std::shared_ptr<sim::SimModem> &m)
    {
        m_backend.unplug(m.get());
        m_bus->waitIdle();
    }

    static PDEVICE_OBJECT fdo(int dosNumber)
    {
        return kernel::lookupDevice("\\DosDevices\\CORVUDSL" + std::to_string(dosNumber));
    }

    static TVEXUDSL_DeviceState *state(PDEVICE_OBJECT d)
    {
        return static_cast<TVEXUDSL_DeviceState *>(TVEXUSB_Ext(d)->ModemState);
    }

    static std::string driverKey(PDEVICE_OBJECT d) { return kernel::driverKeyPath(TVEXUSB_Ext(d)->Pdo); }

    // Reloads the driver as the older system family sees it.
    void reloadAsOlderSystem()
    {
    m_bus->stop();
    m_bus.reset();
    kernel::unloadDriver(m_driver);
    TVEXWH_SetSystemVersion(1);
    m_driver = kernel::loadDriver(DriverEntry, "corvudsl");
    ASSERT_NE(m_driver, nullptr);
    m_bus = std::make_unique<usb::Bus>(m_driver);
    ASSERT_TRUE(m_bus->start(&m_backend, nullptr));
    }

    // Runs a synchronous driver call on a thread while the test clock moves.
    template <typename F>
    NTSTATUS whileClockRuns(F call, ULONGLONG *elapsedMs = nullptr)
    {
        return whileClockRunsOnceReady([] { return true; }, call, elapsedMs);
    }

    // The clock starts to run only once ready() holds, so a time-out cannot
    // fire before the request has reached the point the test is about.
    template <typename R, typename F>
    NTSTATUS whileClockRunsOnceReady(R ready, F call, ULONGLONG *elapsedMs = nullptr)
    {
        std::atomic<bool> done{false};
        NTSTATUS result = STATUS_PENDING;
        ULONGLONG start = KeQueryTimeMs();
        std::thread t([&] {
            result = call();
            done = true;
        });
        while (!done && !ready())
            std::this_thread::yield();
        // Work items may be what waits on the clock: the clock does not wait for them.
        // Each step leaves the driver's threads a moment to reach their next
        // wait, so a bound of the test clock is not overtaken by the test.
        while (!done) {
            kernel::advanceClockMs(5, false);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        t.join();
        if (elapsedMs)
            *elapsedMs = KeQueryTimeMs() - start;
        return result;
    }

    sim::SimBackend m_backend;
    PDRIVER_OBJECT m_driver = nullptr;
    std::unique_ptr<usb::Bus> m_bus;
    int m_violations = 0;
};

} // namespace driver_test
