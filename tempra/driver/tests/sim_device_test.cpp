// The driver against the simulator's device model, linked in and served over
// a socket pair by the real simulator client: open, events with injected
// faults, clock synchronisation against the model's own clock, the analog
// stream at the full sample budget, and effects checked on the device side.
#include "tempra/driver/tempra_usb_device.h"
#include "tempra/driver/tests/support/in_process_sim.h"

#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace sim = tessaly::tempra::sim;

namespace
{
template <class Pred> bool SimDeviceWaitFor(Pred pred, int ms = 3000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class SimDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CTempraUsbDevice::SetModuleBinding(&InProcessSim::HostNow, [](const std::string&) {});
    }
    void TearDown() override
    {
        device.reset();
        CTempraUsbDevice::SetModuleBinding(nullptr, nullptr);
    }
    size_t AddAndOpen(sim::DeviceConfig config = {})
    {
        size_t i = simulator->Add(config);
        device = std::make_unique<CTempraUsbDevice>(simulator);
        EXPECT_EQ(device->Open(""), 0);
        return i;
    }
    nlohmann::json Dump(size_t i) { return nlohmann::json::parse(simulator->Control(i, "dump")); }
    // Device minus host, in microseconds, as the model's clock has it now.
    int64_t Residual(size_t i)
    {
        uint64_t host = InProcessSim::HostNow();
        return static_cast<int64_t>(simulator->DeviceTimeAt(i, host)) - static_cast<int64_t>(host);
    }
    // The data size a WAVE file's header gives (0 when it has none).
    static uint32_t WavDataSize(const std::string& file)
    {
        uint8_t header[44] = {};
        std::ifstream in(file, std::ios::binary);
        in.read(reinterpret_cast<char*>(header), sizeof header);
        return in ? uint32_t(header[40]) | uint32_t(header[41]) << 8 | uint32_t(header[42]) << 16 |
                        uint32_t(header[43]) << 24
                  : 0u;
    }
    int CountStatus(uint8_t code)
    {
        int n = 0;
        TEMPRA_EVENT e;
        while (device->PopStatusEvent(e))
            n += e.statusCode == code;
        return n;
    }

    std::shared_ptr<InProcessSim> simulator = std::make_shared<InProcessSim>();
    std::unique_ptr<CTempraUsbDevice> device;
};
} // namespace

TEST_F(SimDevice, OpensAuthorizesAndReadsItsIdentity)
{
    sim::DeviceConfig config;
    config.serial = "TS000042";
    config.firmwareVersion = 0x0305;
    size_t i = AddAndOpen(config);
    EXPECT_EQ(device->SerialNumber(), "TS000042");
    EXPECT_EQ(device->Version2(), 0x0305);
    auto dump = Dump(i);
    EXPECT_TRUE(dump.dump().find("\"authorized\":true") != std::string::npos) << dump.dump();
    EXPECT_EQ(device->Close(), 0);
}

TEST_F(SimDevice, ASecondOpenerIsToldTheDeviceIsHeld)
{
    AddAndOpen();
    CTempraUsbDevice second(simulator);
    EXPECT_EQ(second.Open(""), -8);
    EXPECT_EQ(second.GetSerialNumbers(), "TS000001");
}

TEST_F(SimDevice, ButtonsReachTheQueue)
{
    size_t i = AddAndOpen();
    simulator->Control(i, "press 3");
    TEMPRA_EVENT e;
    ASSERT_TRUE(SimDeviceWaitFor([&] { return device->PopButtonEvent(e); }));
    EXPECT_EQ(e.buttonDeltas, 0x0004);
    EXPECT_TRUE(TempraEventIsPressing(e, 3));
}

TEST_F(SimDevice, InjectedFaultsBecomeStatusEvents)
{
    struct Case
    {
        const char* control;
        uint8_t code;
    } cases[] = {{"status 9", 9}, {"overflow", 5}, {"wrong-count", 3}, {"fail 0x82 4", 7}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.control);
        simulator = std::make_shared<InProcessSim>();
        size_t i = AddAndOpen();
        // A count of 0 arms the check; the model reports its count periodically.
        simulator->Control(i, "count 0");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(simulator->Control(i, c.control).substr(0, 2), "ok");
        EXPECT_TRUE(SimDeviceWaitFor([&] { return CountStatus(c.code) == 1; }));
        device.reset();
    }
}

TEST_F(SimDevice, RemovalStopsTheReadersAndCloseStillCompletes)
{
    size_t i = AddAndOpen();
    simulator->Control(i, "remove");
    EXPECT_TRUE(SimDeviceWaitFor([&] { return CountStatus(7) == 1; }));
    EXPECT_EQ(device->Close(), 0);
    EXPECT_FALSE(device->IsOpen());
}

