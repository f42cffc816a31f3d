// The libusb back-end: a real modem on the machine's USB bus.
#include "platform/usb/usb.h"

#include <libusb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace usb {
namespace {

// Translates the completion status libusb reports for a finished transfer into the USBD status the
// caller sees. Any status not listed here, such as a generic transfer error, becomes
// device-not-responding.
USBD_STATUS statusOf(libusb_transfer_status s)
{
    switch (s) {
    case LIBUSB_TRANSFER_COMPLETED:
        return USBD_STATUS_SUCCESS;
    case LIBUSB_TRANSFER_STALL:
        return USBD_STATUS_STALL_PID;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return USBD_STATUS_TIMEOUT;
    case LIBUSB_TRANSFER_CANCELLED:
        return USBD_STATUS_CANCELED;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return USBD_STATUS_DEVICE_GONE;
    case LIBUSB_TRANSFER_OVERFLOW:
        return USBD_STATUS_BUFFER_OVERRUN;
    default:
        return USBD_STATUS_DEV_NOT_RESPONDING;
    }
}

// Translates a libusb function return code from submission or a synchronous request into a USBD
// status. Both invalid-parameter and not-found become invalid-parameter.
USBD_STATUS statusOfError(int e)
{
    switch (e) {
    case LIBUSB_SUCCESS:
        return USBD_STATUS_SUCCESS;
    case LIBUSB_ERROR_NO_DEVICE:
        return USBD_STATUS_DEVICE_GONE;
    case LIBUSB_ERROR_PIPE:
        return USBD_STATUS_STALL_PID;
    case LIBUSB_ERROR_TIMEOUT:
        return USBD_STATUS_TIMEOUT;
    case LIBUSB_ERROR_INVALID_PARAM:
    case LIBUSB_ERROR_NOT_FOUND:
        return USBD_STATUS_INVALID_PARAMETER;
    default:
        return USBD_STATUS_DEV_NOT_RESPONDING;
    }
}

// Wraps one libusb device. It opens a handle lazily on first use and records in-flight transfers
// in m_jobs so that cancel can find the libusb transfer behind a caller's Transfer.
class LibusbDevice : public Device
{
public:
    // Takes its own reference, so the device stays valid after the device list or hotplug event
    // that supplied it lets go. The descriptor is read once and cached.
    explicit LibusbDevice(libusb_device *dev) : m_dev(libusb_ref_device(dev))
    {
        libusb_get_device_descriptor(m_dev, &m_desc);
    }
    // Claimed interfaces are released before the handle is closed, and the reference from the
    // constructor is dropped last.
    ~LibusbDevice() override
    {
        if (m_handle) {
            for (int i : m_claimed)
                libusb_release_interface(m_handle, i);
            libusb_close(m_handle);
        }
        libusb_unref_device(m_dev);
    }

    libusb_device *raw() const { return m_dev; }

    // Builds the id from the bus number and port path. For example, bus 2 with ports 1 then 4
    // gives "usb-2-1.4": the first port follows a dash and later ports follow dots. If no port
    // numbers come back, the id is just "usb-2".
    std::string instanceId() const override
    {
        uint8_t ports[8];
        int n = libusb_get_port_numbers(m_dev, ports, sizeof(ports));
        std::string id = "usb-" + std::to_string(libusb_get_bus_number(m_dev));
        for (int i = 0; i < n; ++i)
            id += (i ? "." : "-") + std::to_string(ports[i]);
        return id;
    }

    USB_DEVICE_DESCRIPTOR deviceDescriptor() const override
    {
        USB_DEVICE_DESCRIPTOR d;
        // Copies the cached libusb descriptor byte for byte into the USBD struct of the same size.
        std::memcpy(&d, &m_desc, sizeof(d));
        return d;
    }

