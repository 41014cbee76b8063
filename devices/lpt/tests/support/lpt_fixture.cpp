/*
 * Backs the parallel port tests with one shared fake port space and a driver factory. Use (or
 * LptFixture::SetUp) builds the space of the chosen kind and registers MakeDriver as the port
 * client driver source. It also sets the fake realtime clock to 1000 ms, so every device the test
 * opens gets a driver over that space. Reset and TearDown undo all of this, including the
 * AnswerQuery flag, so the next test starts with LPT1 answered and no space.
 */
#include "devices/lpt/tests/support/lpt_fixture.h"

#include <memory>

#include "common/rte_exception.h"
#include "core/runtime/port_driver_accessors.h"
#include "core/runtime/runtime_state.h"

namespace lpt_test
{
namespace
{

std::shared_ptr<tessaly::FakeParallelPortSpace> g_space;
bool g_answerQuery = true;

std::unique_ptr<CPortClientDriverBase> MakeDriver()
{
    // The second argument is 1 while the query is answered and 99 after AnswerQuery(false); with
    // 99 the tests' open of LPT1 finds no addresses and fails with 16000.
    return std::make_unique<tessaly::FakeParallelPortDriver>(g_space, g_answerQuery ? 1 : 99, kBase,
                                                             kEcpBlock);
}

} // namespace

void AnswerQuery(bool answer)
{
    g_answerQuery = answer;
}

// Only CRteException is caught, giving its number and, when asked, its message; a call that
// returns gives 0, and any other exception passes through to the test.
int32_t ErrorOf(const std::function<void()>& call, std::string* text)
{
    try
    {
        call();
    }
    catch (const CRteException& e)
    {
        if (text)
            *text = e.ErrMsg();
        return static_cast<int32_t>(e.ErrNum());
    }
    return 0;
}

void LoopbackSpace::Use(tessaly::ParallelPersonality personality)
{
    // The driver made over the previous space is released before that space is replaced, so the
    // next device gets a driver over the new one.
    ReleasePortClientDriver();
    g_space = std::make_shared<tessaly::FakeParallelPortSpace>(kBase, kEcr, personality);
    SetPortClientDriverSources(&MakeDriver, {});
    m_clock.SetMilliseconds(1000);
    qzxSetRealtimeClock(&m_clock);
}

void LoopbackSpace::Reset()
{
    ReleasePortClientDriver();
    SetPortClientDriverSources(nullptr, {});
    qzxSetRealtimeClock(nullptr);
    g_space.reset();
    g_answerQuery = true;
}

tessaly::FakeParallelPortSpace& LoopbackSpace::Space()
{
    return *g_space;
}

void LptFixture::SetUp()
{
    Use(tessaly::ParallelPersonality::Ps2);
}

void LptFixture::TearDown()
{
    // The device is closed and released before the driver and the space it reaches through go
    // away.
    if (m_device)
    {
        m_device->Close();
        m_device->Release();
        m_device = nullptr;
    }
    ReleasePortClientDriver();
    SetPortClientDriverSources(nullptr, {});
    qzxSetRealtimeClock(nullptr);
    g_space.reset();
    g_answerQuery = true;
}

void LptFixture::Use(tessaly::ParallelPersonality personality)
{
    if (m_device)
    {
        m_device->Close();
        m_device->Release();
    }
    ReleasePortClientDriver();
    g_space = std::make_shared<tessaly::FakeParallelPortSpace>(kBase, kEcr, personality);
    SetPortClientDriverSources(&MakeDriver, {});
    m_clock.SetMilliseconds(1000);
    qzxSetRealtimeClock(&m_clock);
    // The new device is named but not opened; each test opens it with Open.
    m_device = new CParallelPortInputDevice();
    m_device->SetName("Lpt");
}

void LptFixture::Open(uint32_t mask, int32_t collection, bool invert, int32_t debounce)
{
    ParallelPortDeviceInfo info;
    info.LPT = 1;
    // The cast keeps masks wider than a byte as they are: 4095 stays 4095, which lets the device
    // report the control and status lines as well.
    info.Mask = static_cast<int32_t>(mask);
    info.CollectionMode = collection;
    info.Invert = invert;
    info.Debounce = debounce;
    m_device->OpenWithDeviceInfo(info);
}

tessaly::FakeParallelPortSpace& LptFixture::Space()
{
    return *g_space;
}

std::vector<Event> LptFixture::Poll()
{
    // One poll, not skipped; the records it queued are then taken off the device's queue, so each
    // call sees only its own.
    m_device->UpdateRawInputData(false);
    return devices_test::TakeQueuedRecords(*m_device);
}

std::vector<std::string> LptFixture::Responses()
{
    return devices_test::ResponsesOf(Poll());
}

} // namespace lpt_test
