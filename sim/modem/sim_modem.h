#pragma once
// A simulated Kestrel USB modem behind the USB layer, as tests see it: the
// modem's descriptors, configuration and endpoints, answering as a modem that
// runs only its boot program (standard requests; vendor requests stall unless
// a test answers them). Tests feed receive data, move the frame counter, and
// inject faults: stall, time-out (a transfer that never ends until cancelled),
// a bus error, and removal in the middle of transfers.
#include "platform/usb/usb.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// Endpoints of the modem.
constexpr UCHAR kEpNotify = 0x81;   // interface 0: interrupt IN
constexpr UCHAR kEpSendA = 0x06;    // interface 1: bulk OUT
constexpr UCHAR kEpSendB = 0x07;    // interface 1: bulk OUT
constexpr UCHAR kEpRxBulk = 0x87;   // interface 1, setting 1: bulk IN
constexpr UCHAR kEpRxIso = 0x88;    // interface 1, settings 2 and 3: isochronous IN
constexpr UCHAR kEpFwOut = 0x02;    // interface 2: firmware bulk OUT
constexpr UCHAR kEpFwIn = 0x82;     // interface 2: firmware bulk IN
constexpr USHORT kVendorId = 0x06B9;
constexpr USHORT kProductId = 0x4061;

class SimModem : public usb::Device
{
public:
    struct Options {
        USHORT bcdDevice = 0x0200;
        std::string serial = "0030A1B2C3D4";
        std::string instance; // empty: the serial number
    };
    SimModem();
    explicit SimModem(Options options);

    // The modem's configuration descriptor (value 1), whole.
    static std::vector<UCHAR> configurationDescriptor();
    static USB_DEVICE_DESCRIPTOR deviceDescriptorFor(USHORT bcdDevice);

    // usb::Device
    std::string instanceId() const override;
    USB_DEVICE_DESCRIPTOR deviceDescriptor() const override;
    void submit(usb::Transfer *t) override;
    void cancel(usb::Transfer *t) override;
    USBD_STATUS setConfiguration(UCHAR value) override;
    USBD_STATUS setInterface(UCHAR interfaceNumber, UCHAR alternateSetting) override;
    USBD_STATUS resetPipe(UCHAR endpoint) override;
    USBD_STATUS cyclePort() override;
    ULONG currentFrame() override;

    // Data for the oldest pending IN transfer of a bulk or interrupt endpoint;
    // false when none is pending.
    bool feed(UCHAR endpoint, const std::vector<UCHAR> &data);
    // Ends the oldest pending isochronous transfer of the endpoint with these
    // packet lengths (missing ones are 0); a negative length is a packet error.
    bool feedIso(UCHAR endpoint, const std::vector<int> &packetLengths);
    void setFrame(ULONG frame);

    enum class Fault {
        None,
        Stall, // transfers on the endpoint stall until its halt is cleared
        Hang,  // transfers on the endpoint never end until cancelled (ep 0: control)
        Error, // the pending and the next transfer end with a bus error
    };
    void injectFault(UCHAR endpoint, Fault fault);

    // A vendor or class request handler; without one these requests stall.
    using ControlHandler = std::function<USBD_STATUS(const usb::Setup &, UCHAR *data, ULONG *actual)>;
    void setControlHandler(ControlHandler handler);

    // Pulled from the bus: everything pending, and everything later, fails.
    void unplug();
    // A bus that does not give cancelled transfers back (they stay pending).
    void setCancelIgnored(bool ignored);

    // What the modem saw.
    UCHAR configuration() const;
    UCHAR alternateSetting(UCHAR interfaceNumber) const;
    int haltClears(UCHAR endpoint) const;
    int pending(UCHAR endpoint) const;
    int cancels() const;
    std::vector<usb::Setup> controlLog() const;
    std::vector<UCHAR> written(UCHAR endpoint) const;
    int portCycles() const;

private:
    using Done = std::vector<usb::Transfer *>;
    void control(usb::Transfer *t, Done &done);
    void finishLater(usb::Transfer *t, USBD_STATUS status, Done &done);
    static void complete(Done &done);
    bool endpointExists(UCHAR endpoint) const;

    Options m_options;
    mutable std::mutex m_lock;
    bool m_gone = false;
    UCHAR m_configuration = 0;
    std::map<UCHAR, UCHAR> m_alternates;
    std::map<UCHAR, Fault> m_faults;
    std::map<UCHAR, bool> m_halted;
    std::map<UCHAR, int> m_haltClears;
    std::map<UCHAR, std::deque<usb::Transfer *>> m_pending; // by endpoint (0: control)
    std::map<UCHAR, std::vector<UCHAR>> m_written;
    std::vector<usb::Setup> m_controlLog;
    ControlHandler m_handler;
    ULONG m_frame = 1000;
    int m_cancels = 0;
    bool m_ignoreCancel = false;
    int m_cycles = 0;
};

// A back-end that holds simulated modems; tests plug and unplug them.
class SimBackend : public usb::Backend
{
public:
    bool start(Listener *listener, std::string *error) override;
    void stop() override;
    bool hotplug() const override { return true; }

    void plug(std::shared_ptr<SimModem> modem);
    void unplug(SimModem *modem);

private:
    std::mutex m_lock;
    Listener *m_listener = nullptr;
    std::vector<std::shared_ptr<SimModem>> m_modems;
};

} // namespace sim
