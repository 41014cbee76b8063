// The button input device against buttons presented on an offscreen
// display: pointer and keyboard gestures, as the filtered device hands
// them over, become the response texts the device queues, with their times
// and marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/raw_input_data.h"
#include "display/controls/button_input_device.h"
#include "display/controls/button_responses.h"
#include "display/controls/button_types.h"
#include "display/controls/slide_button.h"
#include "display/controls/slide_button_collection.h"
#include "display/controls/tests/support/button_fixture.h"

using namespace buttons;

namespace
{
using TextList = std::vector<std::string>;

// Each test gets a fresh filter device over the fixture's display; AddButton places buttons on
// m_display, and every gesture below goes straight into the device, whose queue Take drains.
class ButtonDeviceTest : public controlstest::ButtonDisplayTest
{
protected:
    void SetUp() override
    {
        ButtonDisplayTest::SetUp();
        // Created after the base SetUp, so the display the device hit-tests against already
        // exists.
        m_device.Attach(new CButtonInputFilterDevice());
    }
    void TearDown() override
    {
        // The device is released before the base TearDown takes the display down.
        m_device = nullptr;
        ButtonDisplayTest::TearDown();
    }

    // Builds one pointer record as the filtered device would hand it over and feeds it in with no
    // source or context; the helpers below use action 0 for a move, 1 for a press and 2 for a
    // release.
    void Pointer(int32_t action, int32_t key, int32_t x, int32_t y, uint32_t time, int32_t buttons = 0)
    {
        CRawInputFilterData d;
        d.Kind = CRawInputFilterData::KindPointer;
        d.Action = action;
        d.Code = key;
        d.X = x;
        d.Y = y;
        d.Time = time;
        d.Buttons = buttons;
        m_device->ProcessFilterData(nullptr, d, nullptr);
    }
    void Move(int32_t x, int32_t y, uint32_t time) { Pointer(0, 0, x, y, time); }
    void Press(int32_t x, int32_t y, uint32_t time, int32_t key = 1)
    {
        // Buttons holds one bit per held key: key 1 gives 1, key 2 gives 2, key 3 gives 4.
        Pointer(1, key, x, y, time, 1 << (key - 1));
    }
    void Release(int32_t x, int32_t y, uint32_t time, int32_t key = 1) { Pointer(2, key, x, y, time); }
    // Keyboard records use action 1 for down and 2 for up; KeyName carries braced names such as
    // "{TAB}".
    void Key(const char* name, bool down, uint32_t time, int32_t modifiers = 0)
    {
        CRawInputFilterData d;
        d.Kind = CRawInputFilterData::KindKeyboard;
        d.Action = down ? 1 : 2;
        d.KeyName = name;
        d.Modifiers = modifiers;
        d.Time = time;
        m_device->ProcessFilterData(nullptr, d, nullptr);
    }

    // A queued response as text, with the time carried by its record.
    struct Queued
    {
        std::string text;
        uint32_t time;
    };
    // Every record queued since the last call, as texts with their times.
    std::vector<Queued> Take()
    {
        std::vector<Queued> out;
        CRawInputDataQueue& queue = m_device->GetRawInputDataQueue();
        // Each record is converted while still referenced, then its reference is dropped and its
        // queue entry deleted, so every call starts from an empty queue.
        while (CRawInputData* r = queue.GetItem())
        {
            out.push_back({m_device->ConvertRawInputDataToResponse(r), r->GetTime()});
            CReferencedObject::DropReference(r);
            queue.Delete();
        }
        return out;
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> out;
        for (const Queued& q : Take())
            out.push_back(q.text);
        return out;
    }

    CRtePtr<CButtonInputFilterDevice> m_device;
};

TEST_F(ButtonDeviceTest, AClickGivesDownThenThePlainClickAndTheReleaseOfDown)
{
    AddButton("OK", 100, 100);
    Move(120, 120, 10);
    Press(120, 120, 20);
    Release(121, 121, 90);
    // The release at (121,121) still lands on OK, so it clicks; the release of Down is queued
    // before the plain click.
    EXPECT_EQ(Texts(), (TextList{"{OK.Hover}", "{OK.Down}", "{-OK.Down}", "{OK}"}));
}

TEST_F(ButtonDeviceTest, TheTopmostOfOverlappingButtonsIsHit)
{
    AddButton("Under", 100, 100);
    // Over is added later, so it is drawn on top where the two overlap; both the queued Down and
    // GetButtonAtPoint pick it.
    AddButton("Over", 150, 120);
    Press(160, 130, 5);
    EXPECT_EQ(Texts(), (TextList{"{Over.Down}"}));
    CRtePtr<CRteObject> hit;
    hit.Attach(m_display->GetButtonAtPoint(160, 130));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->GetName(), "Over");
}

