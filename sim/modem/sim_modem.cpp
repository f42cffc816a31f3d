/*
 * Simulates a USB ADSL modem for the driver host. Each Port carries the epoch it was attached in,
 * and every modem entry point checks that epoch and m_gone under m_lock, so a cycled or unplugged
 * modem fails the calls of old ports. A transfer either finishes at once or waits in m_pending for
 * its endpoint, until feed(), feedIso(), notify(), loadExternally(), injectFault(), cancel(),
 * cyclePort() or unplug() retires it. Finished transfers are gathered in a Done list, and
 * complete() runs their callbacks only after the lock is released. SimBackend announces the ports
 * to a listener and swaps them when the port is cycled.
 */
#include "sim/modem/sim_modem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// Little-endian: the low byte is pushed first.
void put16(std::vector<UCHAR> &v, USHORT x)
{
    v.push_back(UCHAR(x & 0xFF));
    v.push_back(UCHAR(x >> 8));
}

void interfaceDesc(std::vector<UCHAR> &v, UCHAR number, UCHAR alt, UCHAR endpoints)
{
    // A 9-byte interface descriptor with class, subclass and protocol 0xFF and no string index.
    v.insert(v.end(), {9, USB_INTERFACE_DESCRIPTOR_TYPE, number, alt, endpoints, 0xFF, 0xFF, 0xFF, 0});
}

void endpointDesc(std::vector<UCHAR> &v, UCHAR address, UCHAR type, USHORT maxPacket, UCHAR interval)
{
    // A 7-byte endpoint descriptor; wMaxPacketSize is written little-endian by put16.
    v.insert(v.end(), {7, USB_ENDPOINT_DESCRIPTOR_TYPE, address, type});
    put16(v, maxPacket);
    v.push_back(interval);
}

std::vector<UCHAR> stringDesc(const std::string &text)
{
    // Each character is widened to a 16-bit unit, low byte first; "Corvane" gives a descriptor of
    // 2 + 14 = 16 bytes.
    std::vector<UCHAR> v{UCHAR(2 + 2 * text.size()), USB_STRING_DESCRIPTOR_TYPE};
    for (char c : text)
        put16(v, USHORT(UCHAR(c)));
    return v;
}

// The line status while the modem trains: neither down (0x00) nor up (0x20).
constexpr UCHAR kTraining = 0x04;

// Example: bytes 01 02 ff become "01 02 ff", with no leading space.
std::string hex(const UCHAR *p, size_t n)
{
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof(b), i ? " %02x" : "%02x", p[i]);
        out += b;
    }
    return out;
}

} // namespace

// Deterministic bytes from a linear congruential generator, so the same length and seed always
// give the same image. Seed 0 starts x at 1; the first step makes x 1103527590, whose bits 16 and
// up are 16838, so the first byte is 198.
std::vector<UCHAR> seededImage(ULONG length, ULONG seed)
{
    std::vector<UCHAR> v(length);
    ULONG x = seed * 2654435761u + 1;
    for (ULONG i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = UCHAR(x >> 16);
    }
    return v;
}

// A plain sum of the byte values; firmwareIn() compares it together with the size.
ULONG imageChecksum(const std::vector<UCHAR> &bytes)
{
    ULONG sum = 0;
    for (UCHAR b : bytes)
        sum += b;
    return sum;
}

// The device that the bus holds: it speaks for the modem until the modem is
// cycled or unplugged, and is a stale device afterwards.
class SimModem::Port : public usb::Device
{
public:
    // Holds the modem alive and the epoch of its attach; after cyclePort() raises the modem's
    // epoch, every call that forwards m_epoch answers USBD_STATUS_DEVICE_GONE. cancel() and
    // currentFrame() pass no epoch.
    Port(std::shared_ptr<SimModem> modem, ULONG epoch) : m_modem(std::move(modem)), m_epoch(epoch) {}
    std::string instanceId() const override { return m_modem->instanceId(); }
    USB_DEVICE_DESCRIPTOR deviceDescriptor() const override { return m_modem->deviceDescriptor(); }
    void submit(usb::Transfer *t) override { m_modem->submit(m_epoch, t); }
    void cancel(usb::Transfer *t) override { m_modem->cancel(t); }
    USBD_STATUS setConfiguration(UCHAR value) override { return m_modem->setConfiguration(m_epoch, value); }
    USBD_STATUS setInterface(UCHAR n, UCHAR alt) override { return m_modem->setInterface(m_epoch, n, alt); }
    USBD_STATUS resetPipe(UCHAR endpoint) override { return m_modem->resetPipe(m_epoch, endpoint); }
    USBD_STATUS cyclePort() override { return m_modem->cyclePort(m_epoch); }
    ULONG currentFrame() override { return m_modem->currentFrame(); }
    bool bandwidth(ULONG *total, ULONG *consumed) override { return m_modem->bandwidth(m_epoch, total, consumed); }

private:
    std::shared_ptr<SimModem> m_modem;
    ULONG m_epoch;
};

