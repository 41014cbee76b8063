// The socket device's reader: what a TCP peer sends is taken by the
// device's reader thread into its read queue, and the script's reads take it
// as bytes, integers and texts. The first byte says how many of the
// following bytes the peer sends; the rest are the reads, one byte each,
// some followed by their count. Two devices are connected, one reading
// integers least significant byte first and one most significant first; the
// reads' top bit chooses the device.
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/runtime/runtime_state.h"
#include "devices/socket/socket_device.h"
#include "devices/socket/tests/support/loopback_peer.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fuzz/line_reads.h"

namespace
{

struct SocketFuzzLine
{
    wirekit_test::LoopbackTcpServer server;
    CSocketDevice* device = nullptr;
};

struct SocketFuzzPeers
{
    tessaly::FakeClock clock;
    SocketFuzzLine lines[2];

    SocketFuzzPeers()
    {
        clock.SetMilliseconds(5000);
        qzxSetRealtimeClock(&clock);
        for (int order = 0; order < 2; ++order)
        {
            SocketFuzzLine& line = lines[order];
            line.device = new CSocketDevice();
            line.device->SetName(order ? "WireBig" : "WireLittle");
            CSocketDeviceInfo info;
            info.Server = "127.0.0.1";
            info.Port = line.server.Port();
            info.ByteOrdering = order;
            line.device->SetDeviceInfo(info);
            line.device->Open();
            line.server.Accept();
        }
    }
};

// Waits until the count is queued or the line has been quiet for a while.
void SocketFuzzWait(CSocketDevice& device, int32_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (device.GetInputCount() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SocketFuzzPeers peers;
    if (size == 0)
        return 0;
    const size_t sent = std::min<size_t>(data[0], size - 1);
    const std::vector<uint8_t> bytes(data + 1, data + 1 + sent);
    for (SocketFuzzLine& line : peers.lines)
    {
        line.server.Send(bytes);
        SocketFuzzWait(*line.device, static_cast<int32_t>(sent));
    }
    fuzz::RunLineReads(data, size, 1 + sent,
                       [](uint8_t read) -> CSocketDevice& { return *peers.lines[read >> 7].device; });
    for (SocketFuzzLine& line : peers.lines)
    {
        line.device->SetInputMaxCount(CSocketDevice::kReadQueueSize);
        line.device->FlushInputBuffer();
    }
    return 0;
}