TEST_F(ButtonDeviceTest, PressOnOneReleaseOnAnotherGivesNoClick)
{
    AddButton("A", 0, 0);
    AddButton("B", 200, 0);
    Press(10, 10, 100);
    Release(210, 10, 150);
    // The release over B ends A's press as B's Inactive release of Down, with no click, and no
    // button stays active.
    EXPECT_EQ(Texts(), (TextList{"{A.Down}", "{-B.Down.Inactive}"}));
    CRtePtr<CSlideButton> active;
    active.Attach(m_device->GetActiveButton());
    EXPECT_FALSE(active);
}

TEST_F(ButtonDeviceTest, ASecondQuickClickIsADoubleClickFromTheFirstPress)
{
    m_device->SetResponseTypes(kDefaultResponseTypes);
    AddButton("B", 0, 0);
    Press(10, 10, 100);
    Release(10, 10, 150);
    // Discards the first click's records so the next Take holds only the second press.
    Take();
    Press(10, 10, 400);
    const auto second = Take();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].text, "{B.Down}");
    EXPECT_EQ(second[1].text, "{B.DblClick}");
    // The double click is stamped with the first press at 100, not the second at 400, which came
    // 300 later.
    EXPECT_EQ(second[1].time, 100u);
    Release(10, 10, 450);
    Press(10, 10, 500);
    // The press at 500 pairs with nothing, so it is a plain Down again; the release gives the
    // unbraced one-character click "B".
    EXPECT_EQ(Texts(), (TextList{"{-B.Down}", "B", "{B.Down}"}));
}

TEST_F(ButtonDeviceTest, HoverFixatesAfterItsTimeAndLeavingEndsBoth)
{
    m_device->SetResponseTypes(kDefaultResponseTypes);
    AddButton("B", 0, 0);
    Move(10, 10, 1000);
    // 3999 - 1000 = 2999 since hover onset, so only the Hover is queued.
    Move(11, 10, 3999);
    EXPECT_EQ(Texts(), (TextList{"{B.Hover}"}));
    // 4000 - 1000 = 3000 is where the test expects fixation.
    Move(12, 10, 4000);
    const auto fixated = Take();
    ASSERT_EQ(fixated.size(), 1u);
    EXPECT_EQ(fixated[0].text, "{B.Fixation}");
    EXPECT_EQ(fixated[0].time, 1000u);
    // Leaving ends Fixation first and then Hover; the end of Hover still carries the hover onset
    // 1000.
    Move(400, 400, 5000);
    const auto left = Take();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].text, "{-B.Fixation}");
    EXPECT_EQ(left[1].text, "{-B.Hover}");
    EXPECT_EQ(left[1].time, 1000u);
}

TEST_F(ButtonDeviceTest, HoldingThePressGivesOneLongpress)
{
    m_device->SetResponseTypes(kDefaultResponseTypes);
    AddButton("B", 0, 0);
    Move(10, 10, 0);
    Press(10, 10, 100);
    Take();
    // 1099 - 100 = 999 after the press gives nothing.
    Move(10, 10, 1099);
    EXPECT_TRUE(Texts().empty());
    // At 1100 the press has lasted 1000, the longpress time this device reports; the later move at
    // 1500 adds no second Longpress.
    Move(10, 10, 1100);
    Move(10, 10, 1500);
    EXPECT_EQ(Texts(), (TextList{"{B.Longpress}"}));
}