SimModem::SimModem() : SimModem(Options{}) {}
SimModem::SimModem(Options options) : m_options(std::move(options))
{
    // The firmware counts as running from the start only when needsFirmware() answers false;
    // otherwise the two upload phases must pass first.
    m_firmware = !needsFirmware();
}

// A vendor-class USB 1.1 device with one configuration; string indices 1 to 3 are answered by
// control().
USB_DEVICE_DESCRIPTOR SimModem::deviceDescriptorFor(USHORT bcdDevice)
{
    USB_DEVICE_DESCRIPTOR d{};
    d.bLength = 18;
    d.bDescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
    d.bcdUSB = 0x0110;
    d.bDeviceClass = 0xFF;
    d.bMaxPacketSize0 = 64;
    d.idVendor = kVendorId;
    d.idProduct = kProductId;
    d.bcdDevice = bcdDevice;
    d.iManufacturer = 1;
    d.iProduct = 2;
    d.iSerialNumber = 3;
    d.bNumConfigurations = 1;
    return d;
}

std::vector<UCHAR> SimModem::configurationDescriptor() const
{
    // Bytes 2 and 3 hold the total length and are patched once all descriptors are appended.
    std::vector<UCHAR> v{9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 3, 1, 0, 0x80, 250};
    interfaceDesc(v, 0, 0, 1);
    endpointDesc(v, kEpNotify, USB_ENDPOINT_TYPE_INTERRUPT, 64, 1);
    // Interface 1 setting 0 has no endpoints; settings 1 to n come from dataSettings, which
    // matches the range that setInterface() accepts.
    interfaceDesc(v, 1, 0, 0);
    UCHAR alt = 1;
    for (const DataSetting &d : m_options.dataSettings) {
        interfaceDesc(v, 1, alt++, 3);
        endpointDesc(v, kEpSendA, USB_ENDPOINT_TYPE_BULK, 64, 0);
        endpointDesc(v, kEpSendB, USB_ENDPOINT_TYPE_BULK, 64, 0);
        if (d.isochronous)
            endpointDesc(v, kEpRxIso, USB_ENDPOINT_TYPE_ISOCHRONOUS, d.maxPacket, 1);
        else
            endpointDesc(v, kEpRxBulk, USB_ENDPOINT_TYPE_BULK, d.maxPacket, 0);
    }
    interfaceDesc(v, 2, 0, 2);
    endpointDesc(v, kEpFwOut, USB_ENDPOINT_TYPE_BULK, m_options.firmwarePacket, 0);
    endpointDesc(v, kEpFwIn, USB_ENDPOINT_TYPE_BULK, m_options.firmwarePacket, 0);
    // Example with one bulk data setting: 9 + 16 + 9 + 30 + 23 = 87 bytes, so v[2] is 87 and v[3]
    // is 0.
    v[2] = UCHAR(v.size() & 0xFF);
    v[3] = UCHAR(v.size() >> 8);
    return v;
}

std::shared_ptr<usb::Device> SimModem::attach()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Clears a previous unplug, so a replugged modem accepts calls again through the new port.
    m_gone = false;
    return std::make_shared<Port>(shared_from_this(), m_epoch);
}

std::string SimModem::instanceId() const
{
    return m_options.instance.empty() ? m_options.serial : m_options.instance;
}

USB_DEVICE_DESCRIPTOR SimModem::deviceDescriptor() const
{
    return deviceDescriptorFor(m_options.bcdDevice);
}

bool SimModem::endpointExists(UCHAR endpoint) const
{
    // A fixed set of endpoints, whatever the data settings describe.
    for (UCHAR e : {kEpNotify, kEpSendA, kEpSendB, kEpRxBulk, kEpRxIso, kEpFwOut, kEpFwIn})
        if (e == endpoint)
            return true;
    return false;
}

void SimModem::note(const std::string &line) { m_log.push_back(line); }

void SimModem::finishLater(usb::Transfer *t, USBD_STATUS status, Done &done)
{
    t->status = status;
    done.push_back(t);
}

// Callers run this after leaving m_lock, so a callback may submit again without deadlocking on the
// non-recursive mutex.
void SimModem::complete(Done &done)
{
    for (usb::Transfer *t : done)
        t->done(t);
    done.clear();
}

