#pragma once
// A simulated Kestrel USB modem behind the USB layer, as tests see it: the
// modem's descriptors, configuration and endpoints, a boot program that takes
// the two firmware phases on interface 2, and then the modem firmware that
// answers the vendor requests, trains the line after the open command, reports
// scripted rates, drops the line on script and sends notifications on 0x81.
// Tests feed receive data, move the frame counter, and inject faults: stall,
// time-out (a transfer that never ends until cancelled), a bus error, and
// removal in the middle of transfers. A port cycle loses the firmware and
// re-enumerates the modem. Everything the modem saw is kept in a log.
#include "platform/usb/usb.h"

#include <deque>
#include <functional>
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
constexpr UCHAR kEpRxBulk = 0x87;   // interface 1, bulk settings: bulk IN
constexpr UCHAR kEpRxIso = 0x88;    // interface 1, isochronous settings: isochronous IN
constexpr UCHAR kEpFwOut = 0x02;    // interface 2: firmware bulk OUT
constexpr UCHAR kEpFwIn = 0x82;     // interface 2: firmware bulk IN
constexpr USHORT kVendorId = 0x06B9;
constexpr USHORT kProductId = 0x4061;

// The documented lengths of the two firmware phases.
constexpr ULONG kPhase1Length = 991;
constexpr ULONG kPhase2Length = 677641;

// A made-up image of the given length: the same seed gives the same bytes.
std::vector<UCHAR> seededImage(ULONG length, ULONG seed);
// The 32-bit sum of the bytes, which the boot program checks each phase by.
ULONG imageChecksum(const std::vector<UCHAR> &bytes);

class SimModem : public std::enable_shared_from_this<SimModem>
{
public:
    // One alternate setting (1, 2, ...) of the data interface 1.
    struct DataSetting {
        bool isochronous;
        USHORT maxPacket; // of the receive endpoint
    };
    // What the modem's firmware answers and does, in the order of a session.
    struct Script {
        // Line rates of command 11 in showtime, as four 16-bit words w0..w3
        // (the driver stores w1, w3, w0, w2).
        USHORT rates[4] = {640, 8000, 0, 0};
        int trainingPolls = 2;       // status polls that answer 0x04 (training) after command 4
        std::vector<int> dropsAfter; // status polls in showtime before each drop
        UCHAR dropStatus = 0x08;     // 0x08 or 0x10
        UCHAR lineQuality = 0x40;    // command 9 byte 5
        UCHAR marginDown = 12, marginUp = 9, attenDown = 30, attenUp = 18; // command 9 bytes 2, 8, 4, 10
        UCHAR counter14 = 3, counter15 = 1; // parameters 14 and 15
        UCHAR errors[2] = {0, 0};    // command 13 bytes 0 and 1
        UCHAR parameter19 = 0;
        std::string boardCode = "5QX40291LMNN03"; // register 247, sent with each pair swapped
        std::string revision = "0090D0123456";    // register 107
        bool hangVendor = false; // vendor requests never answer (until cancelled)
    };
    struct Options {
        USHORT bcdDevice = 0x0200;
        std::string serial = "0030A1B2C3D4";
        std::string instance; // empty: the serial number
        std::vector<DataSetting> dataSettings = {{false, 64}, {true, 256}, {true, 512}};
        // What the boot program expects of each phase (length and checksum).
        std::vector<UCHAR> phase1 = seededImage(kPhase1Length, 1);
        std::vector<UCHAR> phase2 = seededImage(kPhase2Length, 2);
        // Reply words sent after each phase; 0: 4 and 3 when the phase checks out.
        ULONG replyAfter[2] = {0, 0};
        int drainPackets = 0; // data waiting on 0x82 before the download; -1: without end
        USHORT firmwarePacket = 8; // maximum packet size of interface 2's endpoints
        Script script;
    };
    SimModem();
    explicit SimModem(Options options);

    // The modem's configuration descriptor (value 1), whole.
    std::vector<UCHAR> configurationDescriptor() const;
    static USB_DEVICE_DESCRIPTOR deviceDescriptorFor(USHORT bcdDevice);

    // The device as the bus sees it until the next port cycle or unplug.
    std::shared_ptr<usb::Device> attach();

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

    // A vendor or class request handler that answers before the modem's own.
    using ControlHandler = std::function<USBD_STATUS(const usb::Setup &, UCHAR *data, ULONG *actual)>;
    void setControlHandler(ControlHandler handler);

    // A notification (8-byte header, then payload) sent in 64-byte pieces on
    // 0x81; pieces wait until the driver reads them.
    void notify(UCHAR type, UCHAR subtype, const std::vector<UCHAR> &payload);
    // Raw pieces, for notifications the modem would never send.
    void notifyPieces(const std::vector<std::vector<UCHAR>> &pieces);

