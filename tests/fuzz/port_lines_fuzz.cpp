// The raw I/O port device's reader (the line reader the parallel port shares):
// a port's values polled through the port driver, inverted, masked,
// debounced bit by bit and turned into presses and releases. The first four
// bytes are the settings (size, mask, inversion, debounce time); then each
// poll is one byte of clock time in milliseconds and four of the port's
// value.
#include <cstdint>
#include <memory>

#include "common/rte_exception.h"
#include "core/runtime/port_client_driver.h"
#include "core/runtime/port_driver_accessors.h"
#include "core/runtime/runtime_state.h"
#include "devices/busio/port_input_device.h"
#include "devices/common/tests/support/queued_records.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_devices/fake_port_io.h"

namespace
{

constexpr uint16_t kPortLinesAddress = 0x300;
std::shared_ptr<tessaly::FakePortSpace> g_portLinesSpace;

std::unique_ptr<CPortClientDriverBase> PortLinesDriver()
{
    return std::make_unique<CPortClientDriverAnsi>(g_portLinesSpace);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    static tessaly::FakeClock clock;
    static const bool ready = []
    {
        g_portLinesSpace = std::make_shared<tessaly::FakePortSpace>();
        SetPortClientDriverSources(&PortLinesDriver, {});
        qzxSetRealtimeClock(&clock);
        return true;
    }();
    (void)ready;
    clock.SetMilliseconds(1000);
    const int32_t sizes[] = {8, 16, 32, 8, 16, 32, 0, 24};
    PortDeviceInfo info;
    info.Address = kPortLinesAddress;
    info.Size = sizes[data[0] % 8];
    info.Mask = static_cast<int32_t>(0x01010101u * data[1]);
    info.Invert = data[2] & 1;
    info.CollectionMode = 1 + (data[2] >> 1) % 3;
    info.Debounce = static_cast<int8_t>(data[3]);
    CPortInputDevice* device = new CPortInputDevice();
    device->SetName("Port");
    try
    {
        device->OpenWithDeviceInfo(info);
        for (size_t at = 4; at + 5 <= size; at += 5)
        {
            clock.AdvanceMilliseconds(data[at]);
            for (int i = 0; i < 4; ++i)
                g_portLinesSpace->SetRegister(static_cast<uint16_t>(kPortLinesAddress + i), data[at + 1 + i]);
            device->UpdateRawInputData(false);
            (void)devices_test::TakeQueuedRecords(*device);
        }
    }
    catch (const CRteException&)
    {
        // Settings the device refuses: the error the script would see.
    }
    device->Close();
    device->Release();
    return 0;
}