TEST_F(ButtonDeviceTest, SecondaryKeysMarkTheirResponsesAndOtherKeysGiveNothing)
{
    m_device->SetPrimaryKeys(1);
    m_device->SetSecondaryKeys(2);
    AddButton("B", 0, 0);
    // Key 2 is set as secondary, so every response of its press is marked @2.
    Press(10, 10, 10, 2);
    Release(10, 10, 20, 2);
    EXPECT_EQ(Texts(), (TextList{"{B.Down@2}", "{-B.Down@2}", "{B@2}"}));
    // Key 3 is neither primary nor secondary, so its press and release queue nothing.
    Press(10, 10, 30, 3);
    Release(10, 10, 40, 3);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ButtonDeviceTest, DisabledButtonsGiveNothingWithTheDefaultTypes)
{
    CSlideButton* b = AddButton("B", 0, 0);
    // With the default types, a disabled button queues neither Down nor click texts.
    b->SetEnabled(false);
    Press(10, 10, 10);
    Release(10, 10, 20);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ButtonDeviceTest, TabStepsTheFocusAndEnterClicksTheFocusedButton)
{
    // Tab steps to the button before the focused one in drawing order,
    // starting from the last; past the first it clears the focus.
    AddButton("Ay", 0, 0);
    AddButton("Bee", 200, 0);
    Key("{TAB}", true, 10);
    // Key-up of TAB queues nothing; only key-down steps.
    Key("{TAB}", false, 11);
    EXPECT_EQ(Texts(), (TextList{"{Bee.Hover}"}));
    Key("{TAB}", true, 20);
    EXPECT_EQ(Texts(), (TextList{"{-Bee.Hover}", "{Ay.Hover}"}));
    Key("{TAB}", true, 30);
    EXPECT_EQ(Texts(), (TextList{"{-Ay.Hover}"}));
    // With modifiers 1 the step runs the other way, so from no focus it lands on the first button,
    // Ay.
    Key("{TAB}", true, 40, 1);
    EXPECT_EQ(Texts(), (TextList{"{Ay.Hover}"}));
    Key("{ENTER}", true, 50);
    Key("{ENTER}", false, 60);
    const auto clicked = Take();
    ASSERT_EQ(clicked.size(), 3u);
    EXPECT_EQ(clicked[0].text, "{Ay.Down}");
    EXPECT_EQ(clicked[1].text, "{-Ay.Down}");
    EXPECT_EQ(clicked[2].text, "{Ay}");
    // The click is stamped with the ENTER press at 50, not the release at 60.
    EXPECT_EQ(clicked[2].time, 50u);
}

TEST_F(ButtonDeviceTest, AStaleFocusIsOnlyDroppedByTheKeyThatFindsIt)
{
    // The focus stays on a button whose slide ended; the next TAB drops it
    // without stepping on, and only the TAB after that takes the focus to
    // a presented button.
    AddButton("Ay", 0, 0);
    CSlideButton* bee = AddButton("Bee", 200, 0);
    Key("{TAB}", true, 10);
    Key("{TAB}", false, 11);
    EXPECT_EQ(Texts(), (TextList{"{Bee.Hover}"}));
    bee->SetVisible(false);
    // Hiding the button ends its presentation while it still holds the focus.
    ASSERT_FALSE(bee->IsPresented());
    Key("{TAB}", true, 20);
    Key("{TAB}", false, 21);
    const TextList dropped = Texts();
    // The drop must not step on: no text may name Ay.
    for (const std::string& text : dropped)
        EXPECT_EQ(text.find("Ay"), std::string::npos) << text;
    CRtePtr<CSlideButton> hover;
    hover.Attach(m_device->GetHoverButton());
    EXPECT_FALSE(hover);
    Key("{TAB}", true, 30);
    EXPECT_EQ(Texts(), (TextList{"{Ay.Hover}"}));
}

TEST_F(ButtonDeviceTest, AKeyReleasedAfterItsButtonLeftTheScreenStillEndsItsPress)
{
    // ENTER on the focused button ends its slide at the press; the release
    // comes once the button is gone and must not leave it held down.
    CSlideButton* ok = AddButton("OK", 0, 0);
    Key("{TAB}", true, 10);
    Key("{ENTER}", true, 20);
    CRtePtr<CSlideButton> active;
    active.Attach(m_device->GetActiveButton());
    ASSERT_EQ(active.Get(), ok);
    active = nullptr;
    // While ENTER is held, the button counts one press down.
    EXPECT_EQ(ok->GetDownCount(), 1);
    ok->SetVisible(false);
    Key("{ENTER}", false, 30);
    active.Attach(m_device->GetActiveButton());
    EXPECT_FALSE(active);
    // The release reaches the hidden button anyway, so neither the active button nor the down
    // count is left behind.
    EXPECT_EQ(ok->GetDownCount(), 0);
    // The next press and release on a new button is a click again.
    Take();
    AddButton("Next", 200, 0);
    Key("{TAB}", true, 40);
    Key("{ENTER}", true, 50);
    Key("{ENTER}", false, 60);
    EXPECT_EQ(Texts(), (TextList{"{Next.Hover}", "{Next.Down}", "{-Next.Down}", "{Next}"}));
}

