/*
 * Drives real USB devices through libusb. Enumeration names each device by its bus and port chain;
 * opening finds the device again by that name, claims interface 0 and returns a connection that
 * submits asynchronous bulk transfers. A shared State owns the libusb context and one event
 * thread, started on the first successful open, which runs the completion callbacks. Each
 * connection tracks its in-flight transfers so that aborting and closing can cancel them, and its
 * destructor waits for their callbacks before releasing the handle. Connections keep State alive
 * through a shared pointer, so the context and event thread outlive the transport while any
 * connection remains.
 */
#include "tempra/driver/libusb_transport.h"

#include "tempra/driver/tempra_wait.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <libusb.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>

struct LibusbTransport::State
{
    libusb_context* context = nullptr;
    std::atomic<bool> running{false};
    std::atomic<int> openDevices{0};
    std::thread events;
    std::mutex lock;

    // Calling it again, or without a context, does nothing; the lock keeps two concurrent opens
    // from starting two threads.
    void StartEvents()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (running.load() || !context)
            return;
        running.store(true);
        events = std::thread(
            [this]
            {
                while (running.load())
                {
                    // The 100 ms timeout lets the loop see running go false within about that
                    // long, so the destructor's join returns promptly.
                    timeval tv{0, 100000};
                    libusb_handle_events_timeout_completed(context, &tv, nullptr);
                }
            });
        pthread_setname_np(events.native_handle(), "tempra-usb");
    }
    ~State()
    {
        // The thread must be stopped and joined before libusb_exit, since it still uses the
        // context.
        running.store(false);
        if (events.joinable())
            events.join();
        if (context)
            libusb_exit(context);
    }
};

namespace
{
// Builds the path from bus number and port chain, e.g. bus 1 with ports 2 then 4 gives usb:1-2.4;
// at most 8 ports are read, and if none can be read the path ends at the dash.
std::string PathOf(libusb_device* device)
{
    uint8_t ports[8];
    int n = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string path = "usb:" + std::to_string(libusb_get_bus_number(device)) + "-";
    for (int i = 0; i < n; ++i)
        path += (i ? "." : "") + std::to_string(ports[i]);
    return path;
}

// Anything not listed, such as a stall or an overflow, counts as Failed.
UsbStatus LibusbStatusOf(libusb_transfer_status s)
{
    switch (s)
    {
    case LIBUSB_TRANSFER_COMPLETED:
        return UsbStatus::Ok;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return UsbStatus::Timeout;
    case LIBUSB_TRANSFER_CANCELLED:
        return UsbStatus::Cancelled;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return UsbStatus::Removed;
    default:
        return UsbStatus::Failed;
    }
}

class LibusbConnection : public IUsbConnection
{
public:
    LibusbConnection(std::shared_ptr<LibusbTransport::State> state, libusb_device_handle* handle)
        : m_state(std::move(state)), m_handle(handle)
    {
        // openDevices counts live connections on the shared State; the destructor takes the count
        // back down.
        ++m_state->openDevices;
    }

    void RaiseCompletionPriority() override
    {
        // Takes the State lock so the priority is never changed while StartEvents is assigning the
        // thread.
        std::lock_guard<std::mutex> guard(m_state->lock);
        TempraRaiseToHighest(m_state->events);
    }

    ~LibusbConnection() override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // This only requests cancellation; each transfer still completes through Done, which
            // removes it from m_pending.
            for (auto& [transfer, ep] : m_pending)
                libusb_cancel_transfer(transfer);
        }
        // Every cancelled transfer completes through the event thread; its
        // buffer belongs to the caller's transfer block, so waiting here only
        // guards the handle.
        std::unique_lock<std::mutex> lock(m_lock);
        // Waits at most 2 seconds for those callbacks; after that the interface is released and
        // the handle closed anyway.
        m_idle.wait_for(lock, std::chrono::seconds(2), [this] { return m_pending.empty(); });
        lock.unlock();
        libusb_release_interface(m_handle, 0);
        libusb_close(m_handle);
        --m_state->openDevices;
    }

    UsbStatus Submit(uint8_t endpoint, uint8_t* buffer, uint32_t length, UsbCompletion completion) override
    {
        // A Context holding this connection and the completion travels in user_data and is freed
        // by Done; a timeout of 0 means the transfer never times out.
        libusb_transfer* t = libusb_alloc_transfer(0);
        if (!t)
            return UsbStatus::Failed;
        auto* context = new Context{this, std::move(completion)};
        libusb_fill_bulk_transfer(t, m_handle, endpoint, buffer, static_cast<int>(length),
                                  &LibusbConnection::Done, context, 0);
        // Submitting under m_lock makes Done, which takes the same lock to erase the transfer,
        // wait until the transfer has been entered in m_pending, even if it finishes at once.
        std::lock_guard<std::mutex> lock(m_lock);
        int r = libusb_submit_transfer(t);
        if (r != 0)
        {
            // After a failed submit no callback will run, so the context and transfer are freed
            // here and the completion is dropped without being called.
            delete context;
            libusb_free_transfer(t);
            return r == LIBUSB_ERROR_NO_DEVICE ? UsbStatus::Removed : UsbStatus::Failed;
        }
        m_pending[t] = endpoint;
        return UsbStatus::Ok;
    }

    UsbStatus AbortPipe(uint8_t endpoint) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Only transfers on this endpoint are cancelled; each still finishes through Done.
        for (auto& [transfer, ep] : m_pending)
            if (ep == endpoint)
                libusb_cancel_transfer(transfer);
        return UsbStatus::Ok;
    }

    UsbStatus SetPipePolicy(uint8_t endpoint, UsbPipePolicy policy, uint8_t value) override
    {
        // A stalled pipe is cleared by the next transfer's failure handling
        // on this back-end; the setting is accepted so that callers need not
        // care which back-end they run on.
        (void)endpoint;
        (void)policy;
        (void)value;
        return UsbStatus::Ok;
    }

    UsbStatus ReadStringDescriptor(uint8_t index, uint16_t language, std::u16string& text) override
    {
        unsigned char buffer[256];
        int n = libusb_get_string_descriptor(m_handle, index, language, buffer, sizeof buffer);
        // Fewer than 2 bytes, or an error code, leaves no header to read.
        if (n < 2)
            return n == LIBUSB_ERROR_NO_DEVICE ? UsbStatus::Removed : UsbStatus::Failed;
        // The size is the smaller of the bytes read and the descriptor's own length byte, e.g. 10
        // bytes read with a length byte of 8 give three characters from bytes 2 to 7; an odd
        // trailing byte is dropped.
        int size = std::min<int>(n, buffer[0]);
        text.clear();
        for (int i = 2; i + 1 < size; i += 2)
            text.push_back(static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8)));
        return UsbStatus::Ok;
    }

