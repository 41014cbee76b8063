// The serial line device's reader: what a peer sends on a pseudo-terminal is
// polled into the device's queue, and the script's reads take it as bytes,
// integers and texts. The first byte says how many of the following bytes
// the peer sends (more than the queue holds are dropped by the queue); the
// rest are the reads, one byte each, some followed by their count.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/runtime_state.h"
#include "devices/comline/comline_module.h"
#include "devices/comline/serial_device.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fuzz/line_reads.h"
#include "tests/pty/pty_pair.h"

namespace
{

struct SerialFuzzLine
{
    tessaly::test::PtyPair pty;
    tessaly::FakeClock clock;
    CSerialDevice* device = nullptr;

    SerialFuzzLine()
    {
        ::setenv("TESSALY_COM3", pty.DevicePath().c_str(), 1);
        clock.SetMilliseconds(5000);
        qzxSetRealtimeClock(&clock);
        device = new CSerialDevice();
        device->SetName("Line");
        const comlinekit::SerialDeviceInfo info{3, 115200, 8, 0, 0};
        device->OpenWithDeviceInfo(&info);
    }
};

// Polls until the count is queued or the line has been quiet for a while
// (a pseudo-terminal hands bytes over asynchronously).
void SerialFuzzPoll(CSerialDevice& device, int32_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    for (;;)
    {
        device.PollPort();
        if (device.GetInputCount() >= count || std::chrono::steady_clock::now() > deadline)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SerialFuzzLine line;
    if (size == 0)
        return 0;
    CSerialDevice& device = *line.device;
    const size_t sent = std::min<size_t>(data[0], size - 1);
    line.pty.Send(std::vector<uint8_t>(data + 1, data + 1 + sent));
    SerialFuzzPoll(device, static_cast<int32_t>(std::min<size_t>(sent, CSerialDevice::kQueueSize)));
    fuzz::RunLineReads(data, size, 1 + sent, [&device](uint8_t) -> CSerialDevice& { return device; });
    // The next input starts with an empty queue of the full size.
    device.SetInputMaxCount(static_cast<int32_t>(CSerialDevice::kQueueSize));
    device.FlushInputBuffer();
    return 0;
}