    // The debugger loads the firmware: the modem answers on 0x82 and runs.
    void loadExternally();
    // Bandwidth the bus reports (bits per ms); none until set.
    void setBandwidth(ULONG total, ULONG consumed);
    // Script changes while running (the next drop, rates, errors...).
    void setScript(const Script &script);

    // Pulled from the bus: everything pending, and everything later, fails.
    void unplug();
    // A bus that does not give cancelled transfers back (they stay pending).
    void setCancelIgnored(bool ignored);
    // Called (outside the modem's lock) when a port cycle re-enumerates it.
    void setReenumerate(std::function<void()> reenumerate);

    // What the modem saw.
    UCHAR configuration() const;
    UCHAR alternateSetting(UCHAR interfaceNumber) const;
    int haltClears(UCHAR endpoint) const;
    int pending(UCHAR endpoint) const;
    int cancels() const;
    std::vector<usb::Setup> controlLog() const;
    std::vector<UCHAR> written(UCHAR endpoint) const;
    std::vector<ULONG> transfers(UCHAR endpoint) const; // lengths of the OUT transfers
    int portCycles() const;
    bool firmwareRunning() const;
    std::vector<UCHAR> parameter(USHORT number) const; // last value set
    std::vector<std::string> log() const;
    USB_DEVICE_DESCRIPTOR deviceDescriptor() const;
    std::string instanceId() const;

private:
    class Port;
    using Done = std::vector<usb::Transfer *>;
    void submit(ULONG epoch, usb::Transfer *t);
    void cancel(usb::Transfer *t);
    USBD_STATUS setConfiguration(ULONG epoch, UCHAR value);
    USBD_STATUS setInterface(ULONG epoch, UCHAR interfaceNumber, UCHAR alternateSetting);
    USBD_STATUS resetPipe(ULONG epoch, UCHAR endpoint);
    USBD_STATUS cyclePort(ULONG epoch);
    ULONG currentFrame();
    bool bandwidth(ULONG epoch, ULONG *total, ULONG *consumed);

    void control(usb::Transfer *t, Done &done);
    bool vendor(const usb::Setup &s, std::vector<UCHAR> *reply);
    std::vector<UCHAR> command(USHORT number, USHORT length);
    void firmwareIn(usb::Transfer *t, Done &done);
    void pumpNotifications(Done &done);
    void finishLater(usb::Transfer *t, USBD_STATUS status, Done &done);
    static void complete(Done &done);
    bool endpointExists(UCHAR endpoint) const;
    bool needsFirmware() const { return !(m_options.bcdDevice == 0x0300); }
    void note(const std::string &line);

    Options m_options;
    mutable std::mutex m_lock;
    bool m_gone = false;
    ULONG m_epoch = 0;
    UCHAR m_configuration = 0;
    std::map<UCHAR, UCHAR> m_alternates;
    std::map<UCHAR, Fault> m_faults;
    std::map<UCHAR, bool> m_halted;
    std::map<UCHAR, int> m_haltClears;
    std::map<UCHAR, std::deque<usb::Transfer *>> m_pending; // by endpoint (0: control)
    std::map<UCHAR, std::vector<UCHAR>> m_written;
    std::map<UCHAR, std::vector<ULONG>> m_transfers;
    std::vector<usb::Setup> m_controlLog;
    ControlHandler m_handler;
    ULONG m_frame = 1000;
    int m_cancels = 0;
    bool m_ignoreCancel = false;
    int m_cycles = 0;
    std::function<void()> m_reenumerate;
    bool m_bandwidthKnown = false;
    ULONG m_bandwidthTotal = 0, m_bandwidthConsumed = 0;

    // Boot program and firmware.
    bool m_firmware = false;
    int m_phase = 0;               // phases accepted so far
    std::vector<UCHAR> m_received; // phase bytes since the last reply
    int m_drained = 0;
    bool m_externalAnswer = false; // loaded from outside: reads of 0x82 are answered
    // Line.
    enum class Line { Closed, Training, Showtime } m_line = Line::Closed;
    int m_linePolls = 0;
    size_t m_drops = 0;
    std::map<USHORT, std::vector<UCHAR>> m_parameters;
    std::deque<std::vector<UCHAR>> m_notifications;
    std::vector<std::string> m_log;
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
    void reenumerate(SimModem *modem);
    struct Plugged {
        std::shared_ptr<SimModem> modem;
        std::shared_ptr<usb::Device> port;
    };
    std::mutex m_lock;
    Listener *m_listener = nullptr;
    std::vector<Plugged> m_modems;
};

} // namespace sim
