// The USB transport beneath the Tempra driver: finding devices, opening one,
// and asynchronous transfers on its endpoints. Back-ends: libusb for real
// boxes, a socket client for the device simulator, an in-process fake for
// tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Outcome of one transport call or of one completed transfer.
enum class UsbStatus
{
    Ok,
    Timeout,        // the transfer timed out (ignored by the stream readers)
    Failed,         // a general failure of the transfer
    Cancelled,      // aborted through AbortPipe or when the connection closed
    Removed,        // the device is gone; nothing on it will work again
    AccessDenied,   // Open: another process holds the device
    NotConnected,   // no valid connection
    LibraryMissing, // the back-end's library cannot be used
    InitFailed,     // the device opened but its interface could not be claimed
    EnumerationFailed,
    OpenFailed, // Open failed for a reason other than AccessDenied
};

// The driver's result code for a transport status: 0 for Ok, -9 time-out,
// -12 removed, -4 not connected, -5 any other failure.
int32_t TempraCodeFromStatus(UsbStatus status);
// A few words for the status, for messages ("timed out").
std::string_view UsbStatusText(UsbStatus status);

struct UsbTransferResult
{
    UsbStatus status = UsbStatus::Ok;
    uint32_t bytes = 0;
};

// Called exactly once per accepted transfer, from a transport thread or from
// the submitting thread. It must not block or call back into the connection.
using UsbCompletion = std::function<void(const UsbTransferResult&)>;

enum class UsbPipePolicy : uint8_t
{
    AutoClearStall = 2,
};

// One opened device. Every method may be called from any thread.
class IUsbConnection
{
public:
    virtual ~IUsbConnection() = default;
    // Posts a transfer on an endpoint (bit 7 set: IN). The buffer must stay
    // valid until the completion has run. Ok: the completion will run; any
    // other status: it never runs.
    virtual UsbStatus Submit(uint8_t endpoint, uint8_t* buffer, uint32_t length,
                             UsbCompletion completion) = 0;
    // Cancels every transfer pending on the endpoint; each completes with
    // Cancelled (or its real result, when it finished first).
    virtual UsbStatus AbortPipe(uint8_t endpoint) = 0;
    virtual UsbStatus SetPipePolicy(uint8_t endpoint, UsbPipePolicy policy, uint8_t value) = 0;
    // A string descriptor as UTF-16 code units, without its 2-byte header.
    virtual UsbStatus ReadStringDescriptor(uint8_t index, uint16_t language, std::u16string& text) = 0;
    // Gives the thread that runs completions the highest priority the
    // process may set (back-ends that complete on the caller's thread: none).
    virtual void RaiseCompletionPriority() {}
};

struct UsbDeviceInfo
{
    std::string path;       // stable name of the device while attached
    std::string hardwareId; // "USB\VID_xxxx&PID_xxxx..." form
};

class IUsbTransport
{
public:
    virtual ~IUsbTransport() = default;
    // LibraryMissing when the back-end cannot work at all.
    virtual UsbStatus Available() = 0;
    // Every present device, in a stable order.
    virtual UsbStatus Enumerate(std::vector<UsbDeviceInfo>& devices) = 0;
    // Opens and claims a device. AccessDenied when another process holds it.
    virtual UsbStatus Open(const UsbDeviceInfo& device, std::unique_ptr<IUsbConnection>& connection) = 0;
    // Where the first device whose "vid_xxxx&pid_xxxx" contains pattern
    // (ignoring case) is attached: as TempraFindUsbRoute answers, the
    // generation of its root hub (2 or 3, 0 for another), or -4 when not
    // found; route and flavor are set only when found. By default the
    // kernel's USB device tree is searched.
    virtual int32_t FindRoute(const std::string& pattern, std::string& route, uint32_t& flavor);
};

// The transport the driver uses unless told otherwise: the simulator's when
// TESSALY_TEMPRA_SIM is set (not "0"), else libusb.
std::shared_ptr<IUsbTransport> DefaultTempraTransport();
