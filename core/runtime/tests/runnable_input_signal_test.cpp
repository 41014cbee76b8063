// Onset and offset port signals of a run: written through the module's port
// client driver, low 16 bits of the port and low 8 bits of the data, only
// when enabled.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/port_driver_accessors.h"
#include "core/runtime/tests/mask_fixture.h"

namespace
{

// Every WriteByte call from any driver made by MakeRecording appends one (port, value) pair here.
// SetUp and each case clear it, so a case compares only its own writes, in the order they were
// made.
std::vector<std::pair<uint16_t, uint8_t>> g_writes;

// A port client driver that records byte writes and answers every read with 0. Word and dword
// writes are dropped and IoControl reports failure, so byte writes are the only traffic that
// reaches g_writes.
class RecordingDriver final : public CPortClientDriverBase
{
public:
    uint8_t ReadByte(uint16_t) override { return 0; }
    void WriteByte(uint16_t port, uint8_t value) override { g_writes.emplace_back(port, value); }
    uint16_t ReadWord(uint16_t) override { return 0; }
    void WriteWord(uint16_t, uint16_t) override {}
    uint32_t ReadDword(uint16_t) override { return 0; }
    void WriteDword(uint16_t, uint32_t) override {}
    bool IoControl(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) override { return false; }
};

// The factory given to SetPortClientDriverSources. Each call returns a new recording driver, and
// all of them share g_writes.
std::unique_ptr<CPortClientDriverBase> MakeRecording()
{
    return std::make_unique<RecordingDriver>();
}

// Lets the capture-free updateTasks hook reach the fixture's clock. It is set in SetUp and cleared
// in TearDown.
tessaly::FakeClock* g_runnableInputSignalClock = nullptr;

class RunnableInputSignalTest : public MaskFixture
{
protected:
    void SetUp() override
    {
        MaskFixture::SetUp();
        g_writes.clear();
        g_runnableInputSignalClock = &m_clock;
        SetPortClientDriverSources(&MakeRecording, {});
        RteYieldHooks hooks;
        // Each yield moves the fake clock on by 1 ms, so a run's wait for its 5 ms duration ends
        // after a bounded number of yields.
        hooks.updateTasks = [] { g_runnableInputSignalClock->AdvanceMilliseconds(1); };
        SetRteYieldHooks(hooks);
    }
    void TearDown() override
    {
        // The hooks, the driver and the driver sources are undone in the reverse order of SetUp,
        // before the base teardown.
        SetRteYieldHooks(RteYieldHooks{});
        ReleasePortClientDriver();
        SetPortClientDriverSources(nullptr, {});
        g_runnableInputSignalClock = nullptr;
        MaskFixture::TearDown();
    }
};

} // namespace

TEST_F(RunnableInputSignalTest, OnsetAndOffsetSignalsReachThePortDriver)
{
    struct Case
    {
        bool onset;
        bool offset;
        // Writes are expected in order, onset before offset. Port 0x10378 keeps only 0x0378 and
        // data 0x1FF keeps only 0xFF. Offset data 0x100 keeps 0x00.
        std::vector<std::pair<uint16_t, uint8_t>> expected;
    } cases[] = {
        {true, true, {{0x0378, 0xFF}, {0x0379, 0x00}}},
        {true, false, {{0x0378, 0xFF}}},
        {false, true, {{0x0379, 0x00}}},
        {false, false, {}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.onset << c.offset);
        g_writes.clear();
        // Each case gets a new name (Signalled1, Signalled2, ...), so no owner's name repeats
        // within the loop.
        TestOwner* owner = MakeOwner(("Signalled" + std::to_string(++n)).c_str());
        owner->SetOnsetSync(0);
        owner->SetDuration(5);
        // Bits beyond the port's 16 and the data's 8 are dropped.
        owner->SetOnsetSignalPort(0x10378);
        owner->SetOnsetSignalData(0x1FF);
        owner->SetOnsetSignalEnabled(c.onset);
        owner->SetOffsetSignalPort(0x0379);
        owner->SetOffsetSignalData(0x100);
        owner->SetOffsetSignalEnabled(c.offset);
        owner->Run(nullptr);
        EXPECT_EQ(g_writes, c.expected);
        owner->Release();
    }
}
