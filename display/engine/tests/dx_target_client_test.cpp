// The callback objects handed to the presentation target and the client
// that loads it: the clock's readings and scale with and without a realtime
// clock, context values in both directions, and loading from a folder with
// and without the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/runtime/run_timing.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/dx_target_client.h"
#include "display/engine/tests/support/display_fixture.h"
#include "platform/text/utf.h"

using namespace displaytest;

namespace
{

class DxTargetClientTest : public DisplayTest
{
};

TEST_F(DxTargetClientTest, ClockReadsTheRealtimeClockWithAWholeScale)
{
    CDxPtr<CDxTargetClockRuntime> adapter(new CDxTargetClockRuntime());
    void* p = nullptr;
    // QueryInterface returns S_OK for the clock and puts the interface pointer in p.
    ASSERT_EQ(adapter->QueryInterface(DxTarget::IID_IClock, &p), DxTarget::S_OK);
    CDxPtr<DxTarget::IClock> clock(static_cast<DxTarget::IClock*>(p));
    // The fixture's realtime clock stands at one second or more here, so both readings are at
    // least a second in their own units.
    EXPECT_GE(clock->GetTimeMicrosec(), 1000000);
    EXPECT_GE(clock->GetTimeMillisec(), 1000u);
    // The scale reaches the interface as a whole number, so 2.5 set on the fixture clock reads
    // back as 2.0.
    m_clock->SetScale(2.5);
    EXPECT_EQ(clock->GetScale(), 2.0);
    // An interface the adapter does not offer fails and leaves the out pointer null.
    EXPECT_NE(adapter->QueryInterface(DxTarget::IID_IDebug, &p), DxTarget::S_OK);
    EXPECT_EQ(p, nullptr);

    // Once the realtime clock is cleared, a new adapter reads zero microseconds, zero milliseconds
    // and a scale of 1.0 instead of failing.
    qzxSetRealtimeClock(nullptr);
    CDxPtr<CDxTargetClockRuntime> without(new CDxTargetClockRuntime());
    EXPECT_EQ(without->GetTimeMicrosec(), 0);
    EXPECT_EQ(without->GetTimeMillisec(), 0u);
    EXPECT_EQ(without->GetScale(), 1.0);
}

TEST_F(DxTargetClientTest, TheTargetsThreadsSchedulingGoesIntoTheRunsRecord)
{
    // The advisor report lists the presentation threads with the others.
    ClearThreadPriorityRecords();
    // The records are kept outside the test, so they are cleared before and after to count only
    // the two notes made here.
    CDxPtr<CDxTargetDebug> debug(new CDxTargetDebug());
    void* note = nullptr;
    // The debug object hands out the scheduling note interface; the raw pointer is released by
    // hand after the notes to balance the reference the query took.
    ASSERT_FALSE(DxTarget::Failed(debug->QueryInterface(DxTarget::IID_IThreadSchedulingNote, &note)));
    auto* scheduling = static_cast<DxTarget::IThreadSchedulingNote*>(note);
    // Each note becomes one record in the order given, keeping its name, the 2 passed in, and the
    // policy, priority and nice value as reported.
    scheduling->NoteThreadScheduling(u"Presentation", 2, SCHED_FIFO, 3, 0);
    scheduling->NoteThreadScheduling(u"Presentation vertical blank", 2, SCHED_OTHER, 0, -20);
    scheduling->Release();
    const std::vector<ThreadPriorityRecord> records = GetThreadPriorityRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (ThreadPriorityRecord{"Presentation", 0, 0, 2, {SCHED_FIFO, 3, 0}}));
    EXPECT_EQ(DescribeThreadScheduling(records[0].got), "SCHED_FIFO 3");
    EXPECT_EQ(records[1],
              (ThreadPriorityRecord{"Presentation vertical blank", 0, 0, 2, {SCHED_OTHER, 0, -20}}));
    ClearThreadPriorityRecords();
}

