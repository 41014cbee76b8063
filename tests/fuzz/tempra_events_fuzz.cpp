// The Tempra box's event records as its reader thread receives them: any
// bytes handed over in transfers of the sizes the first byte chooses, then
// every queued event taken off again as the script thread would.
#include <cstdint>
#include <memory>

#include "tempra/driver/fake_usb_transport.h"
#include "tempra/driver/tempra_event.h"
#include "tempra/driver/tempra_usb_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static CTempraUsbDevice device{std::make_shared<FakeUsbTransport>()};
    const size_t transfer = 10u * (1 + data[0] % 8) + data[0] / 64;
    uint64_t host = 1000;
    for (size_t at = 1; at < size; at += transfer)
    {
        const size_t n = transfer < size - at ? transfer : size - at;
        device.HandleEventRecords(data + at, static_cast<uint32_t>(n), host++);
    }
    TEMPRA_EVENT event;
    while (device.PopButtonEvent(event))
    {
    }
    while (device.PopStatusEvent(event))
    {
    }
    device.GetLastButtonEvent(event);
    return 0;
}