    // The caller always learns the outcome through t->done. This happens at once when the device
    // cannot be opened or submission fails; otherwise finished calls it when libusb completes the
    // transfer.
    void submit(Transfer *t) override
    {
        if (!open()) {
            t->status = USBD_STATUS_DEVICE_GONE;
            t->done(t);
            return;
        }
        // Allocates one iso packet descriptor per caller packet, which is zero for kinds that
        // carry no packets.
        libusb_transfer *x = libusb_alloc_transfer(int(t->packets.size()));
        auto *job = new Job{this, t, x, {}};
        switch (t->kind) {
        case Transfer::Control: {
            // libusb expects the setup packet in front of the data, so a private buffer of setup
            // size plus length is built. For example, length 18 gives 8 + 18 = 26 bytes. OUT data
            // is copied in behind the setup now, and IN data is copied back out in finished.
            job->control.resize(LIBUSB_CONTROL_SETUP_SIZE + t->length);
            libusb_fill_control_setup(job->control.data(), t->setup.bmRequestType, t->setup.bRequest,
                                      t->setup.wValue, t->setup.wIndex, t->setup.wLength);
            if (!t->in() && t->length)
                std::memcpy(job->control.data() + LIBUSB_CONTROL_SETUP_SIZE, t->buffer, t->length);
            // A timeout of 0 makes libusb wait without limit.
            libusb_fill_control_transfer(x, m_handle, job->control.data(), finished, job, 0);
            break;
        }
        case Transfer::Bulk:
            libusb_fill_bulk_transfer(x, m_handle, t->endpoint, t->buffer, int(t->length), finished,
                                      job, 0);
            break;
        case Transfer::Interrupt:
            libusb_fill_interrupt_transfer(x, m_handle, t->endpoint, t->buffer, int(t->length),
                                           finished, job, 0);
            break;
        case Transfer::Isochronous:
            libusb_fill_iso_transfer(x, m_handle, t->endpoint, t->buffer, int(t->length),
                                     int(t->packets.size()), finished, job, 0);
            // Per-packet lengths are taken from the caller's packets, one descriptor each.
            for (size_t i = 0; i < t->packets.size(); ++i)
                x->iso_packet_desc[i].length = t->packets[i].length;
            break;
        }
        {
            // The job is registered before submission, so a completion arriving quickly on the
            // event thread finds it to erase, and cancel can reach it at once.
            std::lock_guard<std::mutex> lock(m_lock);
            m_jobs[t] = job;
        }
        int e = libusb_submit_transfer(x);
        // If submission fails, finished will never run for this transfer, so the job is
        // unregistered and freed here and the error code is translated.
        if (e != LIBUSB_SUCCESS) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_jobs.erase(t);
            }
            libusb_free_transfer(x);
            delete job;
            t->status = statusOfError(e);
            t->done(t);
        }
    }

    // Only asks libusb to cancel; the transfer still completes through finished, normally with a
    // cancelled status. A Transfer that is not in flight is ignored.
    void cancel(Transfer *t) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_jobs.find(t);
        if (it != m_jobs.end())
            libusb_cancel_transfer(it->second->x);
    }

    // Interfaces claimed under the old configuration are released first. A value of 0 is passed to
    // libusb as -1, which unconfigures the device; in that case nothing is claimed and the result
    // comes straight from statusOfError.
    USBD_STATUS setConfiguration(UCHAR value) override
    {
        if (!open())
            return USBD_STATUS_DEVICE_GONE;
        for (int i : m_claimed)
            libusb_release_interface(m_handle, i);
        m_claimed.clear();
        int e = libusb_set_configuration(m_handle, value ? int(value) : -1);
        if (e != LIBUSB_SUCCESS || value == 0)
            return statusOfError(e);
        libusb_config_descriptor *cfg = nullptr;
        // Every interface of the new active configuration is claimed. Interfaces that fail to
        // claim are skipped, and the call still returns success.
        if (libusb_get_active_config_descriptor(m_dev, &cfg) == LIBUSB_SUCCESS) {
            for (int i = 0; i < cfg->bNumInterfaces; ++i)
                if (libusb_claim_interface(m_handle, i) == LIBUSB_SUCCESS)
                    m_claimed.push_back(i);
            libusb_free_config_descriptor(cfg);
        }
        return USBD_STATUS_SUCCESS;
    }

    USBD_STATUS setInterface(UCHAR number, UCHAR alternate) override
    {
        if (!open())
            return USBD_STATUS_DEVICE_GONE;
        return statusOfError(libusb_set_interface_alt_setting(m_handle, number, alternate));
    }

    USBD_STATUS resetPipe(UCHAR endpoint) override
    {
        if (!open())
            return USBD_STATUS_DEVICE_GONE;
        return statusOfError(libusb_clear_halt(m_handle, endpoint));
    }

    USBD_STATUS cyclePort() override
    {
        if (!open())
            return USBD_STATUS_DEVICE_GONE;
        // A port reset through libusb; its return code is translated by statusOfError.
        return statusOfError(libusb_reset_device(m_handle));
    }

    // libusb offers no frame number: the bus's 1 ms frames are counted here.
    ULONG currentFrame() override
    {
        using namespace std::chrono;
        // The millisecond count is truncated to ULONG and wraps, so only differences between
        // readings are meaningful.
        return ULONG(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

private:
    // Links a libusb transfer back to the caller's Transfer and its owning device. For control
    // transfers it also owns the setup-plus-data buffer, which must live until completion.
    struct Job {
        LibusbDevice *owner;
        Transfer *t;
        libusb_transfer *x;
        std::vector<unsigned char> control;
    };

    // Has its own mutex, so concurrent first calls open only one handle. A failed open leaves
    // m_handle null so the next call retries. Kernel-driver auto-detach lets interface claims
    // succeed while a kernel driver is bound.
    bool open()
    {
        std::lock_guard<std::mutex> lock(m_openLock);
        if (!m_handle) {
            if (libusb_open(m_dev, &m_handle) != LIBUSB_SUCCESS) {
                m_handle = nullptr;
                return false;
            }
            libusb_set_auto_detach_kernel_driver(m_handle, 1);
        }
        return true;
    }

    // Runs from libusb event handling. The job is unregistered first, so cancel cannot reach a
    // transfer that is about to be freed; then status and lengths are copied back.
    static void LIBUSB_CALL finished(libusb_transfer *x)
    {
        auto *job = static_cast<Job *>(x->user_data);
        Transfer *t = job->t;
        {
            std::lock_guard<std::mutex> lock(job->owner->m_lock);
            job->owner->m_jobs.erase(t);
        }
        t->status = statusOf(x->status);
        t->actual = ULONG(x->actual_length);
        // Copies at most the caller's length, even if libusb reports more.
        if (t->kind == Transfer::Control && t->in() && t->actual)
            std::memcpy(t->buffer, job->control.data() + LIBUSB_CONTROL_SETUP_SIZE,
                        std::min<ULONG>(t->actual, t->length));
        // For isochronous transfers, the total becomes the sum of the packet lengths; for example,
        // packets of 188, 0 and 94 give 282.
        if (t->kind == Transfer::Isochronous) {
            t->actual = 0;
            for (size_t i = 0; i < t->packets.size(); ++i) {
                t->packets[i].actual = x->iso_packet_desc[i].actual_length;
                t->packets[i].status = statusOf(x->iso_packet_desc[i].status);
                t->actual += t->packets[i].actual;
            }
        }
        // A successful non-isochronous IN transfer shorter than requested is turned into data
        // underrun, unless the caller set shortOk.
        if (USBD_SUCCESS(t->status) && t->in() && t->kind != Transfer::Isochronous &&
            t->actual < t->length && !t->shortOk)
            t->status = USBD_STATUS_DATA_UNDERRUN;
        // The libusb transfer and job are freed before done runs, so the callback may resubmit t
        // straight away.
        libusb_free_transfer(x);
        delete job;
        t->done(t);
    }

    libusb_device *m_dev;
    libusb_device_descriptor m_desc{};
    // Guards only the creation of m_handle.
    std::mutex m_openLock;
    libusb_device_handle *m_handle = nullptr;
    // Interface numbers claimed under the current configuration; they are released on
    // reconfiguration or destruction.
    std::vector<int> m_claimed;
    // Guards m_jobs, which completion, submission and cancel reach from different threads.
    std::mutex m_lock;
    std::map<Transfer *, Job *> m_jobs;
};

// Owns the libusb context and an event thread. It finds matching devices by hotplug or by a
// one-time scan and reports arrivals and departures to the listener.
class LibusbBackend : public Backend
{
public:
    // A vendor or product of zero matches any value.
    LibusbBackend(USHORT vendor, USHORT product) : m_vendor(vendor), m_product(product) {}
    ~LibusbBackend() override { stop(); }

    // If libusb_init fails, error (when given) receives the libusb error name. The event thread
    // waits at most 100 ms per pass, so clearing m_running in stop takes effect within about that
    // time.
    bool start(Listener *listener, std::string *error) override
    {
        m_listener = listener;
        int e = libusb_init(&m_ctx);
        if (e != LIBUSB_SUCCESS) {
            m_ctx = nullptr;
            if (error)
                *error = std::string("libusb cannot start: ") + libusb_error_name(e);
            return false;
        }
        m_running = true;
        m_events = std::thread([this] {
            while (m_running) {
                timeval tv{0, 100000};
                libusb_handle_events_timeout_completed(m_ctx, &tv, nullptr);
            }
        });
        if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
            // LIBUSB_HOTPLUG_ENUMERATE also reports devices already connected as arrivals, so no
            // separate scan is needed. The vendor and product filter is handed to libusb.
            e = libusb_hotplug_register_callback(
                m_ctx,
                libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                     LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                LIBUSB_HOTPLUG_ENUMERATE, m_vendor ? m_vendor : LIBUSB_HOTPLUG_MATCH_ANY,
                m_product ? m_product : LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, hotplug,
                this, &m_hotplug);
            m_hotplugRegistered = e == LIBUSB_SUCCESS;
        }
        if (!m_hotplugRegistered) {
            // Without hotplug the devices present now are all we see.
            libusb_device **list = nullptr;
            ssize_t n = libusb_get_device_list(m_ctx, &list);
            for (ssize_t i = 0; i < n; ++i)
                arrived(list[i]);
            // Unreferencing the list is fine here, because each kept device holds its own
            // reference through LibusbDevice.
            if (n >= 0)
                libusb_free_device_list(list, 1);
        }
        return true;
    }

    // Order matters: deregister so no new arrivals come, join the event thread so no completions
    // run, drop the devices, then exit the context. A second call returns early because m_ctx is
    // null.
    void stop() override
    {
        if (!m_ctx)
            return;
        if (m_hotplugRegistered)
            libusb_hotplug_deregister_callback(m_ctx, m_hotplug);
        m_hotplugRegistered = false;
        m_running = false;
        if (m_events.joinable())
            m_events.join();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_devices.clear();
        }
        libusb_exit(m_ctx);
        m_ctx = nullptr;
    }

    bool hotplug() const override { return m_hotplugRegistered; }