TEST_F(DxTargetClientTest, ContextValuesComeAndGoAsTexts)
{
    SetValue("Display.Answer", "42");
    CDxPtr<CDxTargetContextValueAgent> values(new CDxTargetContextValueAgent());
    // Values come back as BSTR text that the caller frees with tessaly::FreeBstr.
    DxTarget::BSTR text = values->GetContextValue(u"Display.Answer");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"42");
    tessaly::FreeBstr(text);
    text = values->GetContextValue(u"Display.Absent");
    ASSERT_NE(text, nullptr) << "an absent value is an empty text, not null";
    EXPECT_EQ(std::u16string(text), u"");
    tessaly::FreeBstr(text);
    // The long form parses the stored text "42" into the number.
    EXPECT_EQ(values->GetContextValueLong(u"Display.Answer"), 42);
    // Setting an attribute writes straight into the context values.
    values->SetContextAttribute(u"Display.Set", u"yes");
    EXPECT_EQ(m_context->values["Display.Set"], "yes");
}

TEST_F(DxTargetClientTest, LoadsOnceFromItsFolderAndSaysWhyNot)
{
    CDxTargetClient missing;
    // A folder without the library fails, records kLoadFailed and leaves no target.
    EXPECT_FALSE(missing.Load(std::filesystem::temp_directory_path() / "no-such-folder"));
    EXPECT_EQ(missing.GetStatus(), CDxTargetClient::kLoadFailed);
    EXPECT_EQ(missing.GetTarget(), nullptr);

    CDxTargetClient client;
    // With no folder given the library is loaded from its default folder; GetLoadError says why
    // when this fails.
    ASSERT_TRUE(client.Load()) << client.GetLoadError();
    EXPECT_EQ(client.GetStatus(), CDxTargetClient::kLoaded);
    CDxPtr<DxTarget::IDxTarget> target(client.GetTarget());
    ASSERT_TRUE(target);
    // A second Load returns false with kAlreadyLoaded and keeps the first target.
    EXPECT_FALSE(client.Load());
    EXPECT_EQ(client.GetStatus(), CDxTargetClient::kAlreadyLoaded);
    CDxPtr<DxTarget::IDxTarget> again(client.GetTarget());
    EXPECT_EQ(again.Get(), target.Get()) << "the loaded target is left as it was";
}

TEST_F(DxTargetClientTest, ALibraryKeptForTheProcessOutlivesItsClient)
{
    CDxTargetClient unloaded;
    // With nothing loaded there is nothing to keep, and the call still reports success.
    EXPECT_TRUE(unloaded.KeepLibraryForProcess()) << "nothing loaded, nothing to keep";
    std::string path;
    {
        CDxTargetClient client;
        ASSERT_TRUE(client.Load()) << client.GetLoadError();
        EXPECT_TRUE(client.KeepLibraryForProcess());
        // The path is taken while the client lives: the library sits in this module's folder under
        // kLibraryName.
        path = (tessaly::ThisModuleFolder() / CDxTargetClient::kLibraryName).string();
    }
    // RTLD_NOLOAD opens only a library already in the process, so a non-null handle shows it
    // stayed after its client was destroyed; that handle adds a reference, which dlclose gives
    // back.
    void* again = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(again, nullptr) << "the library went with its client";
    if (again)
        dlclose(again);
}

TEST_F(DxTargetClientTest, AnObjectWithoutTheTargetInterfaceIsRefused)
{
    // The factory is swapped for one that makes a debug object, which lacks the target interface;
    // the previous factory is returned so it can be put back.
    auto previous = CDxTargetClient::SetFactoryForTesting(
        []() -> DxTarget::IUnknown* { return static_cast<DxTarget::IDebug*>(new CDxTargetDebug()); });
    CDxTargetClient client;
    EXPECT_FALSE(client.Load());
    EXPECT_EQ(client.GetStatus(), CDxTargetClient::kNoInterface);
    // Putting the previous factory back keeps later loads on the real one.
    CDxTargetClient::SetFactoryForTesting(previous);
}

} // namespace
