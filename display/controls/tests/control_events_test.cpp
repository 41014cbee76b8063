// The ValueChanged and RESPChanged events of choices and sliders: named
// after the slide and the control, each firing handing the response set
// before it to its data alone, and the data answering the response's
// values by name as numbers and texts.
#include <gtest/gtest.h>

#include <string>

#include "common/guid.h"
#include "core/runtime/event_data.h"
#include "core/runtime/raw_input_data.h"
#include "display/controls/button_input_device.h"
#include "display/controls/control_events.h"
#include "display/controls/slide_choice.h"
#include "display/controls/slide_slider.h"
#include "display/controls/tests/support/button_fixture.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_state.h"

namespace
{
// Every test runs on a slide named Survey, whose state holds the controls that Add creates.
class ControlEventsTest : public controlstest::SlideStateTest
{
protected:
    ControlEventsTest() : SlideStateTest("Survey") {}
    void SetUp() override { SlideStateTest::SetUp(); }
    void TearDown() override
    {
        // Controls are shut down before their references go and before the base TearDown removes
        // the slide state.
        if (m_choice)
            m_choice->Shutdown();
        if (m_slider)
            m_slider->Shutdown();
        m_choice = nullptr;
        m_slider = nullptr;
        SlideStateTest::TearDown();
    }
    template <class T> void Add(CRtePtr<T>& control, const std::string& name)
    {
        control.Attach(new T());
        control->SetDisplayDevice(m_display);
        CRtePtr<CSlideStimCollection> objects;
        objects.Attach(m_state->GetObjects());
        // The control joins the slide state's objects under its name and takes the same name
        // itself, which the event names below are built from.
        objects->InternalAdd(control.Get(), name);
        control->SetName(name);
    }
    // The text and number of a parameter of the data.
    static std::string Text(CEventData* data, const char* name)
    {
        // "(none)" and -12345 in Number are kept when the data has no parameter of that name.
        std::string text = "(none)";
        data->GetParameter(name, "String", text);
        return text;
    }
    static int32_t Number(CEventData* data, const char* name)
    {
        int32_t n = -12345;
        data->GetParameter(name, "Long", n);
        return n;
    }

    CRtePtr<CSlideChoice> m_choice;
    CRtePtr<CSlideSlider> m_slider;
};

TEST_F(ControlEventsTest, AChoiceAnnouncesEachCheckWithTheItemsValues)
{
    Add(m_choice, "Q1");
    m_choice->SetColumns(3);
    // Preparing the draw makes the choice's items and its ValueChanged event available.
    m_choice->PrepareDraw();
    CRtePtr<CRteEventSlideChoiceResponse> event;
    event.Attach(m_choice->GetValueChangedEvent());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->GetFullName(), "Survey.Q1.ValueChanged");
    EXPECT_FALSE(event->GetFireBlanks());
    CRtePtr<CRteObject> held;
    held.Attach(CRteObject::GetRteObject("Q1Item2"));
    // The item button Q1Item2 is looked up by name and put on the display while the response is
    // handled.
    m_display->AddButton(held.Get());
    CRtePtr<CSlideChoiceItemManager> items;
    items.Attach(m_choice->GetItems());
    CRtePtr<CRteObject> second;
    second.Attach(items->RequestItem(2u));
    auto* item = dynamic_cast<CSlideChoiceItem*>(second.Get());
    item->SetValue("&H10 apples");
    item->SetLabel("Often");
    item->SetDataTag("t2");
    item->SetIncludeACC(false);
    CRtePtr<CButtonInputFilterDevice> device;
    device.Attach(new CButtonInputFilterDevice());
    // The Check text becomes a record of the held button, stamped 1500 and handed to the choice as
    // its child's response.
    CRawInputData* record = device->ConvertResponseToRawInputData("{Q1Item2.Check}");
    record->SetTime(1500);
    // Onset 1000 with the record at 1500 gives RT 500, while RTTime keeps the raw 1500.
    m_slide->SetOnsetTime(1000);
    m_choice->OnChildResponse(dynamic_cast<CSlideButton*>(held.Get()), record);
    CReferencedObject::DropReference(record);
    m_display->RemoveButton(held.Get());
    CRtePtr<CEventData> data;
    data.Attach(event->AllocateNewEventData());
    EXPECT_EQ(Text(data.Get(), "Value"), "&H10 apples");
    // The value's leading "&H10" is read as the number 16, while its text stays whole; the label
    // "Often" reads as 0.
    EXPECT_EQ(Number(data.Get(), "value"), 16);
    EXPECT_EQ(Text(data.Get(), "Label"), "Often");
    EXPECT_EQ(Number(data.Get(), "Label"), 0);
    EXPECT_EQ(Text(data.Get(), "DataTag"), "t2");
    EXPECT_EQ(Text(data.Get(), "IncludeACC"), "0");
    EXPECT_EQ(Text(data.Get(), "Ordinal"), "2");
    EXPECT_EQ(Number(data.Get(), "RT"), 500);
    EXPECT_EQ(Text(data.Get(), "RTTime"), "1500");
    EXPECT_EQ(Number(data.Get(), "State"), 1);
    // Fired again without a new response: the next data has none.
    CRtePtr<CEventData> again;
    again.Attach(event->AllocateNewEventData());
    EXPECT_EQ(Text(again.Get(), "Value"), "(none)");
    EXPECT_EQ(Number(again.Get(), "Timestamp"), 0);
    // Even the empty data still reports 9 parameters.
    EXPECT_EQ(again->GetParameterCount(), 9u);
}

