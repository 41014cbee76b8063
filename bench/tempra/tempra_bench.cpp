// Tempra driver timing against the simulator's device model, in real time:
//  1. a device event's way from the moment the device sends it to the host
//     time stamp and to the queue the script thread drains (p50, p99), with
//     the goal of 50 us at p99 as the peer limit;
//  2. the driver's CPU per second of analog stream with all four channels at
//     the full sample budget, as a fraction of one core (goal 5%).
#include "tempra/driver/tempra_usb_device.h"
#include "tempra/driver/tests/support/in_process_sim.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}
} // namespace

int main()
{
    CTempraUsbDevice::SetModuleBinding(&InProcessSim::HostNow, [](const std::string&) {});
    auto simulator = std::make_shared<InProcessSim>();
    tessaly::tempra::sim::DeviceConfig config;
    config.countIntervalUs = 100000000;
    size_t dev = simulator->Add(config);
    CTempraUsbDevice device(simulator);
    if (device.Open("") != 0)
    {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }

    // 1. Event latency.
    std::vector<double> stamp, queue;
    for (int i = 0; i < 2000; ++i)
    {
        uint64_t sent = InProcessSim::HostNow();
        simulator->Control(dev, i % 2 ? "release 1" : "press 1");
        TEMPRA_EVENT e;
        while (!device.PopButtonEvent(e))
        {
        }
        uint64_t popped = InProcessSim::HostNow();
        stamp.push_back(static_cast<double>(e.hostTime - sent));
        queue.push_back(static_cast<double>(popped - sent));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    double p99 = Percentile(queue, 0.99);
    std::printf("event -> host stamp: p50 %.1f us, p99 %.1f us\n", Percentile(stamp, 0.5),
                Percentile(stamp, 0.99));
    std::printf("event -> queue:      p50 %.1f us, p99 %.1f us (goal 50 us, ratio %.2f)\n",
                Percentile(queue, 0.5), p99, p99 / 50.0);

    // 2. CPU of the analog stream at the full budget, logs written.
    for (int ch = 1; ch <= 4; ++ch)
    {
        device.SetSampleRate(ch, 48000);
        device.ChannelSettings(ch)->logName = "/tmp/tempra_bench_analog" + std::to_string(ch) + ".xls";
        device.StartRecording(ch);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<TempraSampleRef> samples;
    double cpu0 = ProcessCpuSeconds(), pump0 = simulator->PumpCpuSeconds(dev);
    uint64_t wall0 = InProcessSim::HostNow(), count0 = 0;
    for (int ch = 0; ch < 4; ++ch)
        count0 += device.Dispatcher()->Counter(ch);
    while (InProcessSim::HostNow() - wall0 < 3000000)
    {
        // The script thread's share: up to 1000 samples per poll.
        samples.clear();
        device.TakeSamples(samples, 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double seconds = (InProcessSim::HostNow() - wall0) / 1e6;
    double cpu = ProcessCpuSeconds() - cpu0 - (simulator->PumpCpuSeconds(dev) - pump0);
    uint64_t count1 = 0;
    for (int ch = 0; ch < 4; ++ch)
        count1 += device.Dispatcher()->Counter(ch);
    double fraction = cpu / seconds;
    std::printf("analog stream: %.0f samples/s, driver CPU %.2f%% of one core (goal 5%%, ratio %.2f)\n",
                (count1 - count0) / seconds, fraction * 100, fraction / 0.05);
    device.Close();
    for (int ch = 1; ch <= 4; ++ch)
        std::remove(("/tmp/tempra_bench_analog" + std::to_string(ch) + ".xls").c_str());
    return 0;
}
