#include "sim/modem/sim_modem.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

void put16(std::vector<UCHAR> &v, USHORT x)
{
    v.push_back(UCHAR(x & 0xFF));
    v.push_back(UCHAR(x >> 8));
}

void interfaceDesc(std::vector<UCHAR> &v, UCHAR number, UCHAR alt, UCHAR endpoints)
{
    v.insert(v.end(), {9, USB_INTERFACE_DESCRIPTOR_TYPE, number, alt, endpoints, 0xFF, 0xFF, 0xFF, 0});
}

void endpointDesc(std::vector<UCHAR> &v, UCHAR address, UCHAR type, USHORT maxPacket, UCHAR interval)
{
    v.insert(v.end(), {7, USB_ENDPOINT_DESCRIPTOR_TYPE, address, type});
    put16(v, maxPacket);
    v.push_back(interval);
}

std::vector<UCHAR> stringDesc(const std::string &text)
{
    std::vector<UCHAR> v{UCHAR(2 + 2 * text.size()), USB_STRING_DESCRIPTOR_TYPE};
    for (char c : text)
        put16(v, USHORT(UCHAR(c)));
    return v;
}

} // namespace

SimModem::SimModem() : SimModem(Options{}) {}
SimModem::SimModem(Options options) : m_options(std::move(options)) {}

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

std::vector<UCHAR> SimModem::configurationDescriptor()
{
    std::vector<UCHAR> v{9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 3, 1, 0, 0x80, 250};
    interfaceDesc(v, 0, 0, 1);
    endpointDesc(v, kEpNotify, USB_ENDPOINT_TYPE_INTERRUPT, 64, 1);
    interfaceDesc(v, 1, 0, 0);
    interfaceDesc(v, 1, 1, 3);
    endpointDesc(v, kEpSendA, USB_ENDPOINT_TYPE_BULK, 64, 0);
    endpointDesc(v, kEpSendB, USB_ENDPOINT_TYPE_BULK, 64, 0);
    endpointDesc(v, kEpRxBulk, USB_ENDPOINT_TYPE_BULK, 64, 0);
    interfaceDesc(v, 1, 2, 3);
    endpointDesc(v, kEpSendA, USB_ENDPOINT_TYPE_BULK, 64, 0);
    endpointDesc(v, kEpSendB, USB_ENDPOINT_TYPE_BULK, 64, 0);
    endpointDesc(v, kEpRxIso, USB_ENDPOINT_TYPE_ISOCHRONOUS, 256, 1);
    interfaceDesc(v, 1, 3, 3);
    endpointDesc(v, kEpSendA, USB_ENDPOINT_TYPE_BULK, 64, 0);
    endpointDesc(v, kEpSendB, USB_ENDPOINT_TYPE_BULK, 64, 0);
    endpointDesc(v, kEpRxIso, USB_ENDPOINT_TYPE_ISOCHRONOUS, 512, 1);
    interfaceDesc(v, 2, 0, 2);
    endpointDesc(v, kEpFwOut, USB_ENDPOINT_TYPE_BULK, 8, 0);
    endpointDesc(v, kEpFwIn, USB_ENDPOINT_TYPE_BULK, 8, 0);
    v[2] = UCHAR(v.size() & 0xFF);
    v[3] = UCHAR(v.size() >> 8);
    return v;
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
    for (UCHAR e : {kEpNotify, kEpSendA, kEpSendB, kEpRxBulk, kEpRxIso, kEpFwOut, kEpFwIn})
        if (e == endpoint)
            return true;
    return false;
}

void SimModem::finishLater(usb::Transfer *t, USBD_STATUS status, Done &done)
{
    t->status = status;
    done.push_back(t);
}

void SimModem::complete(Done &done)
{
    for (usb::Transfer *t : done)
        t->done(t);
    done.clear();
}