std::vector<UCHAR> SimModem::command(USHORT number, USHORT length)
{
    const Script &sc = m_options.script;
    // The answer always has the requested length; bytes a command does not set stay 0.
    std::vector<UCHAR> r(length, 0);
    char line[64];
    switch (number) {
    case 4:
        // Opening a line that is already training or up changes nothing.
        if (m_line == Line::Closed) {
            m_line = Line::Training;
            m_linePolls = 0;
        }
        note("command 4: open, training");
        break;
    case 5:
        note("command 5: after the drop");
        break;
    case 6:
        m_line = Line::Closed;
        note("command 6: close");
        break;
    case 7: {
        UCHAR status = m_line == Line::Training ? kTraining : 0x00;
        // Example with trainingPolls 2: the first and second polls answer 0x04, and the third
        // raises m_linePolls to 3 and answers 0x20.
        if (m_line == Line::Training && ++m_linePolls > sc.trainingPolls) {
            m_line = Line::Showtime;
            m_linePolls = 0;
            std::snprintf(line, sizeof(line), "showtime: down %u up %u", sc.rates[1], sc.rates[0]);
            note(line);
            status = 0x20;
        } else if (m_line == Line::Showtime) {
            status = 0x20;
            // m_linePolls counts showtime polls after the one that entered showtime. With
            // dropsAfter {5}, the sixth of them drops the line; each drop uses the next entry, and
            // setScript() starts the list again.
            if (m_drops < sc.dropsAfter.size() && m_linePolls++ >= sc.dropsAfter[m_drops]) {
                ++m_drops;
                status = sc.dropStatus;
                m_line = Line::Closed;
                std::snprintf(line, sizeof(line), "line drop: status %02x", status);
                note(line);
            }
        }
        if (!r.empty())
            r[0] = status;
        break;
    }
    case 9: {
        // Only the first min(wLength, 11) bytes are copied.
        const UCHAR bytes[11] = {0, 0, sc.marginDown, 0, sc.attenDown, sc.lineQuality, 0, 0, sc.marginUp, 0, sc.attenUp};
        for (size_t i = 0; i < r.size() && i < 11; ++i)
            r[i] = bytes[i];
        break;
    }
    case 11:
        // Rates are reported only in showtime, as four 16-bit little-endian values; otherwise the
        // answer is all zeros.
        if (m_line == Line::Showtime)
            for (size_t i = 0; i < 4 && 2 * i + 1 < r.size(); ++i) {
                r[2 * i] = UCHAR(sc.rates[i] & 0xFF);
                r[2 * i + 1] = UCHAR(sc.rates[i] >> 8);
            }
        break;
    case 13:
        for (size_t i = 0; i < 2 && i < r.size(); ++i)
            r[i] = sc.errors[i];
        break;
    default:
        std::snprintf(line, sizeof(line), "command %u", number);
        note(line);
    }
    return r;
}

// The firmware's answer to a vendor request; false: it stalls.
bool SimModem::vendor(const usb::Setup &s, std::vector<UCHAR> *reply)
{
    if (!m_firmware)
        return false; // the boot program knows no vendor request
    const Script &sc = m_options.script;
    // Bit 7 of bmRequestType is the direction: set for IN.
    bool in = s.bmRequestType & 0x80;
    char line[96];
    switch (s.bRequest) {
    case 0x01:
        if (in) {
            reply->assign(s.wLength, 0);
            // Reads one byte chosen by wValue (14, 15 or 19, else 0); an OUT 0x01 has already been
            // stored by control() and simply succeeds here.
            UCHAR v = s.wValue == 14 ? sc.counter14 : s.wValue == 15 ? sc.counter15 : s.wValue == 19 ? sc.parameter19 : 0;
            if (!reply->empty())
                (*reply)[0] = v;
        }
        return true;
    case 0x12:
        if (!in)
            return false;
        *reply = command(s.wValue, s.wLength);
        return true;
    case 0x26: {
        if (!in)
            return false;
        reply->assign(s.wLength, 0);
        std::vector<UCHAR> reg;
        if (s.wValue == 247) {
            reg.assign(14, 0);
            // Board code characters are stored with each byte pair swapped: "AB" puts 'A' at
            // reg[1] and 'B' at reg[0].
            for (size_t i = 0; i < 14 && i < sc.boardCode.size(); ++i)
                reg[i ^ 1] = UCHAR(sc.boardCode[i]);
        } else if (s.wValue == 107) {
            reg.assign(26, 0);
            // Revision characters go to every other byte, starting at 2 for bcdDevice 0x0300 and
            // at 3 otherwise.
            int first = m_options.bcdDevice == 0x0300 ? 2 : 3;
            for (size_t i = 0; i < 12 && i < sc.revision.size(); ++i)
                reg[first + 2 * i] = UCHAR(sc.revision[i]);
        }
        *reply = reg;
        if (reply->size() > s.wLength)
            reply->resize(s.wLength);
        return true;
    }
    case 0x32:
        std::snprintf(line, sizeof(line), "receive mode %u", s.wValue);
        note(line);
        // Accepted only as an OUT request; an IN request stalls.
        return !in;
    default:
        return false;
    }
}

