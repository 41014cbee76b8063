// The keyboard device without the script engine: the key and reverse
// tables, key events from the keyboard source named with the modifiers in
// force when they happened and stamped with their own time, the three
// sequences (a bad name leaves the old one in force), GetKeyState and focus.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/rte_exception.h"
#include "core/runtime/clock.h"
#include "core/runtime/runtime_state.h"
#include "devices/input_support/tests/input_test_support.h"
#include "devices/keys/keyboard_input_device.h"
#include "devices/keys/keyboard_key_table.h"
#include "platform/clock/counter.h"
#include "tests/fake_clock/fake_clock.h"

namespace
{

using keyskit::LookupKey;

// Each case is a scan code, a modifier-bit column and the name the table gives. Names follow the
// column: 0x1E reads "A" under 1 or 16 alone but "a" under 17, where the two bits cancel. A code
// with no row reads "?UNKNOWN?".
TEST(KeyTable, NamesByModifierColumn)
{
    const std::tuple<uint32_t, uint32_t, const char*> cases[] = {
        {0x1E, 0, "a"},         {0x1E, 1, "A"},         {0x1E, 16, "A"},
        {0x1E, 17, "a"},        {0x1E, 2 | 4, "a"},     {0x02, 0, "1"},
        {0x02, 1, "{!}"},       {0x02, 16, "1"},        {0x0C, 0, "{-}"},
        {0x0C, 1, "{_}"},       {0x4F, 0, "{END}"},     {0x4F, 32, "1"},
        {0x4F, 33, "{END}"},    {0x4F, 48, "1"},        {0x53, 49, "{.}"},
        {0x52, 49, "{INSERT}"}, {0xB7, 0, "{SYSRQ}"},   {0xB7, 1, "{PRINTSCREEN}"},
        {0xB7, 17, "{SYSRQ}"},  {0xC5, 0, "{BREAK}"},   {0xC5, 16, "{PAUSE}"},
        {0x9C, 0, "{ENTER}"},   {0x9D, 0, "{CONTROL}"}, {0x99, 0, "?UNKNOWN?"},
    };
    for (auto [code, mods, name] : cases)
        EXPECT_STREQ(LookupKey(code, mods), name) << std::hex << code << " " << mods;
    // Counts the scan codes 0 to 255 that have a row, so adding or removing a row changes the
    // expected 104.
    int rows = 0;
    for (uint32_t code = 0; code < 256; ++code)
        rows += keyskit::IsKnownScanCode(code) ? 1 : 0;
    EXPECT_EQ(rows, 104);
}

TEST(KeyTable, ReverseTableRoundTripsEveryPressName)
{
    size_t count = 0;
    // The table's length comes back through `count`. Each of its 262 entries is a name that a
    // record can be built from.
    const keyskit::KeyLookup* table = keyskit::ReverseTable(count);
    ASSERT_EQ(count, 262u);
    CRtePtr<CKeyboardInputDevice> device;
    device.Attach(new CKeyboardInputDevice());
    // Every name must survive name to record to name unchanged. The caller owns each returned
    // record and drops its reference after the check.
    for (size_t i = 0; i < count; ++i)
    {
        CRawInputData* record = device->ConvertResponseToRawInputData(table[i].name);
        ASSERT_NE(record, nullptr) << table[i].name;
        EXPECT_EQ(device->ConvertRawInputDataToResponse(record), table[i].name);
        CReferencedObject::DropReference(record);
    }
    EXPECT_EQ(keyskit::FindKeyByName("A")->modifiers, keyskit::kModCapsLock);
    EXPECT_EQ(keyskit::FindKeyByName("{ENTER}")->scanCode, 0x1C);
    // "{--}" is the release form of the minus key's "{-}", so its state is 0. A press has state 1.
    EXPECT_EQ(keyskit::FindKeyByName("{--}")->state, 0);
    // None of these names build a record. That includes names the forward table prints (PAUSE,
    // SYSRQ, BREAK, PRINTSCREEN), a lower-case spelling, an empty text and a release of a name
    // with no press.
    for (const char* none : {"{PAUSE}", "{SYSRQ}", "{BREAK}", "{PRINTSCREEN}", "", "{enter}", "{-PAUSE}"})
        EXPECT_EQ(device->ConvertResponseToRawInputData(none), nullptr) << none;
    // A bare name is wrapped as "{-name}". A braced name gets "-" after its opening brace, so
    // "{-}" becomes "{--}".
    EXPECT_EQ(keyskit::ReleaseName("a"), "{-a}");
    EXPECT_EQ(keyskit::ReleaseName("{ENTER}"), "{-ENTER}");
    EXPECT_EQ(keyskit::ReleaseName("{-}"), "{--}");
}

// A character typed beyond the key names is named by itself in braces and
// comes back from its name; nothing else passes for one.
TEST(KeyboardKeyTable, TypedCharactersHaveNamesOfTheirOwn)
{
    CRtePtr<CKeyboardInputDevice> device;
    device.Attach(new CKeyboardInputDevice());
    // Each pair is a code point and its expected name: the UTF-8 spelling of that one character,
    // inside braces.
    const std::pair<uint32_t, const char*> named[] = {{0xE9, "{\xC3\xA9}"},
                                                      {0xDF, "{\xC3\x9F}"},
                                                      {0x20AC, "{\xE2\x82\xAC}"},
                                                      {0x1F600, "{\xF0\x9F\x98\x80}"}};
    for (const auto& [character, name] : named)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(keyskit::TypedCharacterName(character), name);
        EXPECT_EQ(keyskit::TypedCharacterOfName(name), character);
        CRawInputData* record = device->ConvertResponseToRawInputData(name);
        ASSERT_NE(record, nullptr);
        // The record's data is the code point offset by kTypedCharacterBase, which keeps typed
        // characters apart from scan codes. A typed character is always a press (state 1).
        EXPECT_EQ(record->GetData(), keyskit::kTypedCharacterBase + character);
        EXPECT_EQ(record->GetState(), 1u);
        EXPECT_EQ(device->ConvertRawInputDataToResponse(record), name);
        CReferencedObject::DropReference(record);
    }
    // ASCII and control characters, surrogates, past Unicode: no typed text.
    for (uint32_t none : {0x41u, 0x7Fu, 0x85u, 0xD800u, 0x110000u})
        EXPECT_EQ(keyskit::TypedCharacterName(none), "") << none;
    // Two characters, an overlong spelling, a lone continuation byte, no braces.
    for (const char* none : {"{\xC3\xA9\xC3\xA9}", "{\xC0\xA9}", "{\xA9}", "\xC3\xA9", "{a}", "{}"})
        EXPECT_EQ(keyskit::TypedCharacterOfName(none), 0u) << none;
}

