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
#include "display/engine/tests/support/display_fixture.h"

using displaytest::DisplayTest;
using namespace buttons;

namespace
{
class ButtonMaskTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        InstallSlideControls();
        DisplayTest::SetUp();
        m_display = OpenDevice("Display", 1, 640, 480);
        ASSERT_EQ(m_display->CreateSurfaces(), 0);
        m_device.Attach(new CButtonInputFilterDevice());
        m_device->SetResponseTypes(kClick | kCheck | kInactive);
        m_a = Add("Aa", 0, true);
        m_b = Add("Bb", 200, true);
        m_back = Add("Back", 400, false);
    }
    void TearDown() override
    {
        for (CSlideButton* b : {m_a, m_b, m_back})
        {
            m_display->RemoveButton(b);
            b->Shutdown();
            b->Release();
        }
        m_mask = nullptr;
        m_device = nullptr;
        DisplayTest::TearDown();
    }
    CSlideButton* Add(const std::string& name, int32_t left, bool autoCheck)
    {
        auto* b = new CSlideButton();
        b->SetName(name);
        b->SetDisplayDevice(m_display);
        b->SetXAlign("left");
        b->SetYAlign("top");
        b->SetX(std::to_string(left));
        b->SetY("0");
        b->SetWidth("100");
        b->SetHeight("50");
        b->SetAutoCheck(autoCheck);
        b->PrepareDraw();
        b->DoAction();
        m_display->AddButton(b);
        return b;
    }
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
            if (data->Initialize(m_device.Get(), r) &&
                m_mask->GetAllowable()->IsResponseAllowable(data.Get()))
                m_mask->UpdateResponse(data.Get());
            CReferencedObject::DropReference(r);
            queue.Delete();
        }
    }

    displaytest::TestDisplay* m_display = nullptr;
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
    Click(m_a);
    Click(m_b);
    EXPECT_EQ(m_mask->GetResponse(), "{Aa.Check}{Bb.Check}");
    Click(m_a);
    EXPECT_EQ(m_mask->GetResponse(), "{Bb.Check}");
    EXPECT_EQ(m_mask->GetAcceptedCount(), 1u);
}

TEST_F(ButtonMaskTest, WithoutCollapsingCheckAndUncheckBothStay)
{
    MakeMask("{*.Check}{-*.Check}", "");
    Click(m_a);
    Click(m_a);
    EXPECT_EQ(m_mask->GetResponse(), "{Aa.Check}{-Aa.Check}");
}

TEST_F(ButtonMaskTest, BackspaceTakesTheLastAnswerBackAndUndoesItsCheck)
{
    MakeMask("{*.Check}{Back}", "BackspaceResponse:{Back} UndoChecks:1");
    Click(m_a);
    EXPECT_TRUE(m_a->GetChecked());
    EXPECT_EQ(m_mask->GetResponse(), "{Aa.Check}");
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
            m_mask->Create(m_device.Get(), "{Back}", "", -1, 0, 0, false, "", "",
                           "BackspaceResponse:", nullptr, nullptr);
        });
    EXPECT_EQ(error, 10020);
}

TEST_F(ButtonMaskTest, TheTerminationPatternJudgesRecordsByTheirBits)
{
    m_mask.Attach(new CButtonInputMask());
    ASSERT_TRUE(m_mask->Create(m_device.Get(), "{*.Check}{Back}", "", -1, 0, 0, false, "{Back}", "", "",
                               nullptr, nullptr));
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
