// From a button press of the simulated box to the response the input
// framework makes of it on the script thread, against the simulator's own
// time stamp of the moment the box sent the event: the goal is one yield
// pass plus the driver's event read. The script thread here polls the
// device as the yield loop does, either spinning (the hand-over alone) or
// once per millisecond (a yield loop that sleeps 1 ms per pass); the
// driver's own hand-over (the box's send to its queue) is shown beside it.
#include "tempra/driver/client/client_driver.h"
#include "tempra/driver/tempra_event.h"
#include "tempra/driver/tempra_usb_device.h"
#include "tempra/driver/tests/support/in_process_sim.h"
#include "tempra/objects/tempra_input_device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

namespace sim = tessaly::tempra::sim;

namespace
{

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

class BenchDevice : public CTempraInputDevice
{
public:
    using CTempraInputDevice::CTempraInputDevice;
    void PollOnce() { Poll(); }
};

} // namespace

int main()
{
    CTempraUsbDevice::SetModuleBinding(&InProcessSim::HostNow, [](const std::string&) {});
    auto simulator = std::make_shared<InProcessSim>();
    std::atomic<uint64_t> buttonSent{0};
    simulator->SetSendObserver(
        [&](size_t, const sim::WireMessage& m, uint64_t sentUs)
        {
            if (m.header.kind != sim::WireKind::Complete || m.header.endpoint != TEMPRA_EP_EVENTS)
                return;
            for (size_t at = 0; at + kTempraRawEventSize <= m.payload.size(); at += kTempraRawEventSize)
                if (m.payload[at] == TEMPRA_EVENT_BUTTONS)
                    buttonSent.store(sentUs);
        });
    sim::DeviceConfig config;
    config.serial = "BENCH1";
    config.countIntervalUs = 100000000;
    const size_t dev = simulator->Add(config);
    const std::string identity =
        (std::filesystem::temp_directory_path() / "temprakit_bench_identity.xml").string();
    CTempraInputDevice::SetDeviceTableFactory(
        [&] { return std::make_unique<CTempraIdentityTable>(identity, simulator); });
    CTempraInputDevice::SetSettleTimes(0, 0);
    auto usb = std::make_unique<CTempraUsbDevice>(simulator);
    CTempraUsbDevice* driver = usb.get();
    auto* device = new BenchDevice(std::make_unique<CTempraClientDriverWrapper>(std::move(usb)));
    // The in-process simulator frees a device that the device table's probe
    // closed on its own pump thread, a moment later: the open may have to
    // wait for it.
    for (int attempt = 1;; ++attempt)
    {
        try
        {
            device->OpenWith(0, qzPressesAndReleases, false, "");
            break;
        }
        catch (const CRteException& e)
        {
            if (attempt == 20)
            {
                std::fprintf(stderr, "open failed: %u %s\n", e.ErrNum(), e.ErrMsg());
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    double spinP99 = 0;
    for (int paced = 0; paced < 2; ++paced)
    {
        std::vector<double> response, passes, queued;
        const int rounds = paced ? 500 : 2000;
        for (int i = 0; i < rounds; ++i)
        {
            buttonSent.store(0);
            const uint32_t before = device->GetAcceptedCount();
            simulator->Control(dev, (device->GetProcessedCount() % 2) ? "release 3" : "press 3");
            // The response is made by the poll that takes the event: its
            // time is taken then, not after the rest of that pass.
            uint64_t made = 0;
            while (made == 0)
            {
                const uint64_t passStart = InProcessSim::HostNow();
                device->PollOnce();
                if (device->GetAcceptedCount() != before)
                    made = InProcessSim::HostNow();
                if (paced)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    passes.push_back(static_cast<double>(InProcessSim::HostNow() - passStart));
                }
            }
            const uint64_t sent = buttonSent.load(), inQueue = driver->LastButtonQueuedAt();
            if (sent != 0 && made >= sent)
                response.push_back(static_cast<double>(made - sent));
            if (sent != 0 && inQueue >= sent)
                queued.push_back(static_cast<double>(inQueue - sent));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        std::printf("%s: box send -> response made: p50 %.1f us, p99 %.1f us, max %.1f us (%zu of %d)\n",
                    paced ? "yield pass of 1 ms" : "spinning yield loop", Percentile(response, 0.5),
                    Percentile(response, 0.99), Percentile(response, 1.0), response.size(), rounds);
        std::printf("  of which box send -> driver's queue: p50 %.1f us, p99 %.1f us\n", Percentile(queued, 0.5),
                    Percentile(queued, 0.99));
        if (paced)
        {
            // The bound: one whole pass as this machine ran it, plus the
            // hand-over the spinning loop measured.
            const double bound = Percentile(passes, 0.99) + spinP99;
            std::printf(
                "  one pass here: p50 %.1f us, p99 %.1f us; goal p99 <= pass p99 + spinning p99 = %.1f us, "
                "ratio %.2f\n",
                Percentile(passes, 0.5), Percentile(passes, 0.99), bound, Percentile(response, 0.99) / bound);
        }
        else
        {
            spinP99 = Percentile(response, 0.99);
        }
    }
    device->Close();
    device->Release();
    return 0;
}
