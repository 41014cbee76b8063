// Tempra driver timing against the simulator's device model, in real time:
//  1. a device event's way from the moment the simulated device sends it to
//     the driver's host time stamp and to the queue the script thread drains
//     (p50, p99), against the goal of 50 us at p99, with the bare wake-up of
//     a thread blocked on a socket pair beside it (the floor this machine
//     sets for any hand-over at that moment);
//  2. the driver's CPU per second of analog stream with all four channels at
//     the full sample budget and their logs written, as a fraction of one
//     core (goal 5%): the driver's threads plus the script thread's draining,
//     not the simulated device and not the bench's own sleeping.
#include "tempra/driver/tempra_usb_device.h"
#include "tempra/driver/tempra_wait.h"
#include "tempra/driver/tests/support/in_process_sim.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace sim = tessaly::tempra::sim;

namespace
{
double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// CPU seconds of this process's threads whose name starts with "tempra-",
// by name, the simulated device's pump ("tempra-sim") left out.
std::map<std::string, double> DriverThreadsCpuSeconds()
{
    std::map<std::string, double> total;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return total;
    while (dirent* e = readdir(dir))
    {
        if (e->d_name[0] == '.')
            continue;
        std::string task = std::string("/proc/self/task/") + e->d_name;
        std::string name;
        std::ifstream(task + "/comm") >> name;
        if (name.rfind("tempra-", 0) != 0 || name == "tempra-sim")
            continue;
        unsigned long long ns = 0;
        std::ifstream(task + "/schedstat") >> ns;
        total[name] += ns / 1e9;
    }
    closedir(dir);
    return total;
}

// A thread at the event reader's priority blocked in recv on a socket pair:
// microseconds from send to its wake-up.
std::vector<double> BareWakeUps(int count)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return {};
    std::vector<double> out;
    std::thread receiver(
        [&]
        {
            uint64_t sent = 0;
            while (recv(pair[1], &sent, sizeof sent, 0) == sizeof sent && sent != 0)
                out.push_back(static_cast<double>(InProcessSim::HostNow() - sent));
        });
    TempraRaiseToHighest(receiver);
    for (int i = 0; i < count; ++i)
    {
        uint64_t now = InProcessSim::HostNow();
        send(pair[0], &now, sizeof now, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    uint64_t end = 0;
    send(pair[0], &end, sizeof end, 0);
    receiver.join();
    close(pair[0]);
    close(pair[1]);
    return out;
}

// The driver's CPU while the four channels stream at the full budget.
void MeasureAnalog(CTempraUsbDevice& device, int pump)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<TempraSampleRef> samples;
    std::map<std::string, double> driver0 = DriverThreadsCpuSeconds();
    double drain = 0;
    uint64_t wall0 = InProcessSim::HostNow(), count0 = 0;
    for (int ch = 0; ch < 4; ++ch)
        count0 += device.Dispatcher()->Counter(ch);
    while (InProcessSim::HostNow() - wall0 < 3000000)
    {
        // The script thread's share: up to 1000 samples per poll, dropped again.
        double t0 = ThreadCpuSeconds();
        device.TakeSamples(samples, 1000);
        samples.clear();
        drain += ThreadCpuSeconds() - t0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double seconds = (InProcessSim::HostNow() - wall0) / 1e6;
    double threads = 0;
    std::string each;
    for (const auto& [name, cpu] : DriverThreadsCpuSeconds())
    {
        double used = cpu - driver0[name];
        threads += used;
        char part[64];
        std::snprintf(part, sizeof part, " %s %.2f%%", name.c_str(), used / seconds * 100);
        each += part;
    }
    uint64_t count1 = 0;
    for (int ch = 0; ch < 4; ++ch)
        count1 += device.Dispatcher()->Counter(ch);
    double fraction = (threads + drain) / seconds;
    std::printf(
        "pump interval %d ms: %.0f samples/s; driver threads %.2f%%, draining %.2f%%: %.2f%% of one core "
        "(goal 5%%, ratio %.2f)\n",
        std::max(pump, 1), (count1 - count0) / seconds, threads / seconds * 100, drain / seconds * 100,
        fraction * 100, fraction / 0.05);
    std::printf("  by thread:%s\n", each.c_str());
}

// The driver's own work per record, without thread hand-overs: transfers of
// long records on four channels parsed, dispatched into samples and rows of
// four logs, and drained as the script thread would, on this thread's CPU
// clock. Scaled to the full budget it is the share of a core the stream
// costs before any wake-up.
void MeasureDispatch()
{
    std::unique_ptr<CTempraAnalogInChannelSettings> owned[5];
    std::array<CTempraAnalogInChannelSettings*, 5> settings{};
    for (int ch = 1; ch <= 5; ++ch)
    {
        owned[ch - 1] = std::make_unique<CTempraAnalogInChannelSettings>(ch);
        owned[ch - 1]->logName = "/tmp/tempra_bench_dispatch" + std::to_string(ch) + ".xls";
        settings[ch - 1] = owned[ch - 1].get();
    }
    CTempraAnalogInDispatcher dispatcher(settings, &InProcessSim::HostNow, [] { return false; });
    for (int ch = 1; ch <= 4; ++ch)
    {
        settings[ch - 1]->recording = true;
        dispatcher.OnChannelChanged(ch, 1);
    }
    struct Batch : CTempraAnalogInParser::Sink
    {
        uint8_t records[512][8];
        size_t n = 0;
        void OnRecord(const uint8_t* record, uint32_t) override { std::memcpy(records[n++], record, 8); }
        void OnGap(int, uint8_t, uint8_t) override {}
    } sink;
    CTempraAnalogInParser parser;
    const int transfers = 4000; // 512 records each
    std::vector<uint8_t> buffer(kTempraAnalogReadSize);
    uint8_t sequence[4] = {};
    uint64_t deviceUs = 1000000;
    std::vector<TempraSampleRef> samples;
    double t0 = ThreadCpuSeconds();
    for (int t = 0; t < transfers; ++t)
    {
        for (size_t r = 0; r < buffer.size() / 8; ++r)
        {
            int ch = static_cast<int>(r & 3);
            // A smooth signal, as the box's inputs give.
            double phase = (t * 128.0 + static_cast<double>(r / 4)) / 4800.0 + ch;
            uint16_t value = static_cast<uint16_t>(2048 + 1800 * std::sin(phase * 6.283185307179586));
            uint16_t head = static_cast<uint16_t>(0x8000 | 0x4000 | (ch << 12) | value);
            uint8_t* at = &buffer[r * 8];
            at[0] = static_cast<uint8_t>(head);
            at[1] = static_cast<uint8_t>(head >> 8);
            at[2] = sequence[ch]++ & 0x7F;
            at[3] = static_cast<uint8_t>(deviceUs >> 32);
            std::memcpy(at + 4, &deviceUs, 4);
            deviceUs += ch == 3 ? 21 : 0;
        }
        parser.Parse(buffer.data(), static_cast<uint32_t>(buffer.size()), sink);
        dispatcher.AddRecords(sink.records, sink.n);
        sink.n = 0;
        if (t % 2 == 1)
        {
            dispatcher.Take(samples, 1000);
            samples.clear();
        }
    }
    double cpu = ThreadCpuSeconds() - t0;
    double records = transfers * 512.0, perRecord = cpu / records;
    std::printf("dispatch alone: %.0f ns per record (parse, sample, ring, four logs, drain): "
                "%.2f%% of one core at %.0f records/s\n",
                perRecord * 1e9, perRecord * kTempraMaxSampleBudget * 100, kTempraMaxSampleBudget);
    for (int ch = 1; ch <= 5; ++ch)
        std::remove(owned[ch - 1]->logName.c_str());
}
} // namespace

int main(int argc, char** argv)
{
    // One part alone ("events", "analog" or "dispatch"), e.g. under a profiler.
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "dispatch")
        MeasureDispatch();
    if (only == "dispatch")
        return 0;
    CTempraUsbDevice::SetModuleBinding(&InProcessSim::HostNow, [](const std::string&) {});
    auto simulator = std::make_shared<InProcessSim>();
    // When the device sent its latest button record.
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
    config.countIntervalUs = 100000000;
    size_t dev = simulator->Add(config);
    CTempraUsbDevice device(simulator);
    if (device.Open("") != 0)
    {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }

