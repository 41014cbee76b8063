// Discovery and sharing with two simulator processes: the driver finds both
// through their discovery files, opens one, and a second opener learns the
// held one's serial number through the holder's sharing channel.
#include "tempra/driver/sim_socket_transport.h"
#include "tempra/driver/tempra_usb_device.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
std::string SimulatorPath()
{
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "tempra-sim").string();
}

pid_t StartSimulator(const std::string& dir, const std::string& serial)
{
    std::string exe = SimulatorPath();
    pid_t pid = fork();
    if (pid == 0)
    {
        freopen("/dev/null", "w", stdout);
        execl(exe.c_str(), exe.c_str(), "--dir", dir.c_str(), "--serial", serial.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

uint64_t SimProcessNow()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
} // namespace

TEST(TempraSimProcesses, DiscoveryAndSharingAcrossProcesses)
{
    if (!std::filesystem::exists(SimulatorPath()))
        GTEST_SKIP() << "the simulator program is not built beside the tests";
    std::string dir =
        (std::filesystem::temp_directory_path() / ("tempra_sims_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    pid_t a = StartSimulator(dir, "SIMA"), b = StartSimulator(dir, "SIMB");
    auto transport = std::make_shared<SimSocketTransport>(dir);
    std::vector<UsbDeviceInfo> found;
    for (int i = 0; i < 500 && found.size() < 2; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        transport->Enumerate(found);
    }
    ASSERT_EQ(found.size(), 2u);
    CTempraUsbDevice::SetModuleBinding(&SimProcessNow, [](const std::string&) {});
    {
        CTempraUsbDevice first(transport), second(transport);
        ASSERT_EQ(first.Open("SIMA"), 0);
        EXPECT_EQ(first.SerialNumber(), "SIMA");
        // Simulated boxes sit on the ports of a USB 2 root hub, in the
        // order they are found, as boxes on USB would.
        EXPECT_EQ(first.FindHostControllerVersion(), 2);
        EXPECT_EQ(first.GetUsbRoute(), "usb1 + VID_2266&PID_0007(1)");
        EXPECT_EQ(second.GetSerialNumbers(), "SIMA\tSIMB");
        EXPECT_EQ(second.Open("sima"), -8);
        EXPECT_EQ(second.Open(""), 0);
        EXPECT_EQ(second.SerialNumber(), "SIMB");
        CTempraUsbDevice third(transport);
        EXPECT_EQ(third.Open(""), -8);
        EXPECT_EQ(third.Open("SIMC"), -14);
    }
    CTempraUsbDevice::SetModuleBinding(nullptr, nullptr);
    for (pid_t p : {a, b})
    {
        kill(p, SIGTERM);
        int status = 0;
        waitpid(p, &status, 0);
    }
    // A simulator that has gone names no device, whatever files it left.
    std::vector<UsbDeviceInfo> after;
    transport->Enumerate(after);
    EXPECT_TRUE(after.empty());
    std::filesystem::remove_all(dir);
}