void SimModem::control(usb::Transfer *t, Done &done)
{
    const usb::Setup &s = t->setup;
    m_controlLog.push_back(s);
    auto answer = [&](const std::vector<UCHAR> &data) {
        // Copies min(data, buffer, wLength) bytes. Example: the 18-byte device descriptor into a
        // 64-byte buffer with wLength 64 gives 18 bytes and underrun unless shortOk is set.
        ULONG n = std::min<ULONG>(ULONG(data.size()), std::min<ULONG>(t->length, s.wLength));
        if (n)
            std::memcpy(t->buffer, data.data(), n);
        t->actual = n;
        finishLater(t, n < t->length && !t->shortOk ? USBD_STATUS_DATA_UNDERRUN : USBD_STATUS_SUCCESS, done);
    };
    UCHAR type = s.bmRequestType & 0x60;
    UCHAR recipient = s.bmRequestType & 0x1F;
    if (type != 0) {
        // A test handler takes every class and vendor request, bypassing vendor() and the
        // parameter store.
        if (m_handler) {
            ULONG actual = 0;
            USBD_STATUS st = m_handler(s, t->buffer, &actual);
            t->actual = std::min(actual, t->length);
            finishLater(t, st, done);
            return;
        }
        std::vector<UCHAR> reply;
        // OUT data is kept as a parameter only when the firmware runs and the request is 0x01.
        if (!(s.bmRequestType & 0x80) && s.wLength && t->buffer) {
            std::vector<UCHAR> data(t->buffer, t->buffer + std::min<ULONG>(t->length, s.wLength));
            if (m_firmware && s.bRequest == 0x01) {
                m_parameters[s.wValue] = data;
                char line[64];
                std::snprintf(line, sizeof(line), "set %u: %s", s.wValue, hex(data.data(), data.size()).c_str());
                note(line);
            }
        }
        // Class requests (type 0x20) always stall; vendor requests stall when vendor() refuses
        // them.
        if (type != 0x40 || !vendor(s, &reply)) {
            finishLater(t, USBD_STATUS_STALL_PID, done);
            return;
        }
        if (s.bmRequestType & 0x80) {
            answer(reply);
        } else {
            // An accepted OUT request reports its whole buffer as transferred.
            t->actual = t->length;
            finishLater(t, USBD_STATUS_SUCCESS, done);
        }
        return;
    }
    switch (s.bRequest) {
    case 6: { // GET_DESCRIPTOR
        UCHAR dt = UCHAR(s.wValue >> 8), index = UCHAR(s.wValue & 0xFF);
        if (dt == USB_DEVICE_DESCRIPTOR_TYPE) {
            USB_DEVICE_DESCRIPTOR d = deviceDescriptor();
            const auto *p = reinterpret_cast<const UCHAR *>(&d);
            answer(std::vector<UCHAR>(p, p + sizeof(d)));
        } else if (dt == USB_CONFIGURATION_DESCRIPTOR_TYPE && index == 0) {
            answer(configurationDescriptor());
        } else if (dt == USB_STRING_DESCRIPTOR_TYPE) {
            if (index == 0)
                answer({4, USB_STRING_DESCRIPTOR_TYPE, 0x09, 0x04});
            else if (index == 1)
                answer(stringDesc("Corvane"));
            else if (index == 2)
                answer(stringDesc("Kestrel USB ADSL modem"));
            else if (index == 3)
                answer(stringDesc(m_options.serial));
            else
                finishLater(t, USBD_STATUS_STALL_PID, done);
        } else {
            finishLater(t, USBD_STATUS_STALL_PID, done);
        }
        return;
    }
    case 0: // GET_STATUS
        answer({0, 0});
        return;
    case 1: // CLEAR_FEATURE
        // Endpoint recipient (2) with the halt feature unhalts wIndex's endpoint and counts the
        // clear; unlike resetPipe() it leaves a Stall fault in place, so the next submit halts the
        // endpoint again.
        if (recipient == 2 && s.wValue == USB_FEATURE_ENDPOINT_STALL) {
            UCHAR ep = UCHAR(s.wIndex);
            m_halted[ep] = false;
            ++m_haltClears[ep];
        }
        finishLater(t, USBD_STATUS_SUCCESS, done);
        return;
    case 3: // SET_FEATURE
        finishLater(t, USBD_STATUS_SUCCESS, done);
        return;
    default:
        finishLater(t, USBD_STATUS_STALL_PID, done);
    }
}