void SimModem::control(usb::Transfer *t, Done &done)
{
    const usb::Setup &s = t->setup;
    m_controlLog.push_back(s);
    auto answer = [&](const std::vector<UCHAR> &data) {
        ULONG n = std::min<ULONG>(ULONG(data.size()), std::min<ULONG>(t->length, s.wLength));
        if (n)
            std::memcpy(t->buffer, data.data(), n);
        t->actual = n;
        finishLater(t, USBD_STATUS_SUCCESS, done);
    };
    UCHAR type = s.bmRequestType & 0x60;
    UCHAR recipient = s.bmRequestType & 0x1F;
    if (type != 0) {
        if (!m_handler) {
            finishLater(t, USBD_STATUS_STALL_PID, done);
            return;
        }
        ULONG actual = 0;
        USBD_STATUS st = m_handler(s, t->buffer, &actual);
        t->actual = std::min(actual, t->length);
        finishLater(t, st, done);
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

void SimModem::submit(usb::Transfer *t)
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        UCHAR ep = t->kind == usb::Transfer::Control ? 0 : t->endpoint;
        t->actual = 0;
        if (m_gone) {
            finishLater(t, USBD_STATUS_DEVICE_GONE, done);
        } else if (ep != 0 && !endpointExists(ep)) {
            finishLater(t, USBD_STATUS_INVALID_PARAMETER, done);
        } else {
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
            } else if (ep == 0) {
                control(t, done);
            } else if (!t->in()) {
                auto &w = m_written[ep];
                w.insert(w.end(), t->buffer, t->buffer + t->length);
                t->actual = t->length;
                finishLater(t, USBD_STATUS_SUCCESS, done);
            } else {
                m_pending[ep].push_back(t);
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
        if (m_ignoreCancel)
            return;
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

USBD_STATUS SimModem::setConfiguration(UCHAR value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_gone)
        return USBD_STATUS_DEVICE_GONE;
    if (value > 1)
        return USBD_STATUS_STALL_PID;
    m_configuration = value;
    m_alternates.clear();
    return USBD_STATUS_SUCCESS;
}

USBD_STATUS SimModem::setInterface(UCHAR interfaceNumber, UCHAR alternateSetting)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_gone)
        return USBD_STATUS_DEVICE_GONE;
    bool known = (interfaceNumber == 0 && alternateSetting == 0) ||
                 (interfaceNumber == 1 && alternateSetting <= 3) ||
                 (interfaceNumber == 2 && alternateSetting == 0);
    if (!known || m_configuration != 1)
        return USBD_STATUS_STALL_PID;
    m_alternates[interfaceNumber] = alternateSetting;
    return USBD_STATUS_SUCCESS;
}

USBD_STATUS SimModem::resetPipe(UCHAR endpoint)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_gone)
        return USBD_STATUS_DEVICE_GONE;
    m_halted[endpoint] = false;
    ++m_haltClears[endpoint];
    if (m_faults[endpoint] == Fault::Stall)
        m_faults[endpoint] = Fault::None;
    return USBD_STATUS_SUCCESS;
}

USBD_STATUS SimModem::cyclePort()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_cycles;
    return m_gone ? USBD_STATUS_DEVICE_GONE : USBD_STATUS_SUCCESS;
}

ULONG SimModem::currentFrame()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_frame;
}

void SimModem::setFrame(ULONG frame)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_frame = frame;
}

bool SimModem::feed(UCHAR endpoint, const std::vector<UCHAR> &data)
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto &q = m_pending[endpoint];
        if (q.empty() || q.front()->kind == usb::Transfer::Isochronous)
            return false;
        usb::Transfer *t = q.front();
        q.pop_front();
        ULONG n = std::min<ULONG>(ULONG(data.size()), t->length);
        std::memcpy(t->buffer, data.data(), n);
        t->actual = n;
        USBD_STATUS s = USBD_STATUS_SUCCESS;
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

int SimModem::portCycles() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_cycles;
}

// ---------------------------------------------------------------- back-end
bool SimBackend::start(Listener *listener, std::string *)
{
    std::vector<std::shared_ptr<SimModem>> present;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_listener = listener;
        present = m_modems;
    }
    for (auto &m : present)
        listener->deviceArrived(m);
    return true;
}

void SimBackend::stop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_listener = nullptr;
}

void SimBackend::plug(std::shared_ptr<SimModem> modem)
{
    Listener *l;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_modems.push_back(modem);
        l = m_listener;
    }
    if (l)
        l->deviceArrived(modem);
}

void SimBackend::unplug(SimModem *modem)
{
    Listener *l;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_modems.erase(std::remove_if(m_modems.begin(), m_modems.end(),
                                      [&](auto &m) { return m.get() == modem; }),
                       m_modems.end());
        l = m_listener;
    }
    modem->unplug();
    if (l)
        l->deviceLeft(modem);
}

} // namespace sim
