// The libusb back-end against a real box, when one is attached.
#include "tempra/driver/libusb_transport.h"
#include "tempra/driver/tempra_usb_device.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

namespace
{
// Microseconds on the steady clock, handed to the module as its time source; this clock never
// steps back when the wall clock is changed.
uint64_t LibusbTransportNow()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
} // namespace

TEST(TempraLibusb, EnumeratesWithoutADevice)
{
    auto transport = std::make_shared<LibusbTransport>();
    // Skips rather than fails where libusb cannot start, so machines without USB still pass.
    if (transport->Available() != UsbStatus::Ok)
        GTEST_SKIP() << "libusb cannot be initialised on this machine (no USB subsystem)";
    std::vector<UsbDeviceInfo> devices;
    EXPECT_EQ(transport->Enumerate(devices), UsbStatus::Ok);
    CTempraUsbDevice device(transport);
    uint8_t count = 0;
    std::string list;
    // Enumerating with no box attached must still answer 0.
    EXPECT_EQ(device.Enumerate(nullptr, count, list), 0);
}

TEST(TempraLibusb, OpensAnAttachedBox)
{
    auto transport = std::make_shared<LibusbTransport>();
    if (transport->Available() != UsbStatus::Ok)
        GTEST_SKIP() << "libusb cannot be initialised on this machine (no USB subsystem)";
    CTempraUsbDevice device(transport);
    uint8_t count = 0;
    std::string list;
    device.Enumerate(nullptr, count, list);
    // The count Enumerate filled in: zero attached boxes means there is nothing to open.
    if (count == 0)
        GTEST_SKIP() << "no Tempra box is attached to this machine";
    // The binding is set before Open and cleared at the end. Failed EXPECT checks do not leave the
    // test, so the clearing still runs and later tests do not inherit this clock.
    CTempraUsbDevice::SetModuleBinding(&LibusbTransportNow, [](const std::string&) {});
    int32_t r = device.Open("");
    // A negative result is a failure; its text is printed with it.
    EXPECT_GE(r, 0) << TempraResultText(r);
    if (r >= 0)
    {
        EXPECT_FALSE(device.SerialNumber().empty());
        EXPECT_EQ(device.Close(), 0);
    }
    CTempraUsbDevice::SetModuleBinding(nullptr, nullptr);
}
