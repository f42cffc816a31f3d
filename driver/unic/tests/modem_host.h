#pragma once
// corvudsl hosted in-process over simulated modems, for the tests that go
// through files, device-control codes and the bus.
#include "driver/udsl/tests/driver_fixture.h"
#include "driver/unic/unic.h"
#include "driver/usbcore/corvwh.h"
#include "platform/kernel/host.h"
#include "platform/registry/registry.h"
#include "sim/modem/sim_modem.h"
#include "tests/support/temp_root.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>


namespace unic_test {

// Spins until pred() holds; the bound only guards against a hang.
template <typename Pred>
bool eventually(Pred pred)
{
    for (int i = 0; i < 25000; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(400));
    }
    return pred();
}

// A little-endian 32-bit word of a record.
inline ULONG word(const std::vector<UCHAR> &b, size_t at)
{
    ULONG v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

class ModemHost : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override
    {
        TVEXWH_SetSystemVersion(3);
        HKEY k;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Corvane\\KestrelUSB\\PhoneBook", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        DWORD interval = 3600000; // only the first poll, while the start waits for it
        RegSetValueEx(k, "StatusPollInterval", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&interval), 4);
        RegCloseKey(k);
        kernel::startup(); // the machine's clock: a busy machine cannot run a bound out early
        NTSTATUS s;
        m_driver = kernel::loadDriver(DriverEntry, "corvudsl", &s);
        ASSERT_NE(m_driver, nullptr) << std::hex << s;
        m_bus = std::make_unique<usb::Bus>(m_driver);
        ASSERT_TRUE(m_bus->start(&m_backend, nullptr));
    }

    void TearDown() override
    {
        driver_test::stopAndUnload(m_bus, m_driver);
        kernel::shutdown();
    }

    std::shared_ptr<sim::SimModem> plug(const std::string &serial = "0030A1B2C3D4")
    {
        sim::SimModem::Options o;
        o.serial = serial;
        auto m = std::make_shared<sim::SimModem>(o);
        m_backend.plug(m);
        m_bus->waitIdle();
        EXPECT_EQ(m_bus->lastStartStatus(), STATUS_SUCCESS) << serial;
        return m;
    }

    static PDEVICE_OBJECT fdo(int dosNumber)
    {
        return kernel::lookupDevice("\\DosDevices\\CORVUDSL" + std::to_string(dosNumber));
    }
    static TVEXUDSL_DeviceState *state(PDEVICE_OBJECT d) { return TVEXUDSL_State(d); }

    sim::SimBackend m_backend;
    PDRIVER_OBJECT m_driver = nullptr;
    std::unique_ptr<usb::Bus> m_bus;
};

} // namespace unic_test
