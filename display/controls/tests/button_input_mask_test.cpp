// The button mask's collected response: backspace and clear responses take
// earlier answers back (undoing their automatic checks when asked), a
// later uncheck cancels an earlier check of the same button, and the
// termination pattern judges records by their bits.
#include <gtest/gtest.h>

#include <string>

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
// Every test uses three buttons, Aa, Bb and Back, on a device that queues Click, Check and
// Inactive texts; only Aa and Bb check themselves on each click.
class ButtonMaskTest : public controlstest::ButtonDisplayTest
{
protected:
    void SetUp() override
    {
        ButtonDisplayTest::SetUp();
        m_device.Attach(new CButtonInputFilterDevice());
        m_device->SetResponseTypes(kClick | kCheck | kInactive);
        m_a = AddButton("Aa", 0, 0);
        m_b = AddButton("Bb", 200, 0);
        m_back = AddButton("Back", 400, 0);
        m_a->SetAutoCheck(true);
        m_b->SetAutoCheck(true);
    }
    void TearDown() override
    {
        // The mask is released before the device it was created on.
        m_mask = nullptr;
        m_device = nullptr;
        ButtonDisplayTest::TearDown();
    }
    // Only the allowable text and the options string vary; the other Create arguments keep their
    // defaults.
    void MakeMask(const std::string& allowable, const std::string& options)
    {
        m_mask.Attach(new CButtonInputMask());
        ASSERT_TRUE(m_mask->Create(m_device.Get(), allowable, "", -1, 0, 0, false, "", "", options, nullptr,
                                   nullptr));
    }
    // Clicks the button and hands every queued response the mask allows to
    // it, as an armed mask takes them.
    void Click(CSlideButton* b)
    {
        int32_t x = 0, y = 0;
        b->GetCenter(x, y);
        // A press and then a release at the button's centre; each gets a time one above the last,
        // so no two records share a time.
        for (int32_t action : {1, 2})
        {
            CRawInputFilterData d;
            d.Kind = CRawInputFilterData::KindPointer;
            d.Action = action;
            d.Code = 1;
            d.X = x;
            d.Y = y;
            d.Time = ++m_time_;
            m_device->ProcessFilterData(nullptr, d, nullptr);
        }
        CRawInputDataQueue& queue = m_device->GetRawInputDataQueue();
        while (CRawInputData* r = queue.GetItem())
        {
            CRtePtr<CButtonResponseData> data;
            data.Attach(new CButtonResponseData());
            // Only records that initialize and that the mask's allowable set accepts reach
            // UpdateResponse, so a response the mask does not allow never changes its text.
            if (data->Initialize(m_device.Get(), r) &&
                m_mask->GetAllowable()->IsResponseAllowable(data.Get()))
                m_mask->UpdateResponse(data.Get());
            CReferencedObject::DropReference(r);
            queue.Delete();
        }
    }

    CRtePtr<CButtonInputFilterDevice> m_device;
    CRtePtr<CButtonInputMask> m_mask;
    CSlideButton* m_a = nullptr;
    CSlideButton* m_b = nullptr;
    CSlideButton* m_back = nullptr;
    uint32_t m_time_ = 0;
};

TEST_F(ButtonMaskTest, AnUncheckCancelsTheEarlierCheckWhenCollapsing)
{
    MakeMask("{*.Check}{-*.Check}", "CollapseChecks:yes");
    // The allowable patterns take both checks and unchecks of any button.
    Click(m_a);
    Click(m_b);
    EXPECT_EQ(m_mask->GetResponse(), "{Aa.Check}{Bb.Check}");
    // This click unchecks Aa; with collapsing, the uncheck removes "{Aa.Check}" instead of being
    // appended, leaving one accepted answer.
    Click(m_a);
    EXPECT_EQ(m_mask->GetResponse(), "{Bb.Check}");
    EXPECT_EQ(m_mask->GetAcceptedCount(), 1u);
}

TEST_F(ButtonMaskTest, WithoutCollapsingCheckAndUncheckBothStay)
{
    MakeMask("{*.Check}{-*.Check}", "");
    Click(m_a);
    Click(m_a);
    // Without CollapseChecks the uncheck is appended after the check.
    EXPECT_EQ(m_mask->GetResponse(), "{Aa.Check}{-Aa.Check}");
}

TEST_F(ButtonMaskTest, BackspaceTakesTheLastAnswerBackAndUndoesItsCheck)
{
    MakeMask("{*.Check}{Back}", "BackspaceResponse:{Back} UndoChecks:1");
    Click(m_a);
    EXPECT_TRUE(m_a->GetChecked());
    EXPECT_EQ(m_mask->GetResponse(), "{Aa.Check}");
    // Back is allowable and names the backspace response, so it removes the last answer instead of
    // being added; UndoChecks:1 also unchecks Aa.
    Click(m_back);
    EXPECT_EQ(m_mask->GetResponse(), "");
    EXPECT_FALSE(m_a->GetChecked());
    // Nothing left to take back: nothing changes.
    Click(m_back);
    EXPECT_EQ(m_mask->GetResponse(), "");
}

TEST_F(ButtonMaskTest, ClearTakesEverythingBackAndKeepsChecksWithoutUndo)
{
    MakeMask("{*.Check}{Back}", "ClearResponse:{Back}");
    Click(m_a);
    Click(m_b);
    // ClearResponse removes both answers at once; without UndoChecks, Bb stays checked.
    Click(m_back);
    EXPECT_EQ(m_mask->GetResponse(), "");
    EXPECT_EQ(m_mask->GetAcceptedCount(), 0u);
    EXPECT_TRUE(m_b->GetChecked());
}

TEST_F(ButtonMaskTest, AnEmptyBackspaceOptionIsRefusedAsUnknown)
{
    m_mask.Attach(new CButtonInputMask());
    int32_t error = ErrorOf(
        [&]
        {
            // "BackspaceResponse:" has nothing after the colon, and Create refuses it with error
            // 10020.
            m_mask->Create(m_device.Get(), "{Back}", "", -1, 0, 0, false, "", "",
                           "BackspaceResponse:", nullptr, nullptr);
        });
    EXPECT_EQ(error, 10020);
}

TEST_F(ButtonMaskTest, TheTerminationPatternJudgesRecordsByTheirBits)
{
    m_mask.Attach(new CButtonInputMask());
    // "{Back}" is passed as the termination pattern; the allowable text is the same as in the
    // backspace tests.
    ASSERT_TRUE(m_mask->Create(m_device.Get(), "{*.Check}{Back}", "", -1, 0, 0, false, "{Back}", "", "",
                               nullptr, nullptr));
    // Builds response data from a text through the device; the raw record's reference is dropped
    // once the data is initialized from it.
    auto data = [&](const char* text)
    {
        CRtePtr<CButtonResponseData> r;
        r.Attach(new CButtonResponseData());
        CRawInputData* raw = m_device->ConvertResponseToRawInputData(text);
        r->Initialize(m_device.Get(), raw);
        CReferencedObject::DropReference(raw);
        return r;
    };
    EXPECT_TRUE(m_mask->IsTerminationResponse(data("{Back}").Get()));
    EXPECT_FALSE(m_mask->IsTerminationResponse(data("{Aa.Check}").Get()));
}
} // namespace