private:
    static int LIBUSB_CALL hotplug(libusb_context *, libusb_device *dev, libusb_hotplug_event event,
                                   void *self)
    {
        auto *b = static_cast<LibusbBackend *>(self);
        if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED)
            b->arrived(dev);
        else
            b->left(dev);
        // Returning 0 keeps the callback registered.
        return 0;
    }

    void arrived(libusb_device *dev)
    {
        libusb_device_descriptor d;
        if (libusb_get_device_descriptor(dev, &d) != LIBUSB_SUCCESS)
            return;
        // The filter is checked again, because the scan path sees every device on the bus.
        if ((m_vendor && d.idVendor != m_vendor) || (m_product && d.idProduct != m_product))
            return;
        auto device = std::make_shared<LibusbDevice>(dev);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Duplicate arrivals of a known device are dropped, and the wrapper just built is
            // discarded.
            if (m_devices.count(dev))
                return;
            m_devices[dev] = device;
        }
        m_listener->deviceArrived(device);
    }

    void left(libusb_device *dev)
    {
        std::shared_ptr<LibusbDevice> device;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_devices.find(dev);
            if (it == m_devices.end())
                return;
            device = it->second;
            m_devices.erase(it);
        }
        // The listener gets a raw pointer; the local shared_ptr keeps the device alive until
        // deviceLeft returns.
        m_listener->deviceLeft(device.get());
    }

    USHORT m_vendor, m_product;
    Listener *m_listener = nullptr;
    libusb_context *m_ctx = nullptr;
    libusb_hotplug_callback_handle m_hotplug = 0;
    bool m_hotplugRegistered = false;
    std::atomic<bool> m_running{false};
    std::thread m_events;
    std::mutex m_lock;
    std::map<libusb_device *, std::shared_ptr<LibusbDevice>> m_devices;
};

} // namespace

// The returned backend does nothing until start is called.
std::unique_ptr<Backend> makeLibusbBackend(USHORT vendorId, USHORT productId)
{
    return std::make_unique<LibusbBackend>(vendorId, productId);
}

} // namespace usb