TEST_F(SimDevice, CloseClearsEveryTriggerBitAndReArmsTheVoiceKey)
{
    size_t i = AddAndOpen();
    // A recording armed to start at onset, stop at offset and start at
    // once; a tripped voice key; response 6 debounced, and pulses running.
    ASSERT_EQ(device->WriteRegister(TEMPRA_OP_SET, 193, 0x07), 0);
    ASSERT_EQ(device->WriteRegister(TEMPRA_OP_WRITE, 9, 1), 0);
    ASSERT_EQ(device->WriteRegister(TEMPRA_OP_WRITE, 226, 20), 0);
    ASSERT_EQ(device->WriteRegister(TEMPRA_OP_SET, 192, 0x01), 0);
    EXPECT_EQ(device->Close(), 0);
    // The close's writes are not answered: the device may take the last a
    // moment later.
    EXPECT_TRUE(SimDeviceWaitFor([&] { return Dump(i)["registers"][192].get<int>() == 0; }));
    const auto dump = Dump(i);
    const auto& registers = dump["registers"];
    EXPECT_EQ(registers[193].get<int>() & 0x07, 0) << dump.dump();
    EXPECT_EQ(registers[9].get<int>(), 0) << dump.dump();
    EXPECT_EQ(registers[226].get<int>(), 20) << dump.dump();
    EXPECT_EQ(registers[192].get<int>() & 0x01, 0) << dump.dump();
}

TEST_F(SimDevice, ASquattedSharingChannelFailsTheOpenWithItsReason)
{
    simulator->Add({});
    std::vector<UsbDeviceInfo> found;
    ASSERT_EQ(simulator->Enumerate(found), UsbStatus::Ok);
    ASSERT_EQ(found.size(), 1u);
    // Another process took the channel's name before this one opened.
    const std::string name = TempraSharingChannelName(found[0].path);
    EXPECT_NE(name.find(":" + std::to_string(getuid()) + ":"), std::string::npos) << name;
    int squatter = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(squatter, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), std::min(name.size(), sizeof addr.sun_path - 1));
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                            std::min(name.size(), sizeof addr.sun_path - 1));
    ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(listen(squatter, 1), 0);
    device = std::make_unique<CTempraUsbDevice>(simulator);
    EXPECT_EQ(device->Open(""), TEMPRA_ERROR_THREAD_FAILED);
    EXPECT_FALSE(device->IsOpen());
    EXPECT_NE(device->OpenFailure().find("sharing channel"), std::string::npos) << device->OpenFailure();
    close(squatter);
    // Once the name is free again the device opens (the simulator lets go
    // of the failed connection on its own thread, a moment later).
    EXPECT_TRUE(SimDeviceWaitFor([&] { return device->Open("") == 0; }));
    EXPECT_TRUE(device->OpenFailure().empty());
    EXPECT_EQ(device->Close(), 0);
}

// Takes three seconds: synchronisation runs on the host clock in real time.
// Under a sanitizer every exchange takes several times as long and wanders
// with the machine's load, so the drift is found less closely (22 ppm off
// in a loaded run under the address sanitizer); the residuals still hold.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kDriftTolerancePpm = 40;
#else
constexpr double kDriftTolerancePpm = 15;
#endif
TEST_F(SimDevice, SynchronizeRemovesOffsetAndDrift)
{
    sim::DeviceConfig config;
    config.clockOffsetUs = 5000;
    config.driftPpm = 150;
    // Jitter on both paths; a fixed latency on the answer path alone would
    // be an asymmetry that no four-stamp exchange can see.
    config.jitterUs = 20;
    size_t i = AddAndOpen(config);
    int32_t r = device->Synchronize(3000, nullptr);
    EXPECT_GE(r, 0);
    int64_t residual = Residual(i);
    EXPECT_LT(std::abs(residual), 200) << residual;
    // The drift is trimmed too: half a second later the residual still holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    residual = Residual(i);
    EXPECT_LT(std::abs(residual), 200) << residual;
    EXPECT_NEAR(device->RateCorrection(), -150, kDriftTolerancePpm);
}

TEST_F(SimDevice, SynchronizeFailurePaths)
{
    {
        // Too few samples: a series that cannot finish.
        size_t i = AddAndOpen();
        device->m_syncWaitMs = 200;
        simulator->Control(i, "drop-answers 1000");
        EXPECT_EQ(device->SyncOnce(nullptr), -5);
    }
    {
        // Without drift the forward delays do not follow the host time, so
        // the regression is poor; the offset is small, so no step is made.
        simulator = std::make_shared<InProcessSim>();
        sim::DeviceConfig config;
        config.latencyUs = 100;
        config.jitterUs = 400;
        size_t i = AddAndOpen(config);
        int64_t before = Residual(i);
        int32_t r = device->Synchronize(300, nullptr);
        EXPECT_EQ(r, -35);
        EXPECT_NEAR(Residual(i), before, 50) << Dump(i).dump();
    }
}