// A read on the boot program's IN pipe: the verdict on the phase just sent,
// else drain data, else nothing until the driver gives up on the read.
void SimModem::firmwareIn(usb::Transfer *t, Done &done)
{
    char line[96];
    // A verdict is given only while the boot program runs, a phase is left, and bytes have arrived
    // since the last verdict.
    if (!m_received.empty() && !m_firmware && m_phase < 2) {
        const std::vector<UCHAR> &want = m_phase == 0 ? m_options.phase1 : m_options.phase2;
        bool ok = m_received.size() == want.size() && imageChecksum(m_received) == imageChecksum(want);
        // A nonzero replyAfter entry overrides the answer; 0 means 4 for an accepted first phase,
        // 3 for an accepted second phase, and 0xEE for a rejected image.
        ULONG word = m_options.replyAfter[m_phase];
        if (!word)
            word = ok ? (m_phase == 0 ? 4 : 3) : 0xEE;
        std::snprintf(line, sizeof(line), "phase %d: %zu bytes, %s, reply %lu", m_phase + 1, m_received.size(),
                      ok ? "checksum good" : "rejected", static_cast<unsigned long>(word));
        note(line);
        m_received.clear();
        // The phase advances only on a good image with answer 4 or 3; the received bytes are
        // dropped either way, so a refused phase must be sent again.
        if (ok && (word == 4 || word == 3)) {
            ++m_phase;
            if (m_phase == 2) {
                m_firmware = true;
                note("firmware running");
            }
        }
        // The answer word sits little-endian in bytes 4 to 7: word 4 gives 00 00 00 00 04 00 00
        // 00.
        std::vector<UCHAR> reply(8, 0);
        for (int i = 0; i < 4; ++i)
            reply[4 + i] = UCHAR(word >> (8 * i));
        // A buffer shorter than 8 bytes gets a truncated answer.
        ULONG n = std::min<ULONG>(8, t->length);
        std::memcpy(t->buffer, reply.data(), n);
        t->actual = n;
        finishLater(t, USBD_STATUS_SUCCESS, done);
        return;
    }
    // A negative drainPackets means unlimited; each drain read gets up to 512 bytes of 0x5A.
    if (m_options.drainPackets < 0 || m_drained < m_options.drainPackets) {
        ++m_drained;
        ULONG n = std::min<ULONG>(t->length, 512);
        std::memset(t->buffer, 0x5A, n);
        t->actual = n;
        finishLater(t, USBD_STATUS_SUCCESS, done);
        return;
    }
    // Otherwise the read waits until loadExternally(), cancel(), a fault, a port cycle or an
    // unplug retires it.
    m_pending[kEpFwIn].push_back(t);
}

void SimModem::pumpNotifications(Done &done)
{
    auto &q = m_pending[kEpNotify];
    // Queued reads and notification pieces are paired oldest first, one piece per read; a piece
    // longer than the buffer is cut to fit and still succeeds.
    while (!q.empty() && !m_notifications.empty()) {
        usb::Transfer *t = q.front();
        q.pop_front();
        const std::vector<UCHAR> &piece = m_notifications.front();
        ULONG n = std::min<ULONG>(ULONG(piece.size()), t->length);
        std::memcpy(t->buffer, piece.data(), n);
        t->actual = n;
        m_notifications.pop_front();
        finishLater(t, n < t->length && !t->shortOk ? USBD_STATUS_DATA_UNDERRUN : USBD_STATUS_SUCCESS, done);
    }
}

void SimModem::submit(ULONG epoch, usb::Transfer *t)
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Control transfers always count as endpoint 0, whatever their endpoint field holds.
        UCHAR ep = t->kind == usb::Transfer::Control ? 0 : t->endpoint;
        t->actual = 0;
        // An unplugged modem or a port from an earlier epoch fails every transfer.
        if (m_gone || epoch != m_epoch) {
            finishLater(t, USBD_STATUS_DEVICE_GONE, done);
        } else if (ep != 0 && !endpointExists(ep)) {
            finishLater(t, USBD_STATUS_INVALID_PARAMETER, done);
        } else {
            // count() avoids adding map entries. Error and a Stall on endpoint 0 are used up by
            // one transfer; a Stall on another endpoint halts it until resetPipe() clears the
            // fault; Hang queues the transfer until it is retired from outside.
            Fault f = m_faults.count(ep) ? m_faults[ep] : Fault::None;
            if (f == Fault::Stall && ep != 0)
                m_halted[ep] = true;
            if (f == Fault::Error) {
                m_faults[ep] = Fault::None;
                finishLater(t, USBD_STATUS_DEV_NOT_RESPONDING, done);
            } else if (f == Fault::Stall && ep == 0) {
                m_faults[ep] = Fault::None;
                finishLater(t, USBD_STATUS_STALL_PID, done);
            } else if (ep != 0 && m_halted[ep]) {
                finishLater(t, USBD_STATUS_STALL_PID, done);
            } else if (f == Fault::Hang) {
                m_pending[ep].push_back(t);
            } else if (ep == 0 && (t->setup.bmRequestType & 0x60) == 0x40 && m_firmware &&
                       m_options.script.hangVendor) {
                // Held vendor requests never reach control(), so they are logged here.
                m_controlLog.push_back(t->setup);
                m_pending[0].push_back(t);
            } else if (ep == 0) {
                control(t, done);
            } else if (!t->in()) {
                // Every OUT transfer is recorded whole, with its length noted separately; before
                // the firmware runs, data to kEpFwOut also collects for the next verdict.
                auto &w = m_written[ep];
                w.insert(w.end(), t->buffer, t->buffer + t->length);
                m_transfers[ep].push_back(t->length);
                if (ep == kEpFwOut && !m_firmware)
                    m_received.insert(m_received.end(), t->buffer, t->buffer + t->length);
                t->actual = t->length;
                finishLater(t, USBD_STATUS_SUCCESS, done);
            } else if (ep == kEpFwIn && m_externalAnswer) {
                ULONG n = std::min<ULONG>(8, t->length);
                std::memset(t->buffer, 0, n);
                t->actual = n;
                finishLater(t, USBD_STATUS_SUCCESS, done);
            } else if (ep == kEpFwIn && !m_firmware) {
                firmwareIn(t, done);
            } else {
                // Other IN reads wait for feed(), feedIso() or notifications.
                m_pending[ep].push_back(t);
                if (ep == kEpNotify)
                    pumpNotifications(done);
            }
        }
    }
    complete(done);
}

