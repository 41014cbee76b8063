#include "tempra/driver/libusb_transport.h"
#include "tempra/driver/usb_transport.h"

#include <cstdlib>
#include <mutex>

std::shared_ptr<IUsbTransport> DefaultTempraTransport()
{
    static std::mutex lock;
    static std::shared_ptr<IUsbTransport> transport;
    std::lock_guard<std::mutex> guard(lock);
    if (!transport)
        transport = std::make_shared<LibusbTransport>();
    return transport;
}
