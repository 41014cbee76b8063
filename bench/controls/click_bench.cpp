// From a click of the pointer (the release that completes it, posted on
// the pointer source) to its response reaching an armed mask, for a slide
// button through the button device on the mouse, against the mouse's own
// release reaching a mask of the mouse in the same yield loop: the bare
// PointerKit path. Both masks are armed together, so every click is timed
// on both paths at once; the report gives p50 and p99 of each, the yield
// passes each needed, and the cost of one pass. The goal is that the
// button's response arrives within one yield pass of the mouse's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/interleaved_timing.h"
#include "core/runtime/response_data.h"
#include "core/runtime/yield.h"
#include "devices/pointer/mouse_input_device.h"
#include "display/controls/button_input_device.h"
#include "display/controls/tests/support/button_fixture.h"
#include "platform/input/input_sources.h"
#include "tests/fake_devices/fake_input_device.h"

namespace
{
using Clock = std::chrono::steady_clock;

using bench::Percentile;

// The controls' test display, its set-up run outside a test.
class BenchDisplay : public controlstest::ButtonDisplayTest
{
public:
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }
    using ButtonDisplayTest::AddButton;
};

// A mask that notes when the given response reached it.
struct Arrival
{
    std::string expected;
    Clock::time_point at{};
    int passAt = -1;
    bool seen = false;
};

CRtePtr<tessaly::FakeInputMask> ArmWatcher(CInputDevice* device, Arrival& arrival, const int& pass)
{
    CRtePtr<tessaly::FakeInputMask> mask;
    mask.Attach(new tessaly::FakeInputMask());
    mask->SetOnPoll(
        [&arrival, &pass](tessaly::FakeInputMask&, CResponseData* response)
        {
            if (response && !arrival.seen && response->GetResponse() == arrival.expected)
            {
                arrival.at = Clock::now();
                arrival.passAt = pass;
                arrival.seen = true;
            }
        });
    device->ArmInputMask(mask.Get());
    return mask;
}

void BM_ClickToArmedMask(benchmark::State& state)
{
    BenchDisplay display;
    display.Begin();
    display.AddButton("OK", 100, 100, 200, 100);

    tessaly::input::PointerSource source;
    CRtePtr<CMouseInputDevice> mouse;
    mouse.Attach(new CMouseInputDevice());
    mouse->SetName("Mouse");
    mouse->SetSource(&source);
    mouse->SetCollectionMode(3);
    mouse->Open();
    CRtePtr<CButtonInputFilterDevice> buttons;
    buttons.Attach(new CButtonInputFilterDevice());
    buttons->SetName("Buttons");
    ButtonDeviceInfo info{4, 500, 1000, 3000, nullptr};
    buttons->OpenWithDeviceInfo(info, "");
    buttons->AttachDevice(mouse.Get());

    int pass = 0;
    Arrival bare{"{-1}"};
    Arrival viaButton{"{OK}"};
    auto mouseMask = ArmWatcher(mouse.Get(), bare, pass);
    auto buttonMask = ArmWatcher(buttons.Get(), viaButton, pass);

    std::vector<double> bareUs, buttonUs, extraPasses, passUs;
    int missed = 0;
    for (auto _ : state)
    {
        bare.seen = viaButton.seen = false;
        // The press, taken before the timed release; the device's double
        // click window is left to pass so that each click stands alone.
        source.PostButton(0, true, 200, 150);
        for (int i = 0; i < 3; ++i)
            RteYield(true);
        const auto sent = Clock::now();
        source.PostButton(0, false, 200, 150);
        pass = 0;
        const auto deadline = sent + std::chrono::seconds(1);
        while ((!bare.seen || !viaButton.seen) && Clock::now() < deadline)
        {
            ++pass;
            RteYield(true);
        }
        const auto done = Clock::now();
        if (!bare.seen || !viaButton.seen)
        {
            ++missed;
            continue;
        }
        bareUs.push_back(std::chrono::duration<double, std::micro>(bare.at - sent).count());
        buttonUs.push_back(std::chrono::duration<double, std::micro>(viaButton.at - sent).count());
        extraPasses.push_back(viaButton.passAt - bare.passAt);
        passUs.push_back(std::chrono::duration<double, std::micro>(done - sent).count() / pass);
    }
    state.counters["bare_p50_us"] = Percentile(bareUs, 0.5);
    state.counters["bare_p99_us"] = Percentile(bareUs, 0.99);
    state.counters["button_p50_us"] = Percentile(buttonUs, 0.5);
    state.counters["button_p99_us"] = Percentile(buttonUs, 0.99);
    state.counters["extra_passes_max"] =
        extraPasses.empty() ? 0 : *std::max_element(extraPasses.begin(), extraPasses.end());
    state.counters["pass_p50_us"] = Percentile(passUs, 0.5);
    state.counters["missed"] = missed;

    mouse->DisarmInputMask(mouseMask.Get());
    buttons->DisarmInputMask(buttonMask.Get());
    buttons->Close();
    mouse->Close();
    buttons = nullptr;
    mouse = nullptr;
    display.End();
}
BENCHMARK(BM_ClickToArmedMask)->Iterations(2000)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