    if (only != "analog")
    {
        std::vector<double> stamp, queue, pop;
        for (int i = 0; i < 2000; ++i)
        {
            buttonSent.store(0);
            simulator->Control(dev, i % 2 ? "release 1" : "press 1");
            TEMPRA_EVENT e;
            while (!device.PopButtonEvent(e))
            {
            }
            uint64_t popped = InProcessSim::HostNow(), sent = buttonSent.load();
            uint64_t queued = device.LastButtonQueuedAt();
            if (sent != 0 && e.hostTime >= sent && queued >= e.hostTime)
            {
                stamp.push_back(static_cast<double>(e.hostTime - sent));
                queue.push_back(static_cast<double>(queued - sent));
                pop.push_back(static_cast<double>(popped - sent));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::vector<double> bare = BareWakeUps(2000);
        double p99 = Percentile(queue, 0.99);
        std::printf("events measured: %zu of 2000\n", queue.size());
        std::printf("device send -> host stamp: p50 %.1f us, p99 %.1f us\n", Percentile(stamp, 0.5),
                    Percentile(stamp, 0.99));
        std::printf("device send -> queue:      p50 %.1f us, p99 %.1f us (goal 50 us, ratio %.2f)\n",
                    Percentile(queue, 0.5), p99, p99 / 50.0);
        std::printf(
            "device send -> script pop: p50 %.1f us, p99 %.1f us (a spinning thread of normal priority)\n",
            Percentile(pop, 0.5), Percentile(pop, 0.99));
        std::printf("bare socket wake-up:       p50 %.1f us, p99 %.1f us (queue p99 / bare p99 %.2f)\n",
                    Percentile(bare, 0.5), Percentile(bare, 0.99), p99 / Percentile(bare, 0.99));
    }
    if (only == "events")
    {
        device.Close();
        return 0;
    }

    for (int ch = 1; ch <= 4; ++ch)
    {
        device.SetSampleRate(ch, 48000);
        device.ChannelSettings(ch)->logName = "/tmp/tempra_bench_analog" + std::to_string(ch) + ".xls";
        device.StartRecording(ch);
    }
    // The device hands its samples over once per pump interval: at its
    // default of 1 ms, and at 4 ms, so the cost per hand-over shows.
    for (uint8_t pump : {uint8_t(0), uint8_t(4)})
    {
        device.SetStreamPumpInterval(pump);
        MeasureAnalog(device, pump);
    }
    device.Close();
    for (int ch = 1; ch <= 4; ++ch)
        std::remove(("/tmp/tempra_bench_analog" + std::to_string(ch) + ".xls").c_str());
    return 0;
}