TEST_F(SimDevice, SynchronizationBoundaries)
{
    size_t i = AddAndOpen();
    TEMPRA_TIME_STAMPS stamps[16];
    TEMPRA_SYNC_PARAMS params;
    // No exchange asked for is a wrong parameter; more than 16 make 16.
    params.count = 0;
    EXPECT_EQ(device->ExchangeTime(stamps, &params), TEMPRA_ERROR_INVALID_PARAMETER);
    const int before = Dump(i)["commands"].value("22", 0);
    params.count = 20;
    EXPECT_EQ(device->ExchangeTime(stamps, &params), 0);
    EXPECT_EQ(Dump(i)["commands"].value("22", 0) - before, 16);
    for (const TEMPRA_TIME_STAMPS& s : stamps)
        EXPECT_NE(s.t4, 0u);

    // A correction that would come out nearer zero than the device's finest
    // step is clamped to that step, on either side.
    struct Case
    {
        double drift;
        double expected;
        uint64_t parameter;
    };
    const Case cases[] = {{-0.01, 0.05961, (uint64_t{0xFF} << 32) | 16775708u},
                          {0.01, -0.05961, (uint64_t{0xFE} << 32) | 16775708u}};
    for (const Case& c : cases)
    {
        ASSERT_EQ(device->ResetRateCorrection(), 0);
        ASSERT_EQ(device->SetRateCorrection(c.drift), 0);
        EXPECT_DOUBLE_EQ(device->RateCorrection(), c.expected);
        // The write is not answered: the device may take it a moment later.
        EXPECT_TRUE(
            SimDeviceWaitFor([&] { return Dump(i)["clock"]["parameter11"].get<uint64_t>() == c.parameter; }))
            << Dump(i)["clock"].dump();
    }

    // A poor rate estimate steps the clock only beyond 600 microseconds.
    const std::pair<int64_t, bool> steps[] = {
        {-601, true}, {-600, false}, {0, false}, {600, false}, {601, true}};
    for (const auto& [offset, step] : steps)
        EXPECT_EQ(TempraOffsetNeedsStep(offset), step) << offset;
    EXPECT_EQ(device->Close(), 0);
}

TEST_F(SimDevice, AnalogStreamAtTheFullBudgetWithOneGap)
{
    size_t i = AddAndOpen();
    for (int ch = 1; ch <= 4; ++ch)
        ASSERT_EQ(device->SetSampleRate(ch, 48000), 0) << ch;
    EXPECT_EQ(device->SetSampleRate(1, 60000), -39);
    double rate = 0;
    EXPECT_EQ(device->GetSampleRate(1, rate), 21);
    for (int ch = 1; ch <= 4; ++ch)
    {
        device->ChannelSettings(ch)->logName = "";
        ASSERT_EQ(device->StartRecording(ch), 0);
    }
    std::vector<TempraSampleRef> samples;
    ASSERT_TRUE(SimDeviceWaitFor(
        [&]
        {
            device->TakeSamples(samples, 5000);
            return samples.size() > 20000;
        }));
    EXPECT_EQ(CountStatus(6), 0);
    simulator->Control(i, "analog-gap 2");
    int gaps = 0;
    EXPECT_TRUE(SimDeviceWaitFor(
        [&]
        {
            gaps += CountStatus(6);
            return gaps >= 1;
        }));
    // The stream goes on after the gap, and raises no second one.
    uint64_t before = device->Dispatcher()->Counter(1);
    EXPECT_TRUE(SimDeviceWaitFor([&] { return device->Dispatcher()->Counter(1) > before + 4800; }));
    gaps += CountStatus(6);
    EXPECT_EQ(gaps, 1);
}