void SimModem::setCancelIgnored(bool ignored)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_ignoreCancel = ignored;
}

void SimModem::cancel(usb::Transfer *t)
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A test knob: the transfer stays queued and gets no callback.
        if (m_ignoreCancel)
            return;
        // Every endpoint queue is searched; cancelling a transfer that is not pending does
        // nothing.
        for (auto &[ep, q] : m_pending) {
            auto it = std::find(q.begin(), q.end(), t);
            if (it != q.end()) {
                q.erase(it);
                ++m_cancels;
                finishLater(t, USBD_STATUS_CANCELED, done);
                break;
            }
        }
    }
    complete(done);
}

USBD_STATUS SimModem::setConfiguration(ULONG epoch, UCHAR value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_gone || epoch != m_epoch)
        return USBD_STATUS_DEVICE_GONE;
    // Only configuration 0 or 1 exists; any accepted value resets every alternate setting.
    if (value > 1)
        return USBD_STATUS_STALL_PID;
    m_configuration = value;
    m_alternates.clear();
    return USBD_STATUS_SUCCESS;
}

USBD_STATUS SimModem::setInterface(ULONG epoch, UCHAR interfaceNumber, UCHAR alternateSetting)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_gone || epoch != m_epoch)
        return USBD_STATUS_DEVICE_GONE;
    bool known = (interfaceNumber == 0 && alternateSetting == 0) ||
                 (interfaceNumber == 1 && alternateSetting <= m_options.dataSettings.size()) ||
                 (interfaceNumber == 2 && alternateSetting == 0);
    // Selecting a setting requires configuration 1, so setConfiguration(1) must come first.
    if (!known || m_configuration != 1)
        return USBD_STATUS_STALL_PID;
    m_alternates[interfaceNumber] = alternateSetting;
    return USBD_STATUS_SUCCESS;
}

USBD_STATUS SimModem::resetPipe(ULONG epoch, UCHAR endpoint)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_gone || epoch != m_epoch)
        return USBD_STATUS_DEVICE_GONE;
    m_halted[endpoint] = false;
    ++m_haltClears[endpoint];
    // Only a Stall fault is cleared here; Error and Hang faults stay.
    if (m_faults[endpoint] == Fault::Stall)
        m_faults[endpoint] = Fault::None;
    return USBD_STATUS_SUCCESS;
}

// The port is reset: the modem leaves the bus, forgets its firmware and
// configuration, and arrives again as a new device.
USBD_STATUS SimModem::cyclePort(ULONG epoch)
{
    Done done;
    std::function<void()> reenumerate;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Counted before the epoch check, so calls from stale ports count too.
        ++m_cycles;
        if (m_gone || epoch != m_epoch)
            return USBD_STATUS_DEVICE_GONE;
        // Raising the epoch turns every existing port, the calling one included, stale.
        ++m_epoch;
        note("port cycle");
        for (auto &[ep, q] : m_pending) {
            for (usb::Transfer *t : q)
                finishLater(t, USBD_STATUS_DEVICE_GONE, done);
            q.clear();
        }
        m_configuration = 0;
        m_alternates.clear();
        m_halted.clear();
        // Logs, recorded writes, stored parameters and injected faults survive the cycle.
        m_firmware = !needsFirmware();
        m_phase = 0;
        m_received.clear();
        m_drained = 0;
        m_line = Line::Closed;
        m_notifications.clear();
        // The hook is copied under the lock and called after it is released, because it calls
        // attach(), which locks m_lock again.
        reenumerate = m_reenumerate;
    }
    complete(done);
    if (reenumerate)
        reenumerate();
    return USBD_STATUS_SUCCESS;
}

ULONG SimModem::currentFrame()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_frame;
}

bool SimModem::bandwidth(ULONG epoch, ULONG *total, ULONG *consumed)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // False until setBandwidth() has been called, and for stale ports or an unplugged modem.
    if (!m_bandwidthKnown || m_gone || epoch != m_epoch)
        return false;
    *total = m_bandwidthTotal;
    *consumed = m_bandwidthConsumed;
    return true;
}

void SimModem::setBandwidth(ULONG total, ULONG consumed)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_bandwidthKnown = true;
    m_bandwidthTotal = total;
    m_bandwidthConsumed = consumed;
}