class KeyboardDevice : public ::testing::Test
{
protected:
    // The fake realtime clock reads 10000 ms, which the time test expects as "now". The device is
    // fed from `m_source` and uses collection mode 3, so presses and releases are both queued. The
    // abort watch is switched on, and all three trip states are cleared so that a trip from one
    // test cannot show in the next.
    void SetUp() override
    {
        m_clock.SetMilliseconds(10000);
        qzxSetRealtimeClock(&m_clock);
        m_device.Attach(new CKeyboardInputDevice());
        m_device->SetName("Keyboard");
        m_device->SetSource(&m_source);
        m_device->SetCollectionMode(3);
        ASSERT_EQ(m_device->Open(), 0u);
        qzxSetSystemAbortWatchEnabled(true);
        qzxSetSystemAbortWatchState(0);
        qzxSetUserBreakState(0);
        qzxSetConditionalExitState(0);
    }
    // Clears the trip states again and unhooks the fake clock only after the device is closed and
    // released.
    void TearDown() override
    {
        m_device->Close();
        m_device = nullptr;
        qzxSetSystemAbortWatchState(0);
        qzxSetUserBreakState(0);
        qzxSetConditionalExitState(0);
        qzxSetRealtimeClock(nullptr);
    }
    // A tick stamp of 0 means the event is stamped at the moment it is read.
    void Key(uint8_t code, bool down, uint64_t ticks = 0) { m_source.Post(code, down, ticks); }
    // What the device queued since the last call, as response texts.
    std::vector<std::string> Take(std::vector<CRef<CRawInputData>>* records = nullptr)
    {
        return input_test::TakeQueued(*m_device, records);
    }

    tessaly::FakeClock m_clock;
    tessaly::input::KeyboardSource m_source;
    CRtePtr<CKeyboardInputDevice> m_device;
};

// All eight events are queued before a single poll. Each one is still named with the modifiers
// held at its own moment: "A" while Shift is down, "a" after. Releases with no press seen, such as
// Enter and minus, are still named.
TEST_F(KeyboardDevice, EachEventIsNamedWithTheModifiersInForceWhenItHappened)
{
    // Shift held for "a" only, all between two polls.
    Key(0x2A, true);
    Key(0x1E, true);
    Key(0x1E, false);
    Key(0x2A, false);
    Key(0x1E, true);
    Key(0x1E, false);
    Key(0x1C, false);
    Key(0x0C, false);
    std::vector<CRef<CRawInputData>> records;
    EXPECT_EQ(Take(&records), (std::vector<std::string>{"{SHIFT}", "A", "{-A}", "{-SHIFT}", "a", "{-a}",
                                                        "{-ENTER}", "{--}"}));
    // Extra1 carries the modifier bits in force and data carries the raw scan code. Num Lock is on
    // at open by default.
    EXPECT_EQ(records[1]->GetExtra1(), keyskit::kModShift | keyskit::kModNumLock);
    EXPECT_EQ(records[1]->GetData(), 0x1Eu);
    EXPECT_EQ(records[1]->GetState(), 1u);
    EXPECT_LT(records[0]->GetDeviceSequence(), records[1]->GetDeviceSequence());
}

