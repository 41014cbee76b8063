// The socket device against an outside peer: socat echoing on loopback,
// started and stopped by the test (skipped when socat is absent).
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/runtime/runtime_state.h"
#include "devices/socket/socket_device.h"
#include "devices/socket/tests/support/loopback_peer.h"
#include "tests/fake_clock/fake_clock.h"

// Passed to posix_spawn so that socat inherits this process's environment.
extern char** environ;

namespace
{

const char* const kSocat = "/usr/bin/socat";

// socat with the arguments, stopped by its process id.
class SocatProcess
{
public:
    explicit SocatProcess(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        // The program path becomes argv[0]. The argv pointers point into args, which lives until
        // the constructor returns, after the spawn.
        args.insert(args.begin(), kSocat);
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // If the spawn fails, m_pid is -1, so Started reports false and the destructor signals
        // nothing.
        if (posix_spawn(&m_pid, kSocat, nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
    }
    ~SocatProcess()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            int status = 0;
            // Waiting for socat to exit reaps the child and frees its listening port before the
            // next test.
            waitpid(m_pid, &status, 0);
        }
    }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

TEST(SocatPeer, AnEchoingPeerReturnsWhatTheDeviceSent)
{
    if (access(kSocat, X_OK) != 0)
        GTEST_SKIP() << "socat is not installed (scripts/setup.sh installs it)";
    tessaly::FakeClock clock;
    qzxSetRealtimeClock(&clock);
    int port = 0;
    {
        // The probe's socket closes at the end of this block, so the port it was given is free
        // when socat binds it.
        wirekit_test::LoopbackTcpServer probe; // a free port, given up for socat
        port = probe.Port();
    }
    SocatProcess socat(
        {"-t", "0.1", "TCP4-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "PIPE"});
    ASSERT_TRUE(socat.Started());

    auto* device = new CSocketDevice();
    device->SetName("Echo");
    CSocketDeviceInfo info;
    info.Server = "127.0.0.1";
    info.Port = port;
    // Most significant byte first: WriteLong sends 0A 0B 0C 0D, and ReadLong rebuilds the value
    // from the echoed bytes in that same order.
    info.ByteOrdering = 1;
    device->SetDeviceInfo(info);
    // socat listens a moment after it starts.
    ASSERT_TRUE(wirekit_test::WaitUntil([&] { return device->Open() == 0; }))
        << device->GetLastErrorMessage();
    EXPECT_EQ(device->WriteString("ping", 4), 4);
    EXPECT_EQ(device->WriteLong(0x0A0B0C0D), 4);
    // 8 is the 4 bytes of "ping" plus the 4 bytes of the long.
    ASSERT_TRUE(wirekit_test::WaitUntil([&] { return device->GetInputCount() == 8; }));
    // The fifth element stays 0, so the four characters read form a terminated string for
    // EXPECT_STREQ.
    char text[5] = {};
    EXPECT_EQ(device->ReadString(text, 4), 4);
    EXPECT_STREQ(text, "ping");
    int32_t value = 0;
    EXPECT_EQ(device->ReadLong(&value), 4);
    EXPECT_EQ(value, 0x0A0B0C0D);
    device->Close();
    // The destructor is protected, so the device is let go through Release, not delete.
    device->Release();
    qzxSetRealtimeClock(nullptr);
}

} // namespace
