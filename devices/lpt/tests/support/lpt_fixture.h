// A parallel port device over the fake parallel port, reached through the
// module's port client driver as in a run, on a fake clock; the records a
// poll queues read back as responses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/common/tests/support/queued_records.h"
#include "devices/lpt/parallel_port_device.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_devices/fake_parallel_port.h"

namespace lpt_test
{

constexpr uint16_t kBase = 0x378;
constexpr uint16_t kEcpBlock = 0x778;
constexpr uint16_t kEcr = kEcpBlock + 2;

// Whether the driver answers the address query for LPT1.
void AnswerQuery(bool answer);

using Event = devices_test::QueuedRecord;

// The error number a call raises (0 for none), its text into `text`.
int32_t ErrorOf(const std::function<void()>& call, std::string* text = nullptr);

// The fake port (of a chosen kind) behind the module's port client driver,
// and the realtime clock, for tests that make their own devices.
class LoopbackSpace
{
public:
    void Use(tessaly::ParallelPersonality personality);
    void Reset();
    tessaly::FakeParallelPortSpace& Space();
    tessaly::FakeClock& Clock() { return m_clock; }

private:
    tessaly::FakeClock m_clock;
};

class LptFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A new port of that kind and a new device named "Lpt".
    void Use(tessaly::ParallelPersonality personality);
    void Open(uint32_t mask = 0xFF, int32_t collection = 3, bool invert = false, int32_t debounce = 0);
    tessaly::FakeParallelPortSpace& Space();
    // One poll: the records it queued.
    std::vector<Event> Poll();
    std::vector<std::string> Responses();

    tessaly::FakeClock m_clock;
    CParallelPortInputDevice* m_device = nullptr;
};

} // namespace lpt_test