TEST_F(KeyboardDevice, CapsLockAndNumLockToggleTheNames)
{
    // Caps Lock, once pressed and released, turns bare "a" into "A". Shift then turns it back to
    // "a", and the three bits are ORed into Extra1.
    Key(0x3A, true);
    Key(0x3A, false);
    Key(0x1E, true);
    Key(0x2A, true);
    Key(0x1E, true);
    Key(0x2A, false);
    Key(0x4F, true); // Num Lock is on at open by default
    std::vector<CRef<CRawInputData>> records;
    EXPECT_EQ(Take(&records),
              (std::vector<std::string>{"{CAPSLOCK}", "{-CAPSLOCK}", "A", "{SHIFT}", "a", "{-SHIFT}", "1"}));
    EXPECT_EQ(records[4]->GetExtra1(), 1u | 16u | 32u);
}

TEST_F(KeyboardDevice, ARecordCarriesTheEventsOwnTimeInTheRunsClock)
{
    // The time test relies on its own comment that 70,000 counts are 7 ms. So the first stroke is
    // stamped 10000 − 7 = 9993 ms on the run's clock.
    tessaly::FakeCounter counter(10'000'000, 1'000'000'000);
    tessaly::ScopedCounterForTesting scope(counter);
    Key(0x1E, true, 1'000'000'000 - 70'000); // 7 ms before the poll
    Key(0x30, true);                         // stamped now
    // A stamp later than the counter's current value is clamped to the poll time rather than
    // landing in the future.
    Key(0x2E, true, 2'000'000'000);          // a stamp from the future reads as now
    std::vector<CRef<CRawInputData>> records;
    ASSERT_EQ(Take(&records).size(), 3u);
    EXPECT_EQ(records[0]->GetTime(), 9993u);
    EXPECT_EQ(records[1]->GetTime(), 10000u);
    EXPECT_EQ(records[2]->GetTime(), 10000u);
}

TEST_F(KeyboardDevice, CollectionModeAndFocusDecideWhatIsQueued)
{
    // Mode 1 queues presses only, so the release of "a" is dropped.
    m_device->SetCollectionMode(1);
    Key(0x1E, true);
    Key(0x1E, false);
    EXPECT_EQ(Take(), std::vector<std::string>{"a"});
    // A run window without the focus: input is read and dropped.
    int window = 0;
    // Once a default window is set, input that arrives while it lacks focus is read and discarded.
    // It is not kept for later. The window is cleared at the end so later tests see no window.
    qzxSetDefaultHWnd(&window);
    qzxSetHasFocus(false);
    Key(0x30, true);
    EXPECT_TRUE(Take().empty());
    qzxSetHasFocus(true);
    Key(0x30, true);
    EXPECT_EQ(Take(), std::vector<std::string>{"b"});
    qzxSetHasFocus(false);
    qzxSetDefaultHWnd(nullptr);
}

TEST_F(KeyboardDevice, TheAbortSequenceTripsWithEitherSideOfTheModifiers)
{
    // Neither of the first two keys trips the watch on its own. The third completes the default
    // {CONTROL}{ALT}{SHIFT} sequence, which sets the watch state to −1.
    Key(0x9D, true);
    Key(0xB8, true);
    Take();
    EXPECT_EQ(qzxGetSystemAbortWatchState(), 0);
    Key(0x36, true);
    Take();
    EXPECT_EQ(qzxGetSystemAbortWatchState(), -1);
    // Control and Shift alone are the user break.
    EXPECT_EQ(qzxGetUserBreakState(), -1);
}

TEST_F(KeyboardDevice, ASequencePressedAndReleasedBetweenPollsStillTrips)
{
    // The whole chord is pressed and released before the poll. The trip is judged event by event,
    // not from the key state at poll time.
    Key(0x1D, true);
    Key(0x38, true);
    Key(0x2A, true);
    Key(0x2A, false);
    Key(0x38, false);
    Key(0x1D, false);
    Take();
    EXPECT_EQ(qzxGetSystemAbortWatchState(), -1);
}

TEST_F(KeyboardDevice, AnInvalidNameLeavesThePreviousSequenceInForce)
{
    // The rejected text throws 4202. The old sequence, one alternative of three keys, stays in
    // force and still ignores Control+Alt.
    try
    {
        m_device->SetSystemAbortWatchSequence("{CONTROL}{ALT}{BOGUS}");
        FAIL() << "no error";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 4202u);
        EXPECT_STREQ(e.ErrMsg(), "The sequence contains an invalid key");
    }
    EXPECT_EQ(m_device->GetSystemAbortWatchSequence(), "{CONTROL}{ALT}{SHIFT}");
    ASSERT_EQ(m_device->GetSystemAbortAlternatives().size(), 1u);
    EXPECT_EQ(m_device->GetSystemAbortAlternatives()[0].size(), 3u);
    // Control and Alt alone are no abort.
    Key(0x1D, true);
    Key(0x38, true);
    Take();
    EXPECT_EQ(qzxGetSystemAbortWatchState(), 0);
}

TEST_F(KeyboardDevice, SequenceTextsSplitIntoAlternatives)
{
    // Commas split the text into alternatives. An empty piece gives an empty alternative, which
    // does not trip anything. "q" alone leaves the state at 0, and adding F1 while q is held
    // completes "{F1}q".
    m_device->SetUserBreakSequence("a,,{F1}q");
    const auto& alternatives = m_device->GetUserBreakAlternatives();
    ASSERT_EQ(alternatives.size(), 3u);
    EXPECT_EQ(alternatives[0].size(), 1u);
    EXPECT_TRUE(alternatives[1].empty());
    EXPECT_EQ(alternatives[2].size(), 2u);
    Key(0x10, true);
    Take();
    EXPECT_EQ(qzxGetUserBreakState(), 0);
    Key(0x3B, true);
    Take();
    EXPECT_EQ(qzxGetUserBreakState(), -1);
    // An empty text switches the sequence off.
    m_device->SetUserBreakSequence("");
    EXPECT_TRUE(m_device->GetUserBreakAlternatives().empty());
    EXPECT_EQ(m_device->GetUserBreakSequence(), "");
    // An unclosed braced name is dropped.
    m_device->SetUserBreakSequence("a{SHIF");
    ASSERT_EQ(m_device->GetUserBreakAlternatives().size(), 1u);
    EXPECT_EQ(m_device->GetUserBreakAlternatives()[0].size(), 1u);
}

TEST_F(KeyboardDevice, GetKeyStateReadsTheKeyboardNow)
{
    // GetKeyState answers from the source's current key state without a poll, so no Take is
    // needed.
    Key(0x10, true);
    EXPECT_EQ(m_device->GetKeyState("q"), 1);
    EXPECT_EQ(m_device->GetKeyState("w"), 0);
    // Each of these throws 4201. The empty name, an unknown name and "{PAUSE}", which has no
    // reverse entry, are all rejected.
    for (const char* bad : {"", "{NOPE}", "{PAUSE}"})
    {
        try
        {
            m_device->GetKeyState(bad);
            ADD_FAILURE() << bad;
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(e.ErrNum(), 4201u);
        }
    }
    // A closed device throws 10053, naming GetKeyState in its message. The device is reopened so
    // that TearDown's Close runs on an open device.
    m_device->Close();
    try
    {
        m_device->GetKeyState("q");
        ADD_FAILURE() << "closed";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10053u);
        EXPECT_NE(std::string(e.ErrMsg()).find("GetKeyState"), std::string::npos);
    }
    ASSERT_EQ(m_device->Open(), 0u);
}

TEST_F(KeyboardDevice, TheToggleKeysAreSetAtOpenAndPutBackAtClose)
{
    // The device is closed so the source's toggles can be preset. Open then forces Caps Lock off
    // and Num Lock on. Close puts back the source's own settings, Caps on and Num off.
    m_device->Close();
    m_source.SetCapsLock(true);
    m_source.SetNumLock(false);
    m_device->SetCapsLockOnOpen(false);
    m_device->SetNumLockOnOpen(true);
    ASSERT_EQ(m_device->Open(), 0u);
    EXPECT_FALSE(m_source.GetCapsLock());
    EXPECT_TRUE(m_source.GetNumLock());
    EXPECT_FALSE(m_device->GetToggleCacheCapsLock());
    m_device->Close();
    EXPECT_TRUE(m_source.GetCapsLock());
    EXPECT_FALSE(m_source.GetNumLock());
    ASSERT_EQ(m_device->Open(), 0u);
}

} // namespace