void SimModem::setScript(const Script &script)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_options.script = script;
    // Restarts the list of line drops.
    m_drops = 0;
}

void SimModem::setReenumerate(std::function<void()> reenumerate)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_reenumerate = std::move(reenumerate);
}

void SimModem::setFrame(ULONG frame)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_frame = frame;
}

void SimModem::notify(UCHAR type, UCHAR subtype, const std::vector<UCHAR> &payload)
{
    // The sequence counter is shared by every SimModem and wraps at 256. The 8-byte header holds
    // the sequence, type, subtype, three zeros and the payload length little-endian.
    static UCHAR sequence = 0;
    std::vector<UCHAR> whole{sequence++, type, subtype, 0, 0, 0, UCHAR(payload.size() & 0xFF),
                             UCHAR(payload.size() >> 8)};
    whole.insert(whole.end(), payload.begin(), payload.end());
    std::vector<std::vector<UCHAR>> pieces;
    // The first piece holds up to 64 bytes; later pieces hold one index byte and up to 63 bytes.
    // Example: a 100-byte payload makes 108 bytes, sent as 64 and then 1 + 44.
    size_t first = std::min<size_t>(64, whole.size());
    pieces.emplace_back(whole.begin(), whole.begin() + first);
    UCHAR next = 0;
    for (size_t at = first; at < whole.size(); at += 63) {
        std::vector<UCHAR> piece{next++};
        piece.insert(piece.end(), whole.begin() + at, whole.begin() + std::min(whole.size(), at + 63));
        pieces.push_back(piece);
    }
    notifyPieces(pieces);
}

void SimModem::notifyPieces(const std::vector<std::vector<UCHAR>> &pieces)
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto &p : pieces)
            m_notifications.push_back(p);
        // Pieces go at once to queued reads; the rest wait for later submits on kEpNotify.
        pumpNotifications(done);
    }
    complete(done);
}

void SimModem::loadExternally()
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_firmware = true;
        m_externalAnswer = true; // the loaded firmware answers every read of 0x82
        note("firmware loaded from outside");
        auto &q = m_pending[kEpFwIn];
        // Answers one read already waiting on the firmware IN pipe; later reads are answered in
        // submit().
        if (!q.empty()) {
            usb::Transfer *t = q.front();
            q.pop_front();
            ULONG n = std::min<ULONG>(8, t->length);
            std::memset(t->buffer, 0, n);
            t->actual = n;
            finishLater(t, USBD_STATUS_SUCCESS, done);
        }
    }
    complete(done);
}

bool SimModem::feed(UCHAR endpoint, const std::vector<UCHAR> &data)
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto &q = m_pending[endpoint];
        // Nothing is stored when no transfer waits or the oldest is isochronous; false tells the
        // caller the data was not taken.
        if (q.empty() || q.front()->kind == usb::Transfer::Isochronous)
            return false;
        usb::Transfer *t = q.front();
        q.pop_front();
        ULONG n = std::min<ULONG>(ULONG(data.size()), t->length);
        std::memcpy(t->buffer, data.data(), n);
        t->actual = n;
        USBD_STATUS s = USBD_STATUS_SUCCESS;
        // Data longer than the buffer is cut to fit and reported as an overrun.
        if (data.size() > t->length)
            s = USBD_STATUS_BUFFER_OVERRUN;
        else if (n < t->length && !t->shortOk)
            s = USBD_STATUS_DATA_UNDERRUN;
        finishLater(t, s, done);
    }
    complete(done);
    return true;
}

bool SimModem::feedIso(UCHAR endpoint, const std::vector<int> &packetLengths)
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto &q = m_pending[endpoint];
        if (q.empty() || q.front()->kind != usb::Transfer::Isochronous)
            return false;
        usb::Transfer *t = q.front();
        q.pop_front();
        t->actual = 0;
        for (size_t i = 0; i < t->packets.size(); ++i) {
            usb::IsoPacket &p = t->packets[i];
            // Missing lengths mean empty packets; a negative length gives a CRC error. Each byte
            // is packet index plus position, so packet 2 with length 3 gets 2, 3 and 4 at its
            // offset.
            int len = i < packetLengths.size() ? packetLengths[i] : 0;
            if (len < 0) {
                p.actual = 0;
                p.status = USBD_STATUS_CRC;
                continue;
            }
            p.actual = std::min<ULONG>(ULONG(len), p.length);
            for (ULONG k = 0; k < p.actual; ++k)
                t->buffer[p.offset + k] = UCHAR(i + k);
            p.status = USBD_STATUS_SUCCESS;
            t->actual += p.actual;
        }
        // An ASAP transfer is stamped with the current frame, and the frame then advances by one
        // per packet.
        if (t->asap)
            t->startFrame = m_frame;
        m_frame += ULONG(t->packets.size());
        finishLater(t, USBD_STATUS_SUCCESS, done);
    }
    complete(done);
    return true;
}