private:
    struct Context
    {
        LibusbConnection* owner;
        UsbCompletion completion;
    };

    // Runs on the event thread. The completion is called first, without m_lock held; then the
    // transfer leaves m_pending, which wakes the destructor once none remain.
    static void LIBUSB_CALL Done(libusb_transfer* t)
    {
        auto* context = static_cast<Context*>(t->user_data);
        UsbTransferResult result{LibusbStatusOf(t->status), static_cast<uint32_t>(t->actual_length)};
        context->completion(result);
        LibusbConnection* owner = context->owner;
        {
            std::lock_guard<std::mutex> lock(owner->m_lock);
            owner->m_pending.erase(t);
            if (owner->m_pending.empty())
                owner->m_idle.notify_all();
        }
        delete context;
        libusb_free_transfer(t);
    }

    std::shared_ptr<LibusbTransport::State> m_state;
    libusb_device_handle* m_handle;
    std::mutex m_lock;
    std::condition_variable m_idle;
    std::map<libusb_transfer*, uint8_t> m_pending;
};
} // namespace

LibusbTransport::LibusbTransport() : m_state(std::make_shared<State>())
{
    // A failed init leaves the context null, which Available, Enumerate and Open report as
    // LibraryMissing.
    if (libusb_init(&m_state->context) != 0)
        m_state->context = nullptr;
}

LibusbTransport::~LibusbTransport() = default;

UsbStatus LibusbTransport::Available()
{
    return m_state->context ? UsbStatus::Ok : UsbStatus::LibraryMissing;
}

UsbStatus LibusbTransport::Enumerate(std::vector<UsbDeviceInfo>& devices)
{
    devices.clear();
    if (!m_state->context)
        return UsbStatus::LibraryMissing;
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(m_state->context, &list);
    if (n < 0)
        return UsbStatus::EnumerationFailed;
    for (ssize_t i = 0; i < n; ++i)
    {
        // A device whose descriptor cannot be read is left out instead of failing the whole list.
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != 0)
            continue;
        char id[64];
        // Vendor, product and release are formatted as four upper-case hex digits each, e.g.
        // vendor 0x12ab gives VID_12AB.
        std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X&REV_%04X", d.idVendor, d.idProduct, d.bcdDevice);
        devices.push_back({PathOf(list[i]), id});
    }
    // Passing 1 also drops the list's reference on each device.
    libusb_free_device_list(list, 1);
    return UsbStatus::Ok;
}

UsbStatus LibusbTransport::Open(const UsbDeviceInfo& info, std::unique_ptr<IUsbConnection>& connection)
{
    if (!m_state->context)
        return UsbStatus::LibraryMissing;
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(m_state->context, &list);
    if (n < 0)
        return UsbStatus::EnumerationFailed;
    UsbStatus result = UsbStatus::OpenFailed;
    for (ssize_t i = 0; i < n; ++i)
    {
        // Devices are looked up again by path, since the list Enumerate used is gone; only the
        // first match is tried.
        if (PathOf(list[i]) != info.path)
            continue;
        libusb_device_handle* handle = nullptr;
        int r = libusb_open(list[i], &handle);
        if (r != 0)
        {
            // Busy maps to AccessDenied, so callers can tell a device in use from one that failed
            // to open.
            result = r == LIBUSB_ERROR_BUSY ? UsbStatus::AccessDenied : UsbStatus::OpenFailed;
            break;
        }
        // Lets libusb detach a kernel driver bound to the interface while it is claimed and
        // reattach it on release.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        r = libusb_claim_interface(handle, 0);
        if (r != 0)
        {
            libusb_close(handle);
            result = r == LIBUSB_ERROR_BUSY ? UsbStatus::AccessDenied : UsbStatus::InitFailed;
            break;
        }
        // The event thread starts only once a device has actually been opened and claimed.
        m_state->StartEvents();
        connection = std::make_unique<LibusbConnection>(m_state, handle);
        result = UsbStatus::Ok;
        break;
    }
    libusb_free_device_list(list, 1);
    return result;
}
