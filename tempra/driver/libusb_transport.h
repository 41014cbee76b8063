// The transport for real Tempra boxes: libusb-1.0 with asynchronous bulk
// transfers and one event-handling thread per transport.
#pragma once

#include "tempra/driver/usb_transport.h"

class LibusbTransport : public IUsbTransport
{
public:
    LibusbTransport();
    ~LibusbTransport() override;

    UsbStatus Available() override;
    UsbStatus Enumerate(std::vector<UsbDeviceInfo>& devices) override;
    UsbStatus Open(const UsbDeviceInfo& device, std::unique_ptr<IUsbConnection>& connection) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
