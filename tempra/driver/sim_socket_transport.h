// The transport that talks to the device simulator: one SOCK_SEQPACKET
// connection per opened device, devices found through the simulator's
// discovery files.
#pragma once

#include "tempra/driver/usb_transport.h"

#include <string>

class SimSocketTransport : public IUsbTransport
{
public:
    // folder: the discovery folder; empty for the simulator's default.
    explicit SimSocketTransport(std::string folder = {});

    UsbStatus Available() override { return UsbStatus::Ok; }
    UsbStatus Enumerate(std::vector<UsbDeviceInfo>& devices) override;
    UsbStatus Open(const UsbDeviceInfo& device, std::unique_ptr<IUsbConnection>& connection) override;
    // The simulated boxes answer as boxes on the ports of one USB 2 root
    // hub would, in the order Enumerate lists them: the n-th on port n.
    int32_t FindRoute(const std::string& pattern, std::string& route, uint32_t& flavor) override;

    // A connection over an already connected socket (taken over); used by
    // the in-process transport too.
    static UsbStatus Connect(int fd, std::unique_ptr<IUsbConnection>& connection);

private:
    std::string m_folder;
};
