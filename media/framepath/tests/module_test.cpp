// FramePath.so loaded by full path as the display module loads it: its one
// export, a target created through it and a frame shown on a display
// back-end that lives in the loading program.
#include <gtest/gtest.h>

#include "media/framepath/surface_source.h"
#include "media/framepath/tests/support/target_fakes.h"
#include "platform/module/module.h"

using namespace framepath_test;
using namespace tessaly::display;

namespace
{
// Collects everything the module prints through Print, the function that was handed to create.
std::u16string g_printed;
void Print(const char16_t* text)
{
    g_printed += text;
}
} // namespace

// The module is loaded from the path in FRAMEPATH_MODULE, and its one export is looked up by name.
// The IUnknown is released after the query, leaving the IDxTarget reference.
TEST(Module, CreateDxTargetGivesATargetThatPresents)
{
    tessaly::Module module;
    ASSERT_TRUE(module.Open(FRAMEPATH_MODULE)) << module.GetError();
    auto create = module.SymbolAs<DxTarget::CreateDxTargetFunction>(DxTarget::kCreateDxTargetName);
    ASSERT_NE(create, nullptr);
    DxTarget::IUnknown* unknown = create(&Print);
    ASSERT_NE(unknown, nullptr);
    void* p = nullptr;
    ASSERT_EQ(unknown->QueryInterface(DxTarget::IID_IDxTarget, &p), DxTarget::S_OK);
    unknown->Release();
    auto* target = static_cast<DxTarget::IDxTarget*>(p);
    ASSERT_EQ(target->QueryInterface(DxTarget::IID_IReservedValue, &p), DxTarget::S_OK);
    auto* reserved = static_cast<DxTarget::IReservedValue*>(p);
    reserved->SetReservedString(DxTarget::kReservedDeviceName, u"Display");

    OffscreenBackend backend(VirtualOptions());
    auto& source = static_cast<VirtualBlankSource&>(*backend.GetVerticalBlank(0));
    source.SetNow(5'000'000);
    FakeClock clock(source);
    FakeContextValues context;
    context.Set("Display.EnableDXGIVerticalBlankThreadProc", "0");
    target->SetContextValue(&context);
    std::shared_ptr<Surface> surface;
    ASSERT_EQ(Surface::Create({64, 48, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, surface), kOk);
    // This single marked pixel must appear at the same place on the scan-out once the frame has
    // been shown.
    surface->SetPixel(3, 4, 0x00C0FFEE);
    auto* adapter = DxTarget::CSurfaceSource::Create(surface);
    target->SetSourceSurface(adapter);
    // The test drops its adapter reference right after handing the adapter to the target.
    adapter->Release();

    DxTarget::Monitor monitor{&backend, 0};
    ASSERT_TRUE(target->Initialize(&clock, &monitor, nullptr, 64, 48, 60));
    DxTarget::IFlipRequest* request = target->Flip();
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !target->IsFlipPending(); }));
    EXPECT_EQ(request->GetVerticalBlankTime(), 16'666);
    EXPECT_FALSE(request->IsTimingSuspect());
    EXPECT_EQ(backend.GetScanOutImage(0)->GetPixel(3, 4), 0x00C0FFEEu);
    request->Release();

    // A flip after Close ends at once and says so through the print function.
    target->Close();
    EXPECT_TRUE(DxTarget::WaitUntilClosed(*target, std::chrono::seconds(10)));
    // After Close, Flip still returns a request, but it ends at once as suspect, and the module
    // prints a message containing "not presenting".
    request = target->Flip();
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->IsTimingSuspect());
    request->Release();
    EXPECT_NE(g_printed.find(u"not presenting"), std::u16string::npos);
    reserved->Release();
    target->Release();
}