TEST_F(ButtonDeviceTest, OneCharacterNamesAreUnbracedOnlyForPlainPresses)
{
    AddButton("Seven", 0, 0)->SetResponse("7");
    Press(10, 10, 10);
    Release(10, 10, 20);
    // Response "7" is one character, so the plain click is unbraced while Down and its release
    // stay braced.
    EXPECT_EQ(Texts(), (TextList{"{7.Down}", "{-7.Down}", "7"}));
}

TEST_F(ButtonDeviceTest, AutoCheckClicksCheckAndUncheckWithinTheirGroup)
{
    CSlideButton* a = AddButton("A", 0, 0);
    CSlideButton* b = AddButton("B", 200, 0);
    for (CSlideButton* x : {a, b})
    {
        x->SetAutoCheck(true);
        x->SetCheckGroup("g");
    }
    // The other member's uncheck comes while B holds the press.
    m_device->SetResponseTypes(kClick | kCheck | kInactive);
    Press(10, 10, 10);
    Release(10, 10, 20);
    // A's click checks A: the plain "A", then its Check.
    EXPECT_EQ(Texts(), (TextList{"A", "{A.Check}"}));
    EXPECT_TRUE(a->GetChecked());
    Press(210, 10, 30);
    Release(210, 10, 40);
    // Checking B unchecks A in group g; A's uncheck is marked Inactive.
    EXPECT_EQ(Texts(), (TextList{"B", "{B.Check}", "{-A.Check.Inactive}"}));
    EXPECT_FALSE(a->GetChecked());
    EXPECT_TRUE(b->GetChecked());
    Press(210, 10, 50);
    Release(210, 10, 60);
    // Clicking the checked B unchecks it.
    EXPECT_EQ(Texts(), (TextList{"B", "{-B.Check}"}));
}

TEST_F(ButtonDeviceTest, TimesAboveTheirRangeAreRefused)
{
    // ErrorOf returns the error number each refused setter raises; 120000 is refused while 119999,
    // one below it, is kept.
    EXPECT_EQ(ErrorOf([&] { m_device->SetDblClickTime(120000); }), 11142);
    EXPECT_EQ(ErrorOf([&] { m_device->SetLongpressTime(0xFFFFFFFF); }), 11144);
    EXPECT_EQ(ErrorOf([&] { m_device->SetFixationTime(200000); }), 11143);
    m_device->SetDblClickTime(119999);
    EXPECT_EQ(m_device->GetDblClickTime(), 119999u);
    // The refused longpress time leaves the value at 1000.
    EXPECT_EQ(m_device->GetLongpressTime(), 1000u);
}

TEST_F(ButtonDeviceTest, TextsBecomeRecordsOfTheNamedButton)
{
    CSlideButton* ok = AddButton("OK", 100, 100);
    CRef<CRawInputData> record;
    // A text becomes a record of the named button: Data holds the button's ID, State the press,
    // click and plain bits, and Extra3 the key 2.
    CRawInputData* raw = m_device->ConvertResponseToRawInputData("{OK@2}");
    record = raw;
    // record holds its own reference, so the one returned by the conversion is dropped here.
    CReferencedObject::DropReference(raw);
    EXPECT_EQ(record->GetData(), static_cast<uint32_t>(ok->GetID()));
    EXPECT_EQ(record->GetState(), kPress | kClick | kPlain);
    EXPECT_EQ(record->GetExtra3(), 2u);
    // Extra1 puts 150 in the high 16 bits and 125 in the low 16 bits.
    EXPECT_EQ(record->GetExtra1(), (150u << 16) | 125u);
    // Converting back drops the @2 mark and gives "{OK}".
    EXPECT_EQ(m_device->ConvertRawInputDataToResponse(record.Get()), "{OK}");

    // A text naming two buttons converts back to an empty response.
    raw = m_device->ConvertResponseToRawInputData("{OK|Cancel}");
    record = raw;
    CReferencedObject::DropReference(raw);
    EXPECT_EQ(m_device->ConvertRawInputDataToResponse(record.Get()), "");
}
} // namespace