TEST_F(SimDevice, AudioInRecordingsReadByPython)
{
    AddAndOpen();
    auto folder = std::filesystem::temp_directory_path() / ("tempra_audio_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // A bad path is reported at once, before anything is recorded.
    device->SetAudioInFilename((folder / "missing" / "x.wav").string());
    ASSERT_TRUE(SimDeviceWaitFor([&] { return CountStatus(4) == 1; }));
    std::string file = (folder / "take.wav").string();
    ASSERT_EQ(device->SetAudioInFilename(file), 0);
    std::error_code ec;
    EXPECT_TRUE(SimDeviceWaitFor([&] { return std::filesystem::file_size(file, ec) == 44u; }));
    ASSERT_EQ(device->SetAudioInDuration(200), 0);
    ASSERT_EQ(device->RecordAudioIn(), 0);
    // A loaded machine may start and finish the short take between two
    // looks at the flag: wait for the finished file, whose header gets its
    // data size as the take ends.
    auto dataSize = [&] { return WavDataSize(file); };
    ASSERT_TRUE(SimDeviceWaitFor([&] { return dataSize() > 0 && !device->IsAudioInFileOpen(); }, 30000));
    std::string command = "python3 -c 'import wave; w=wave.open(\"" + file +
                          "\"); print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())'";
    FILE* p = popen(command.c_str(), "r");
    char line[128] = {};
    ASSERT_TRUE(p && fgets(line, sizeof line, p));
    pclose(p);
    int channels = 0, rate = 0, width = 0, frames = 0;
    ASSERT_EQ(std::sscanf(line, "%d %d %d %d", &channels, &rate, &width, &frames), 4) << line;
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(width, 2);
    EXPECT_NEAR(frames, 9600, 480);
    std::filesystem::remove_all(folder);
}

TEST_F(SimDevice, TheAnalogFrontEndStartsAtTheDefaultsAtEveryOpen)
{
    size_t i = AddAndOpen();
    auto expectDefaults = [&](const char* when)
    {
        for (int ch = 1; ch <= 4; ++ch)
        {
            double rate = 0, onset = 0, offset = 0;
            EXPECT_EQ(device->GetSampleRate(ch, rate), 250) << when << ch;
            EXPECT_DOUBLE_EQ(rate, 4000.0) << when << ch;
            ASSERT_EQ(device->GetOnsetThreshold(ch, onset), 0);
            ASSERT_EQ(device->GetOffsetThreshold(ch, offset), 0);
            EXPECT_DOUBLE_EQ(onset, 127 / 255.0) << when << ch;
            EXPECT_DOUBLE_EQ(offset, 127 / 255.0) << when << ch;
        }
        // Sampling is on, streaming is not: nothing records yet.
        EXPECT_EQ(Dump(i).dump().find("\"recording\":true"), std::string::npos) << when;
    };
    expectDefaults("fresh box ");
    // What one session leaves on the box is not what the next one starts with.
    ASSERT_EQ(device->SetSampleRate(2, 1000), 0);
    ASSERT_GE(device->SetOnsetThreshold(2, 0.9), 0);
    ASSERT_GE(device->SetOffsetThreshold(2, 0.1), 0);
    ASSERT_EQ(device->Close(), 0);
    device = std::make_unique<CTempraUsbDevice>(simulator);
    ASSERT_EQ(device->Open(""), 0);
    expectDefaults("reopened ");
}

TEST_F(SimDevice, ChannelSettingsRecordsAndConfigureAndRecord)
{
    size_t i = AddAndOpen();
    std::string text;
    ASSERT_EQ(device->GetChannelText(3, TempraChannelText::LogName, text), 0);
    EXPECT_EQ(text, "analog3.xls");
    ASSERT_EQ(device->GetChannelText(5, TempraChannelText::ColumnHeadings, text), 0);
    EXPECT_EQ(text, "Time (us)\tSample");
    struct Refusal
    {
        int32_t code;
        std::function<int32_t()> call;
    } refusals[] = {
        {-33, [&] { return device->GetChannelText(0, TempraChannelText::LogName, text); }},
        {-33, [&] { return device->SetChannelText(6, TempraChannelText::RowDefinition, "x"); }},
        {-33, [&] { return device->SetScaledLimit(1, true, -999999999.0); }},
        {-33, [&] { return device->SetScaledLimit(1, false, std::nan("")); }},
        {-43, [&] { return device->GetAggregateMember(5); }},
        {-43, [&] { return device->SetAggregateMember(5, true); }},
        {-43, [&] { return device->IsChannelRunning(5); }},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(r.call(), r.code);

    // Moving one limit past the other moves both.
    EXPECT_EQ(device->SetScaledLimit(2, false, 5), 100);
    double lo = 0, hi = 0;
    device->GetScaledLimit(2, false, lo);
    device->GetScaledLimit(2, true, hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 5);
    EXPECT_EQ(device->SetScaledLimit(2, true, 1), 100);
    device->GetScaledLimit(2, false, lo);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(device->SetAggregateMember(2, true), 0);
    EXPECT_EQ(device->GetAggregateMember(2), 1);

    // A refused setting stops the call before anything records.
    const double badRate = 0.5;
    TempraChannelConfiguration bad;
    bad.sampleRate = &badRate;
    EXPECT_EQ(device->ConfigureAndRecord(1, bad), -33);
    EXPECT_EQ(device->IsChannelRecording(1), 0);

    auto folder = std::filesystem::temp_directory_path() / ("tempra_log_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string log = (folder / "ch1.xls").string(), headings = "t\tv",
                      row = "@RTTimeMicro\t@Sample.INT";
    const double rate = 1000;
    TempraChannelConfiguration c;
    c.logName = &log;
    c.columnHeadings = &headings;
    c.rowDefinition = &row;
    c.sampleRate = &rate;
    ASSERT_EQ(device->ConfigureAndRecord(1, c), 0);
    EXPECT_EQ(device->IsChannelRecording(1), 1);
    EXPECT_EQ(device->IsChannelRunning(1), 1);
    EXPECT_TRUE(SimDeviceWaitFor([&] { return (Dump(i)["registers"][193].get<int>() & 0x10) != 0; }));
    ASSERT_TRUE(SimDeviceWaitFor([&] { return device->Dispatcher()->Counter(0) >= 20; }));
    ASSERT_EQ(device->StopRecording(1), 0);
    EXPECT_EQ(device->IsChannelRecording(1), 0);
    device.reset();

    std::ifstream in(log, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(all.rfind("t\tv\r\n", 0), 0u) << all.substr(0, 40);
    size_t rows = 0;
    for (size_t at = 5; at < all.size(); ++rows)
    {
        size_t end = all.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        unsigned long long us = 0;
        unsigned value = 0;
        EXPECT_EQ(std::sscanf(all.substr(at, end - at).c_str(), "%llu\t%u", &us, &value), 2);
        EXPECT_LE(value, 4095u);
        at = end + 2;
    }
    EXPECT_GE(rows, 20u);
    std::filesystem::remove_all(folder);
}

TEST_F(SimDevice, AudioInStateGainsAndConfigureAndRecord)
{
    // No voice for the first ten minutes: a take armed for its onset waits.
    sim::DeviceConfig config;
    config.voiceOnsetMs = 600000;
    size_t i = AddAndOpen(config);
    EXPECT_EQ(device->GetAudioInPreAmpGain(), 2);
    ASSERT_EQ(device->SetAudioInPreAmpGain(1), 0);
    // Commands reach the model asynchronously: look once it has them.
    EXPECT_TRUE(SimDeviceWaitFor([&] { return Dump(i)["audio_in"]["pre_amp_gain"] == 1; }));
    device->SetCacheProperties(false);
    EXPECT_EQ(device->GetAudioInPreAmpGain(), 1);
    EXPECT_EQ(device->IsAudioInHighGain(), 1);
    ASSERT_EQ(device->SetAudioInPreAmpGain(2), 0);
    EXPECT_EQ(device->GetAudioInPreAmpGain(), 2);
    device->SetCacheProperties(true);
    ASSERT_EQ(device->SetAudioInDigitalGain(-5), 0);
    EXPECT_EQ(device->GetAudioInDigitalGain(), -5);
    EXPECT_EQ(device->SetAudioOutDigitalGain(7), -33);
    ASSERT_EQ(device->SetAudioOutDigitalGain(-9), 0);
    EXPECT_EQ(device->GetAudioOutDigitalGain(), -9);

    // Armed to start at onset: pending, not yet recording; a stop before the
    // onset leaves nothing pending. The threshold is above the silence: at 0
    // the box would start at once, and the take the stop ends could still be
    // on its way to the file when the pending state is asked for.
    ASSERT_EQ(device->SetAudioInOnsetThreshold(0.5), 0);
    ASSERT_EQ(device->SetAudioInStartMode(1), 0);
    EXPECT_EQ(device->GetAudioInStartMode(), 1);
    ASSERT_EQ(device->RecordAudioIn(), 0);
    EXPECT_EQ(device->IsAudioInRecordingPending(), 1);
    EXPECT_EQ(device->IsAudioInRecordingNow(), 0);
    ASSERT_EQ(device->StopAudioIn(), 0);
    EXPECT_EQ(device->IsAudioInRecordingPending(), 0);
    EXPECT_EQ(device->IsAudioInRecordingNow(), 0);
    EXPECT_TRUE(SimDeviceWaitFor([&] { return (Dump(i)["registers"][193].get<int>() & 7) == 0; }));
    EXPECT_EQ(Dump(i)["audio_in"]["recordings"], 0) << "the box waited for an onset that never came";

    auto folder = std::filesystem::temp_directory_path() / ("tempra_take_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "take.wav").string();
    const uint16_t duration = 100;
    const uint8_t immediate = 0, normal = 0;
    const double tooHigh = 1.5;
    TempraAudioInConfiguration refused;
    refused.duration = &duration;
    refused.onsetThreshold = &tooHigh;
    EXPECT_EQ(device->ConfigureAndRecordAudioIn(refused), -33);
    EXPECT_FALSE(device->IsAudioInRecordingPending());

    TempraAudioInConfiguration c;
    c.duration = &duration;
    c.startMode = &immediate;
    c.stopMode = &normal;
    c.filename = &file;
    ASSERT_EQ(device->ConfigureAndRecordAudioIn(c), 0);
    EXPECT_EQ(device->GetAudioInStartMode(), 0);
    EXPECT_EQ(device->IsAudioInRecordingPending(), 1);
    std::error_code ec;
    ASSERT_TRUE(SimDeviceWaitFor(
        [&] { return !device->IsAudioInFileOpen() && std::filesystem::file_size(file, ec) > 44 && !ec; },
        30000));
    std::filesystem::remove_all(folder);
}

TEST_F(SimDevice, StreamTransfersReachTheDevice)
{
    size_t i = AddAndOpen();
    EXPECT_EQ(device->FinishStreamTransfer(), -33);
    EXPECT_EQ(device->AbortStreamTransfer(), 0);
    EXPECT_EQ(device->StreamTransferEvent(), nullptr);
    ASSERT_EQ(device->ResetStreamPosition(), 0);
    // The device plays its output only while the stream is switched on.
    ASSERT_EQ(device->WriteRegisterBit(192, 7, true), 0);
    std::vector<uint8_t> block(4800, 0x11);
    ASSERT_EQ(device->PostStreamTransfer(block.data(), static_cast<uint32_t>(block.size())), 0);
    // One write at a time: a second is refused until the first is finished.
    EXPECT_EQ(device->PostStreamTransfer(block.data(), static_cast<uint32_t>(block.size())), -40);
    TempraEvent* done = device->StreamTransferEvent();
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->Wait(3000));
    EXPECT_EQ(device->FinishStreamTransfer(), 0);
    EXPECT_EQ(device->FinishStreamTransfer(), -33);
    ASSERT_TRUE(
        SimDeviceWaitFor([&] { return Dump(i)["audio_out"]["played_bytes"].get<uint64_t>() >= 4800; }));
    uint64_t position = 0;
    ASSERT_EQ(device->GetStreamPosition(position), 0);
    EXPECT_EQ(position, 1200u);

    // A write the device refuses finishes with no byte sent.
    simulator->Control(i, "fail 0x04 1");
    ASSERT_EQ(device->PostStreamTransfer(block.data(), static_cast<uint32_t>(block.size())), 0);
    EXPECT_EQ(device->AbortStreamTransfer(), 0);
    EXPECT_EQ(device->FinishStreamTransfer(), -5);
    EXPECT_EQ(device->PostStreamTransfer(nullptr, 10), -33);
}

// A stream transfer longer than a record of the simulator's wire (a mix
// block of the box's larger mix sizes: 500 ms is 95,744 bytes) reaches the
// device whole, in several records; it dropped the connection, as a record
// too long does. Aborted, it finishes with what the device took of it, and
// the stream goes on.
TEST_F(SimDevice, AStreamTransferLongerThanARecordReachesTheDeviceWhole)
{
    size_t i = AddAndOpen();
    ASSERT_EQ(device->ResetStreamPosition(), 0);
    ASSERT_EQ(device->WriteRegisterBit(192, 7, true), 0);
    std::vector<uint8_t> block(95744, 0x11);
    ASSERT_GT(block.size(), sim::kMaxPayload);
    const auto post = [&](const std::vector<uint8_t>& data)
    { return device->PostStreamTransfer(data.data(), static_cast<uint32_t>(data.size())); };
    ASSERT_EQ(post(block), 0);
    TempraEvent* done = device->StreamTransferEvent();
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->Wait(5000));
    EXPECT_EQ(device->FinishStreamTransfer(), 0);
    ASSERT_TRUE(SimDeviceWaitFor(
        [&] { return Dump(i)["audio_out"]["played_bytes"].get<uint64_t>() >= block.size(); }));
    uint64_t position = 0;
    ASSERT_EQ(device->GetStreamPosition(position), 0);
    EXPECT_EQ(position, block.size() / 4);

    ASSERT_EQ(post(block), 0);
    EXPECT_EQ(device->AbortStreamTransfer(), 0);
    const int32_t aborted = device->FinishStreamTransfer();
    EXPECT_TRUE(aborted == 3 || aborted == -5) << aborted;
    ASSERT_EQ(post(std::vector<uint8_t>(4800, 0x22)), 0);
    done = device->StreamTransferEvent();
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->Wait(3000));
    EXPECT_EQ(device->FinishStreamTransfer(), 0);
}

TEST_F(SimDevice, DigitalInputsAndLampsOnTheDevice)
{
    size_t i = AddAndOpen();
    simulator->Control(i, "press 3");
    simulator->Control(i, "press 12");
    ASSERT_TRUE(SimDeviceWaitFor([&] { return device->GetButtonStates(false) == 0x0804; }));
    struct Read
    {
        bool cached;
        std::function<int32_t()> call;
        int32_t expected;
    } reads[] = {
        {true, [&] { return device->GetButtonStatesLow(); }, 0x04},
        {true, [&] { return device->ReadDigitalInBit(2); }, 1},
        {true, [&] { return device->ReadDigitalInBit(11); }, 1},
        {true, [&] { return device->ReadDigitalInBit(34); }, 1}, // taken modulo 32
        {true, [&] { return device->ReadDigitalInBit(18); }, 0}, // no such line
        {false, [&] { return device->GetButtonStates(false); }, 0x0804},
        {false, [&] { return device->GetButtonStatesLow(); }, 0x04},
        {false, [&] { return device->ReadDigitalInBit(3); }, 0},
    };
    for (const auto& r : reads)
    {
        device->SetCacheProperties(r.cached);
        EXPECT_EQ(r.call(), r.expected);
    }
    device->SetCacheProperties(true);

    const uint8_t states[5] = {1, 0, 255, 1, 7};
    ASSERT_EQ(device->SetLEDState(2, true), 0);
    ASSERT_EQ(device->SetLEDState(4, true), 0);
    ASSERT_EQ(device->SetLEDStates(states), 0);
    const bool expected[5] = {true, false, true, true, true};
    auto lampsAsExpected = [&]
    {
        auto leds = Dump(i)["leds"];
        for (int n = 0; n < 5; ++n)
            if (leds[n]["on"].get<bool>() != expected[n])
                return false;
        return true;
    };
    EXPECT_TRUE(SimDeviceWaitFor(lampsAsExpected)) << Dump(i)["leds"];
}

TEST_F(SimDevice, ARecordingOnAFullDiskKeepsItsHeaderTrue)
{
    AddAndOpen();
    auto folder = std::filesystem::temp_directory_path() / ("tempra_full_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "take.wav").string();
    ASSERT_EQ(device->SetAudioInFilename(file), 0);
    std::error_code ec;
    ASSERT_TRUE(SimDeviceWaitFor([&] { return std::filesystem::file_size(file, ec) == 44u; }));
    // The disk holds 50,000 bytes of the file; the take would need 96,044.
    signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    limited.rlim_cur = 50000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    ASSERT_EQ(device->SetAudioInDuration(1000), 0);
    ASSERT_EQ(device->RecordAudioIn(), 0);
    auto dataSize = [&] { return WavDataSize(file); };
    bool finished = SimDeviceWaitFor([&] { return dataSize() > 0 && !device->IsAudioInFileOpen(); }, 30000);
    setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_TRUE(finished);
    const uint64_t size = std::filesystem::file_size(file);
    EXPECT_LE(size, 50000u);
    EXPECT_EQ(dataSize() + 44u, size);
    std::filesystem::remove_all(folder);
}

TEST_F(SimDevice, ARecordingsHeaderFollowsItsDataWhileItRuns)
{
    AddAndOpen();
    auto folder = std::filesystem::temp_directory_path() / ("tempra_running_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "take.wav").string();
    ASSERT_EQ(device->SetAudioInFilename(file), 0);
    std::error_code ec;
    ASSERT_TRUE(SimDeviceWaitFor([&] { return std::filesystem::file_size(file, ec) == 44u; }));
    ASSERT_EQ(device->SetAudioInDuration(3000), 0);
    ASSERT_EQ(device->RecordAudioIn(), 0);
    // Before the take ends, the header already gives the data written so
    // far: a crash now would leave a file that reads back that far.
    EXPECT_TRUE(SimDeviceWaitFor(
        [&]
        {
            uint64_t size = std::filesystem::file_size(file, ec);
            return !ec && device->IsAudioInFileOpen() && WavDataSize(file) >= 65492u &&
                   WavDataSize(file) + 44u == size;
        },
        10000));
    device->StopAudioIn();
    ASSERT_TRUE(SimDeviceWaitFor([&] { return !device->IsAudioInFileOpen(); }, 10000));
    EXPECT_EQ(WavDataSize(file) + 44u, std::filesystem::file_size(file));
    std::filesystem::remove_all(folder);
}

// A recording stopped and started again before the device's control record
// of the first one arrived: the second one used to get no recorder and lost
// every sample, in the history and in its log.
TEST_F(SimDevice, ARecordStoppedAtOnceLeavesTheNextRecordingWhole)
{
    AddAndOpen();
    auto folder = std::filesystem::temp_directory_path() / ("tempra_restart_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string first = (folder / "first.xls").string(), second = (folder / "second.xls").string();
    ASSERT_EQ(device->SetSampleRate(1, 1000), 0);
    // A log that can never be opened refuses the recording instead of
    // recording into nothing.
    ASSERT_EQ(device->SetChannelText(1, TempraChannelText::LogName, (folder / "missing" / "x.xls").string()),
              0);
    EXPECT_EQ(device->StartRecording(1), TEMPRA_ERROR_CREATE_FILE_FAILED);
    EXPECT_EQ(device->IsChannelRecording(1), 0);
    ASSERT_EQ(device->SetChannelText(1, TempraChannelText::LogName, first), 0);
    ASSERT_EQ(device->StartRecording(1), 0);
    ASSERT_EQ(device->StopRecording(1), 0);
    ASSERT_EQ(device->SetChannelText(1, TempraChannelText::LogName, second), 0);
    ASSERT_EQ(device->StartRecording(1), 0);
    const uint64_t before = device->Dispatcher()->Counter(0);
    // Twice the samples the second log must hold: on a slow machine fewer of
    // those counted reach it (35 of 50 under the thread sanitizer with ten
    // tests at once), as the second recording starts later.
    ASSERT_TRUE(SimDeviceWaitFor([&] { return device->Dispatcher()->Counter(0) >= before + 80; }));
    std::vector<TempraSampleRef> taken;
    device->TakeSamples(taken, 1000);
    EXPECT_GE(taken.size(), 40u);
    ASSERT_EQ(device->StopRecording(1), 0);
    device.reset();
    std::ifstream in(second, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t rows = 0;
    for (size_t at = all.find("\r\n"); at != std::string::npos; at = all.find("\r\n", at + 2))
        ++rows;
    EXPECT_GE(rows, 40u) << all.substr(0, 80);
    std::filesystem::remove_all(folder);
}

// A channel's log on a full disk keeps the rows written before it filled,
// and a flush says that rows were lost instead of answering success.
TEST_F(SimDevice, AnAnalogLogOnAFullDiskIsReportedAtTheFlush)
{
    AddAndOpen();
    auto folder = std::filesystem::temp_directory_path() / ("tempra_fullai_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "ch1.xls").string();
    ASSERT_EQ(device->SetSampleRate(1, 2000), 0);
    ASSERT_EQ(device->SetChannelText(1, TempraChannelText::LogName, file), 0);
    signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    ASSERT_EQ(device->StartRecording(1), 0);
    EXPECT_EQ(device->Dispatcher()->FlushChannelLog(1), 0);
    const bool filled = SimDeviceWaitFor([&] { return device->Dispatcher()->Counter(0) >= 1500; }, 10000);
    const int32_t flushed = device->Dispatcher()->FlushChannelLog(1);
    setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_TRUE(filled);
    EXPECT_EQ(flushed, TEMPRA_ERROR_CREATE_FILE_FAILED);
    ASSERT_EQ(device->StopRecording(1), 0);
    device.reset();
    std::ifstream in(file, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(all.size(), 4096u);
    EXPECT_EQ(all.rfind("Time (us)\tSample\r\n", 0), 0u);
    std::filesystem::remove_all(folder);
}

// The open gives each reader 3,000 ms to report that it runs. On a fake
// clock: a reader that never reports fails the open at exactly that limit
// and leaves the device closed, so the next open succeeds; readers that do
// report pass the same limit.
TEST_F(SimDevice, AReaderThatNeverReportsReadyFailsTheOpenAfterThreeSeconds)
{
    simulator->Add({});
    struct ReadyClock
    {
        uint64_t nowMs = 0;
        std::vector<int> limits;
    };
    const struct ReadyCase
    {
        const char* name;
        bool readerReports;
        int32_t result;
        uint64_t elapsedMs;
        size_t waits;
    } cases[] = {
        {"never ready", false, TEMPRA_ERROR_THREAD_FAILED, 3000, 1},
        {"ready at once", true, 0, 0, 3},
    };
    for (const ReadyCase& c : cases)
    {
        ReadyClock clock;
        // The simulator ends the last session on its own thread: an open
        // right after a close may still find the box held (-8).
        int32_t result = TEMPRA_ERROR_ALREADY_OPENED;
        ASSERT_TRUE(SimDeviceWaitFor(
            [&]
            {
                clock = ReadyClock{};
                device = std::make_unique<CTempraUsbDevice>(simulator);
                device->m_readyWait = [&clock, &c](const TempraEvent& ready, int timeoutMs)
                {
                    clock.limits.push_back(timeoutMs);
                    if (c.readerReports && ready.Wait(-1))
                        return true;
                    clock.nowMs += static_cast<uint64_t>(timeoutMs);
                    return false;
                };
                result = device->Open("");
                return result != TEMPRA_ERROR_ALREADY_OPENED;
            }))
            << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(clock.nowMs, c.elapsedMs) << c.name;
        ASSERT_EQ(clock.limits.size(), c.waits) << c.name;
        for (int limit : clock.limits)
            EXPECT_EQ(limit, 3000) << c.name;
        device.reset();
    }
    int32_t reopened = TEMPRA_ERROR_ALREADY_OPENED;
    EXPECT_TRUE(SimDeviceWaitFor(
        [&]
        {
            device = std::make_unique<CTempraUsbDevice>(simulator);
            reopened = device->Open("");
            return reopened != TEMPRA_ERROR_ALREADY_OPENED;
        }));
    EXPECT_EQ(reopened, 0);
}