TEST_F(ControlEventsTest, ASliderAnnouncesRecordedResponsesAndEveryChange)
{
    Add(m_slider, "S1");
    m_slider->PrepareDraw();
    CRtePtr<CRteEventSlideSliderResponse> changed, resp;
    changed.Attach(m_slider->GetValueChangedEvent());
    resp.Attach(m_slider->GetRESPChangedEvent());
    ASSERT_TRUE(changed && resp);
    EXPECT_EQ(changed->GetFullName(), "Survey.S1.ValueChanged");
    EXPECT_EQ(resp->GetFullName(), "Survey.S1.RESPChanged");
    const GUID guid = {0x578F0E1E, 0x6695, 0x463E, {0xB3, 0xA9, 0x1A, 0x32, 0xD3, 0x01, 0x27, 0xE0}};
    EXPECT_TRUE(changed->GetEventGuid() == guid);
    m_slide->SetOnsetTime(0);
    // "7.4" is stored as the whole number 7, both as text and as a number.
    m_slider->SetValue("7.4");
    CRtePtr<CEventData> data;
    data.Attach(resp->AllocateNewEventData());
    EXPECT_EQ(Text(data.Get(), "Value"), "7");
    EXPECT_EQ(Number(data.Get(), "Value"), 7);
    // With onset 0, RT equals RTTime.
    EXPECT_EQ(Number(data.Get(), "RT"), Number(data.Get(), "RTTime"));
    data.Attach(changed->AllocateNewEventData());
    EXPECT_EQ(Text(data.Get(), "Value"), "7");
    // ValueChanged data carries 4 parameters.
    EXPECT_EQ(data->GetParameterCount(), 4u);
    // A drag step announces the change without recording it.
    CRtePtr<CSlideButton> indicator;
    indicator.Attach(m_slider->GetIndicatorButton());
    ASSERT_TRUE(indicator);
    CRawInputFilterData drag;
    // The drag is aimed at the x where the slider draws the value 3.
    int32_t x = m_slider->ValueToPoint(3).x, y = 50;
    const int32_t responses = m_slider->GetChangeCount();
    m_slider->OnChildDragMove(indicator.Get(), x, y, drag);
    // A drag step leaves the change count as it was, so it is not recorded as a response.
    EXPECT_EQ(m_slider->GetChangeCount(), responses);
    data.Attach(changed->AllocateNewEventData());
    EXPECT_EQ(Text(data.Get(), "Value"), "3");
    data.Attach(resp->AllocateNewEventData());
    // RESPChanged has no new response after the drag, so its next data has no Value.
    EXPECT_EQ(Text(data.Get(), "Value"), "(none)");
}
} // namespace