void SimModem::injectFault(UCHAR endpoint, Fault fault)
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_faults[endpoint] = fault;
        if (fault == Fault::Stall && endpoint != 0)
            m_halted[endpoint] = true;
        auto &q = m_pending[endpoint];
        // A Stall fails everything queued; an Error fails only the oldest queued transfer and is
        // used up, and with an empty queue it waits for the next submit. Hang and None take effect
        // on later submits only.
        if (fault == Fault::Stall) {
            // A halted endpoint retires everything queued on it.
            for (usb::Transfer *t : q)
                finishLater(t, USBD_STATUS_STALL_PID, done);
            q.clear();
        } else if (fault == Fault::Error && !q.empty()) {
            usb::Transfer *t = q.front();
            q.pop_front();
            m_faults[endpoint] = Fault::None;
            finishLater(t, USBD_STATUS_DEV_NOT_RESPONDING, done);
        }
    }
    complete(done);
}

void SimModem::setControlHandler(ControlHandler handler)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_handler = std::move(handler);
}

void SimModem::unplug()
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Every port call fails until attach() is called again.
        m_gone = true;
        for (auto &[ep, q] : m_pending) {
            for (usb::Transfer *t : q)
                finishLater(t, USBD_STATUS_DEVICE_GONE, done);
            q.clear();
        }
    }
    complete(done);
}

UCHAR SimModem::configuration() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_configuration;
}

UCHAR SimModem::alternateSetting(UCHAR interfaceNumber) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_alternates.find(interfaceNumber);
    // An interface that was never set reports setting 0.
    return it == m_alternates.end() ? 0 : it->second;
}

int SimModem::haltClears(UCHAR endpoint) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_haltClears.find(endpoint);
    return it == m_haltClears.end() ? 0 : it->second;
}

int SimModem::pending(UCHAR endpoint) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_pending.find(endpoint);
    return it == m_pending.end() ? 0 : int(it->second.size());
}

int SimModem::cancels() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_cancels;
}

std::vector<usb::Setup> SimModem::controlLog() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_controlLog;
}

std::vector<UCHAR> SimModem::written(UCHAR endpoint) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_written.find(endpoint);
    return it == m_written.end() ? std::vector<UCHAR>() : it->second;
}

std::vector<ULONG> SimModem::transfers(UCHAR endpoint) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_transfers.find(endpoint);
    return it == m_transfers.end() ? std::vector<ULONG>() : it->second;
}

int SimModem::portCycles() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_cycles;
}

bool SimModem::firmwareRunning() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_firmware;
}

std::vector<UCHAR> SimModem::parameter(USHORT number) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_parameters.find(number);
    return it == m_parameters.end() ? std::vector<UCHAR>() : it->second;
}

std::vector<std::string> SimModem::log() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_log;
}

// ---------------------------------------------------------------- back-end
bool SimBackend::start(Listener *listener, std::string *)
{
    // Ports are collected under the lock and announced after releasing it, so the listener may
    // call back into the back-end.
    std::vector<std::shared_ptr<usb::Device>> present;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_listener = listener;
        for (auto &p : m_modems)
            present.push_back(p.port);
    }
    for (auto &d : present)
        listener->deviceArrived(d);
    return true;
}

void SimBackend::stop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Only forgets the listener; no departures are reported.
    m_listener = nullptr;
}

void SimBackend::plug(std::shared_ptr<SimModem> modem)
{
    Listener *l;
    std::shared_ptr<usb::Device> port = modem->attach();
    // The hook lets the modem's cyclePort() swap its port here; unplug(SimModem*) clears it.
    modem->setReenumerate([this, raw = modem.get()] { reenumerate(raw); });
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_modems.push_back({modem, port});
        l = m_listener;
    }
    if (l)
        l->deviceArrived(port);
}

void SimBackend::reenumerate(SimModem *modem)
{
    Listener *l;
    std::shared_ptr<usb::Device> before, after;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto &p : m_modems)
            if (p.modem.get() == modem) {
                before = p.port;
                // The new port carries the epoch that cyclePort() has just raised.
                p.port = after = modem->attach();
            }
        l = m_listener;
    }
    // Without a listener the port is swapped silently; with one, the old port leaves before the
    // new one arrives.
    if (l && before) {
        l->deviceLeft(before.get());
        l->deviceArrived(after);
    }
}

void SimBackend::unplug(SimModem *modem)
{
    Listener *l;
    std::shared_ptr<usb::Device> port;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_modems.begin(); it != m_modems.end(); ++it)
            if (it->modem.get() == modem) {
                port = it->port;
                m_modems.erase(it);
                break;
            }
        l = m_listener;
    }
    // The hook is cleared first, so the modem no longer calls into this back-end; unplug() then
    // retires every pending transfer before the listener hears of the departure.
    modem->setReenumerate({});
    modem->unplug();
    if (l && port)
        l->deviceLeft(port.get());
}

} // namespace sim
