// The slide slider: its defaults, snapping, geometry at the boundaries,
// ticks, responses and accuracy, property checks, the rendered pictures
// probed by pixels, input on its child buttons and loading from a
// definition that supplies one of its buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/rte_exception.h"
#include "core/runtime/clock.h"
#include "core/runtime/input_filter_device.h"
#include "core/runtime/raw_input_data.h"
#include "core/runtime/runtime_state.h"
#include "display/controls/button_input_device.h"
#include "display/controls/button_responses.h"
#include "display/controls/button_types.h"
#include "display/controls/control_support.h"
#include "display/controls/slide_slider.h"
#include "display/controls/tests/support/button_fixture.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_state.h"
#include "platform/xml/xml_document.h"

namespace
{
using tessaly::display::Rect;

// Runs the call and returns the error number of a CRteException it throws, or 0 when it returns
// normally; any other exception is not caught and goes on to the test.
template <class F> int32_t SlideSliderErrorOf(F&& call)
{
    try
    {
        call();
    }
    catch (const CRteException& e)
    {
        return static_cast<int32_t>(e.ErrNum());
    }
    return 0;
}

// Each test starts with one 400 by 100 slider, S1, on a state named "Rate"; further sliders from
// Add or pushed by a test are shut down together in TearDown.
class SliderTest : public controlstest::SlideStateTest
{
protected:
    // The state name given here shows up in generated names, such as the label theme
    // "RateDefaultS1" checked below.
    SliderTest() : SlideStateTest("Rate") {}
    void SetUp() override
    {
        SlideStateTest::SetUp();
        m_slider = Add("S1", 400, 100);
    }
    // Every slider gets Shutdown and the owning pointers are released before the base fixture
    // tears down its state and display.
    void TearDown() override
    {
        for (auto& s : m_sliders)
            s->Shutdown();
        m_sliders.clear();
        m_slider = nullptr;
        SlideStateTest::TearDown();
    }

    // A slider of the size at the state's top left corner.
    CSlideSlider* Add(const std::string& name, int32_t width, int32_t height)
    {
        // The slider is placed at the top left, sized through its text setters, and added to the
        // state's objects under its name.
        CRtePtr<CSlideSlider> s;
        s.Attach(new CSlideSlider());
        s->SetDisplayDevice(m_display);
        s->SetXAlign("left");
        s->SetYAlign("top");
        s->SetX("0");
        s->SetY("0");
        s->SetWidth(std::to_string(width));
        s->SetHeight(std::to_string(height));
        CRtePtr<CSlideStimCollection> objects;
        objects.Attach(m_state->GetObjects());
        objects->InternalAdd(s.Get(), name);
        // The name is set before RebuildTicks, so the generated tick labels carry it, as in
        // "S1MajorLabel1".
        s->SetName(name);
        s->RebuildTicks();
        // The slider is kept in m_sliders so TearDown can shut it down; the raw pointer returned
        // stays valid as long as that entry does.
        m_sliders.push_back(s);
        return s.Get();
    }
    // Gathers the slider's ticks in collection order; the collection is indexed from 1 up to
    // GetCount.
    std::vector<CRtePtr<CSlideSliderTick>> Ticks(CSlideSlider* s)
    {
        CRtePtr<CSlideSliderTickCollection> ticks;
        ticks.Attach(s->GetTicks());
        std::vector<CRtePtr<CSlideSliderTick>> all;
        for (uint32_t i = 1; i <= ticks->GetCount(); ++i)
        {
            CRtePtr<CRteObject> o;
            o.Attach(ticks->RequestItem(i));
            all.push_back(controls::Held<CSlideSliderTick>(o.Get()));
        }
        return all;
    }
    // Only ticks of the given type are kept; the tests pass 0, and with the default units the
    // values it yields are the whole numbers 1 to 10, the major grid.
    std::vector<double> TickValues(CSlideSlider* s, int32_t type)
    {
        std::vector<double> values;
        for (const auto& t : Ticks(s))
            if (t->GetType() == type)
                values.push_back(t->GetValueDouble());
        return values;
    }
    // Joins the names of the state's objects in collection order, each followed by a space, so a
    // test can look for a run of neighbours as a substring.
    std::string ObjectOrder()
    {
        CRtePtr<CSlideStimCollection> objects;
        objects.Attach(m_state->GetObjects());
        std::string names;
        for (uint32_t i = 1; i <= objects->GetCount(); ++i)
        {
            CRtePtr<CRteObject> o;
            o.Attach(objects->RequestItem(i));
            names += o->GetName() + " ";
        }
        return names;
    }

    CSlideSlider* m_slider = nullptr;
    std::vector<CRtePtr<CSlideSlider>> m_sliders;
};

// With no properties set the range is 1 to 10, majors every 1 and minors every 0.5, snapping to
// majors with no decimals, and no response has been made yet.
TEST_F(SliderTest, ANewSliderHasItsDefaults)
{
    EXPECT_EQ(m_slider->GetValueMin(), 1);
    EXPECT_EQ(m_slider->GetValueMax(), 10);
    EXPECT_EQ(m_slider->GetValueDefault(), 1);
    EXPECT_EQ(m_slider->GetMajorTickUnits(), 1);
    EXPECT_EQ(m_slider->GetMinorTickUnits(), 0.5);
    EXPECT_EQ(m_slider->GetValueSnapTo(), "Major");
    EXPECT_EQ(m_slider->GetNumberOfDecimals(), 0);
    EXPECT_EQ(m_slider->GetRESP(), "");
    EXPECT_EQ(m_slider->GetRT(), 0);
    EXPECT_EQ(m_slider->GetACC(), 0);
    EXPECT_EQ(m_slider->GetResponseCount(), 0);
    EXPECT_EQ(m_slider->GetChangeCount(), 0);
    EXPECT_EQ(m_slider->GetTickPosition(), "Crossed");
    EXPECT_EQ(m_slider->GetLayout(), "horizontal");
    EXPECT_FALSE(m_slider->IsEditing());
    CRtePtr<CSlideButtonTheme> labels;
    labels.Attach(m_slider->GetLabelTheme());
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->GetName(), "RateDefaultS1");
}

// StyleCounts records counts for the styles of both themes; after colour, range and tick changes
// that rebuild the layouts, CountsNow must give the same counts back.
TEST_F(SliderTest, ItsLayoutsLeaveNoReferenceOnAStyle)
{
    CRtePtr<CSlideButtonTheme> own;
    own.Attach(m_slider->GetTheme());
    CRtePtr<CSlideButtonTheme> labels;
    labels.Attach(m_slider->GetLabelTheme());
    const auto before = StyleCounts({own.Get(), labels.Get()});
    ASSERT_FALSE(before.empty());
    m_slider->SetFontColor(0x0000FF);
    m_slider->SetAxisColor(0x00FF00);
    m_slider->SetValueMin(-5);
    m_slider->SetValueMax(5);
    m_slider->RebuildTicks();
    EXPECT_EQ(CountsNow(before), before);
}

// Each case gives a range, a major unit, the display order, an input and the value SnapValue must
// return. For example 4.5 goes up to 5 and 4.49 down to 4; 0 and 12 clamp to 1 and 10; with min 5
// above max 3, 4 gives 5; a unit of 0 only rounds, 123.4567 to 123.457.
TEST_F(SliderTest, ValuesSnapToTheGridAnchoredAtTheStartEnd)
{
    struct Case
    {
        double min, max, unit;
        bool reversed;
        double x, snapped;
    } cases[] = {
        {1, 10, 1, false, 4.5, 5},    {1, 10, 1, false, 4.49, 4}, {1, 10, 1, false, 0, 1},
        {1, 10, 1, false, 12, 10},    {1, 10, 4, false, 9.1, 10}, {0, 10, 3, true, 2.5, 1},
        {0, 10, 3, true, 0.5, 0},     {5, 3, 1, false, 4, 5},     {0, 1e9, 0, false, 123.4567, 123.457},
        {0, 100, 1, false, 49.5, 50},
    };
    for (const Case& c : cases)
    {
        // Max is set on both sides of min, so the case's own min and max are what stands after the
        // previous case's range.
        m_slider->SetValueMax(c.max);
        m_slider->SetValueMin(c.min);
        m_slider->SetValueMax(c.max);
        m_slider->SetDisplayOrder(c.reversed ? "Reversed" : "Default");
        m_slider->SetMajorTickUnits(c.unit);
        EXPECT_NEAR(m_slider->SnapValue(c.x), c.snapped, 1e-9)
            << c.min << ".." << c.max << " by " << c.unit << " " << c.x;
    }
}

// On the 400 by 100 slider the axis runs along y 50 from x 10 to 390. ValueToPoint maps linearly:
// 5.5 gives 10 + (5.5 - 1) / 9 * 380 = 200. Values outside the range clamp to the ends.
TEST_F(SliderTest, TheAxisTicksAndLabelsSitWhereTheGeometrySays)
{
    SliderPoint start, end;
    Rect area{};
    m_slider->GetAxisGeometry(start, end, area);
    EXPECT_EQ(start, (SliderPoint{10, 50}));
    EXPECT_EQ(end, (SliderPoint{390, 50}));
    EXPECT_EQ(m_slider->GetMajorTickSizePixels(), 7);
    EXPECT_EQ(m_slider->GetMinorTickSizePixels(), 2);
    EXPECT_EQ(m_slider->GetMajorTickPaddingPixels(), 0);
    // The axis area spans the major tick size, 7, on both sides of y 50, since ticks are Crossed:
    // 43 to 57.
    EXPECT_EQ(area, (Rect{10, 43, 390, 57}));
    EXPECT_EQ(m_slider->ValueToPoint(5.5).x, 200);
    EXPECT_EQ(m_slider->ValueToPoint(1).x, 10);
    EXPECT_EQ(m_slider->ValueToPoint(99).x, 390);
    EXPECT_EQ(m_slider->ValueToPoint(std::nan("")).x, 10); // not a number: the minimum's end
    // The point of 5.5 comes back as 6 because the value snaps to the major grid and a half goes
    // up.
    EXPECT_EQ(m_slider->PointToValue({200, 50}), 6);       // 5.5 goes up
    EXPECT_EQ(m_slider->PointToValue({-40, 50}), 1);
    // Labels 15% of 400 wide, centred on the tick, below the axis when the
    // value text is above it.
    const Rect label = m_slider->GetTickLabelRect(5.5, CSlideSliderTick::Major);
    // 15 % of 400 is 60 wide, centred on x 200, so 170 to 230; it starts 3 below the area's bottom
    // of 57 and reaches the slider's bottom.
    EXPECT_EQ(label, (Rect{170, 57 + 3, 230, 100}));
    SliderPoint nearEnd, farEnd;
    // A minor tick 2 long crosses the axis, so it spans y 48 to 52, nearest end first.
    m_slider->GetTickLine(1, CSlideSliderTick::Minor, nearEnd, farEnd);
    EXPECT_EQ(nearEnd, (SliderPoint{10, 52}));
    EXPECT_EQ(farEnd, (SliderPoint{10, 48}));
    // The order is accepted in lower case and read back as "Reversed"; then the maximum, 10, sits
    // at the left end and 1 at the right.
    m_slider->SetDisplayOrder("reversed");
    EXPECT_EQ(m_slider->GetDisplayOrder(), "Reversed");
    EXPECT_EQ(m_slider->ValueToPoint(10).x, 10);
    EXPECT_EQ(m_slider->ValueToPoint(1).x, 390);

    // Vertical, ticks to the right: marks, labels and the axis area there.
    CSlideSlider* v = Add("S2", 100, 400);
    // For a 100 by 400 vertical slider the axis runs down x 50; ticks AboveRight move to the right
    // of it, starting after a padding of 5.
    v->SetLayout("Vertical");
    v->SetTickPosition("AboveRight");
    v->GetAxisGeometry(start, end, area);
    EXPECT_EQ(start, (SliderPoint{50, 10}));
    EXPECT_EQ(end, (SliderPoint{50, 390}));
    // Size 7 and padding 5 (5% of 100) to the right of x 50.
    EXPECT_EQ(area, (Rect{50, 10, 62, 390}));
    // The major tick at value 1 begins 5 right of the axis and is 7 long: x 55 to 62 at the top
    // end, y 10.
    v->GetTickLine(1, CSlideSliderTick::Major, nearEnd, farEnd);
    EXPECT_EQ(nearEnd, (SliderPoint{55, 10}));
    EXPECT_EQ(farEnd, (SliderPoint{62, 10}));
    // The label begins 3 right of the area, runs to the slider's right edge and is 15 % of 400,
    // 60, high.
    const Rect vertical = v->GetTickLabelRect(1, CSlideSliderTick::Major);
    EXPECT_EQ(vertical.left, 62 + 3);
    EXPECT_EQ(vertical.right, 100);
    EXPECT_EQ(vertical.bottom - vertical.top, 60);
}

// With range 1 to 10, 10 majors plus 19 minors (1 to 10 by 0.5) make 29 ticks, and where a minor
// and a major share a value the minor comes first.
TEST_F(SliderTest, TicksComeFromTheRangeAndUnitsInAscendingOrder)
{
    std::vector<CRtePtr<CSlideSliderTick>> ticks = Ticks(m_slider);
    ASSERT_EQ(ticks.size(), 29u);
    EXPECT_EQ(TickValues(m_slider, 0), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Each major tick right after the minor tick of the same value.
    EXPECT_EQ(ticks[0]->GetTickType(), "Minor");
    EXPECT_EQ(ticks[1]->GetTickType(), "Major");
    CRtePtr<CSlideButton> label;
    label.Attach(ticks[1]->GetSlideButton());
    ASSERT_TRUE(label);
    // Each major tick has a label button named from the slider, the tick kind and a running
    // number.
    EXPECT_EQ(label->GetName(), "S1MajorLabel1");
    EXPECT_TRUE(ticks[1]->GetVisible());
    EXPECT_FALSE(ticks[0]->GetVisible()); // minor labels stay hidden

    // A major unit of 4 from 1 gives 1, 5 and 9; 13 would pass the maximum.
    m_slider->SetMajorTickUnits(4);
    EXPECT_EQ(TickValues(m_slider, 0), (std::vector<double>{1, 5, 9}));
    m_slider->SetMajorTickUnits(1);
    // With minor ticks off only the 10 majors remain; a major unit of 0 then leaves no ticks at
    // all.
    m_slider->SetMinorTickUnits(0);
    EXPECT_EQ(Ticks(m_slider).size(), 10u);
    m_slider->SetMajorTickUnits(0);
    EXPECT_EQ(Ticks(m_slider).size(), 0u);
    m_slider->SetValueMin(0);
    m_slider->SetMajorTickUnits(3);
    // Reversed, the grid is anchored at the maximum: 10, 7, 4, 1 by 3, still listed in ascending
    // order; anchored at 0 it would have been 0, 3, 6, 9.
    m_slider->SetDisplayOrder("Reversed");
    EXPECT_EQ(TickValues(m_slider, 0), (std::vector<double>{1, 4, 7, 10}));
    m_slider->SetDisplayOrder("Default");
    m_slider->SetValueMax(1);
    // From 0 to 1 by 0.1 gives 11 majors, 0, 0.1 and so on up to 1.
    m_slider->SetMajorTickUnits(0.1);
    EXPECT_EQ(TickValues(m_slider, 0).size(), 11u);
    // A range no display could label is left without ticks rather than
    // making millions of buttons.
    m_slider->SetValueMax(1e9);
    m_slider->SetMajorTickUnits(1);
    EXPECT_EQ(Ticks(m_slider).size(), 0u);
    // Labels of ticks that went stay in the state, hidden.
    CRtePtr<CRteObject> old;
    // The label of the eleventh major, made while the range was 0 to 1, is still found by name,
    // but hidden.
    old.Attach(CRteObject::GetRteObject("S1MajorLabel11"));
    ASSERT_TRUE(old);
    EXPECT_FALSE(dynamic_cast<CSlideButton*>(old.Get())->GetVisible());
}

// Each case must throw the listed error number; a refused value leaves the old one, as the checks
// after the loop show for the decimals and the axis padding.
TEST_F(SliderTest, PropertiesRefuseWhatTheyCannotTake)
{
    struct Case
    {
        std::function<void()> set;
        int32_t error;
    } cases[] = {
        {[&] { m_slider->SetNumberOfDecimals(4); }, 11153},
        {[&] { m_slider->SetNumberOfDecimals(-1); }, 11153},
        {[&] { m_slider->SetValueCustomSnapToUnits(0.0009); }, 11154},
        {[&] { m_slider->SetMajorTickUnits(-1); }, 11151},
        {[&] { m_slider->SetMinorTickUnits(-0.5); }, 11151},
        {[&] { m_slider->SetDisplayOrder("Upward"); }, 11149},
        {[&] { m_slider->SetLayout(""); }, 11149},
        {[&] { m_slider->SetTickLabelSize("Auto"); }, 11150},
        {[&] { m_slider->SetAxisPadding("-12"); }, 11152},
        {[&] { m_slider->SetAxisPadding("12px"); }, 11152},
        {[&] { m_slider->SetAxisPadding("%"); }, 11152},
        {[&] { m_slider->SetAxisPadding(""); }, 11152},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SlideSliderErrorOf(c.set), c.error);
    EXPECT_EQ(m_slider->GetNumberOfDecimals(), 0);
    EXPECT_EQ(m_slider->GetAxisPadding(), "10%");
    // A padding may be a signed percentage or a plain number, with a leading space allowed, and is
    // read back exactly as given; a negative plain number, a unit other than %, a lone % and an
    // empty text are refused.
    for (const char* ok : {"10%", "-10%", "12", " 12"})
    {
        EXPECT_EQ(SlideSliderErrorOf([&] { m_slider->SetAxisPadding(ok); }), 0) << ok;
        EXPECT_EQ(m_slider->GetAxisPadding(), ok);
    }
    m_slider->SetNumberOfDecimals(3);
    m_slider->SetValueCustomSnapToUnits(0.001);
    // The message of an enumerated property lists the values it accepts.
    try
    {
        m_slider->SetDisplayOrder("x");
    }
    catch (const CRteException& e)
    {
        EXPECT_STREQ(e.ErrMsg(), "The value must be one of: Default, Reversed");
    }
    // The visibility readings include the slider's own.
    EXPECT_TRUE(m_slider->GetMajorTickVisible());
    m_slider->SetVisible(false);
    EXPECT_FALSE(m_slider->GetMajorTickVisible());
    EXPECT_FALSE(m_slider->GetValueVisible());
}

// The default 4.5 snaps to the major grid and becomes the first response, "5".
TEST_F(SliderTest, ResponsesGiveRESPRTAndACCFromTheLastOne)
{
    m_slider->SetValueDefault(4.5);
    // The onset notice comes a few milliseconds after the slide's onset:
    // the starting value still stands from the onset itself.
    CClock* clock = qzxGetRealtimeClock();
    ASSERT_NE(clock, nullptr);
    // The onset lies ahead of the real clock's time, and the test clock is then advanced past it,
    // so DoAction runs after the onset; the first value is still dated at the onset, with RT 0.
    const uint32_t onset = clock->GetTime() + 1000;
    m_time.Source()->Advance(1'003'000'000);
    m_slide->SetOnsetTime(onset);
    m_slider->PrepareDraw();
    m_slider->DoAction();
    EXPECT_EQ(m_slider->GetRESP(), "5");
    EXPECT_EQ(m_slider->GetRT(), 0);
    EXPECT_EQ(static_cast<uint32_t>(m_slider->GetRTTime()), onset);
    EXPECT_EQ(m_slider->GetChangeCount(), 1);
    EXPECT_EQ(m_slider->GetACC(), 0); // no ranges
    CRtePtr<CSlideSliderAccuracyRangeCollection> ranges;
    ranges.Attach(m_slider->GetAccuracyRange());
    // One accuracy range from 3 to 5 holds 5, so ACC becomes 1 without a new response; ACC is read
    // from the ranges each time.
    ranges->ReplaceAll(3, 5);
    EXPECT_EQ(m_slider->GetACC(), 1);
    // With 2 decimals and a custom snap of 0.01, "5.01" is kept as given and falls outside 3 to 5,
    // so ACC returns to 0.
    m_slider->SetNumberOfDecimals(2);
    m_slider->SetValueSnapTo("Custom");
    m_slider->SetValueCustomSnapToUnits(0.01);
    m_slider->SetValue("5.01");
    EXPECT_EQ(m_slider->GetRESP(), "5.01");
    EXPECT_EQ(m_slider->GetACC(), 0);
    // Two ranges: the first that holds the value scores.
    CRtePtr<CSlideSliderAccuracyRange> second;
    second.Attach(new CSlideSliderAccuracyRange());
    second->SetMin(7);
    second->SetMax(9);
    ranges->Add(second.Get(), "");
    // 8 is outside the first range and inside the second, 7 to 9, so ACC is 1 again.
    m_slider->SetValue("8");
    EXPECT_EQ(m_slider->GetACC(), 1);
    // The range collection refuses an object that is not an accuracy range.
    EXPECT_NE(SlideSliderErrorOf([&] { ranges->Add(m_slider, ""); }), 0); // only ranges
    // A script's value is recorded without a device, timed from the onset.
    CRtePtr<CSlideSliderResponseCollection> responses;
    responses.Attach(m_slider->GetResponses());
    CRtePtr<CSlideSliderResponse> last;
    last.Attach(responses->GetLast());
    CRtePtr<CDevice> device;
    device.Attach(last->GetDevice());
    EXPECT_FALSE(device);
    // The stored value is formatted with the two decimals in force, "8.00". ChangeCount counts the
    // onset value, 5.01 and 8, while ResponseCount stays 1.
    EXPECT_EQ(last->GetValue(), "8.00");
    EXPECT_EQ(m_slider->GetChangeCount(), 3);
    EXPECT_EQ(m_slider->GetResponseCount(), 1);
    // An empty value clears it: the indicator goes to the far end.
    m_slider->SetValue("");
    EXPECT_EQ(m_slider->GetValueNumber(), CSlideSlider::kNoValue);
    EXPECT_EQ(m_slider->GetChangeCount(), 3);
    // A second run adds to the same responses.
    m_slider->PrepareDraw();
    m_slider->DoAction();
    EXPECT_EQ(m_slider->GetChangeCount(), 4);
}

// Snapping to minor ticks of 0.25 needs at least 2 decimals; with 1 the onset in DoAction throws
// 11148, and with 2 the starting value 1 is written "1.00".
TEST_F(SliderTest, TheOnsetRefusesTooFewDecimalsForTheSnapUnit)
{
    m_slider->SetValueSnapTo("Minor");
    m_slider->SetMinorTickUnits(0.25);
    m_slider->SetNumberOfDecimals(1);
    m_slider->PrepareDraw();
    EXPECT_EQ(SlideSliderErrorOf([&] { m_slider->DoAction(); }), 11148);
    m_slider->SetNumberOfDecimals(2);
    EXPECT_EQ(SlideSliderErrorOf([&] { m_slider->DoAction(); }), 0);
    EXPECT_EQ(m_slider->GetRESP(), "1.00");
}

// The background: magenta key, the axis across the middle in its colour,
// major ticks crossing it; the indicator picture in its colour; the
// buttons in their drawing order.
TEST_F(SliderTest, ThePicturesAreDrawnOnceAndTheChildButtonsStandInOrder)
{
    // The setters take colours in the order shown by the comments; the pixel checks below read the
    // same colours as 0xFF0000 for red and 0x0000FF for blue.
    m_slider->SetAxisColor(0x0000FF);      // red
    m_slider->SetMajorTickColor(0xFF0000); // blue
    m_slider->SetIndicatorColor(0x00FF00);
    m_slider->PrepareDraw();
    // PrepareDraw renders the background into the image cache under a key built from the display
    // size, the slider's size and its drawing properties, so sliders with equal settings share one
    // picture.
    const std::string key = m_slider->GetBackgroundKey();
    EXPECT_EQ(key, "640-480-400-100-horizontal-Default-Yes-16711680-7-0-1-1.0000000000-Yes-8421504-2-0-1-"
                   "0.5000000000-0-Crossed-1.0000000000-10.0000000000-1-10-255-Slider.memory");
    ASSERT_TRUE(CImageSurfaceHandle::IsCached(key, "Display"));
    CImageSurfaceHandle back;
    back.Adopt(key, "Display", nullptr);
    // Pixels are stored row by row, so the index is y times the picture's width plus x; the mask
    // keeps the low 24 bits so only the colour is compared.
    const auto pixel = [&](const CImageSurfaceHandle& h, int x, int y)
    {
        const Rect r = h.GetSizeRect();
        return (*h.GetPixels())[static_cast<size_t>(y * (r.right - r.left) + x)] & 0xFFFFFF;
    };
    // At y 20, outside the axis area, the background keeps its magenta key colour.
    EXPECT_EQ(pixel(back, 100, 20), 0xFF00FFu);
    EXPECT_EQ(pixel(back, 100, 50), 0xFF0000u); // the axis, red
    const int32_t x5 = m_slider->ValueToPoint(5).x;
    EXPECT_EQ(pixel(back, x5, 45), 0x0000FFu); // a major tick, blue
    // The major tick at value 5 covers y 43 to 57, so y 45 is blue and y 42 is key colour again.
    EXPECT_EQ(pixel(back, x5, 42), 0xFF00FFu); // 7 pixels long only
    const std::string indicatorKey = m_slider->GetIndicatorKey();
    EXPECT_EQ(indicatorKey, "Rectangle-65280-horizontal-Slider.memory");
    CImageSurfaceHandle indicator;
    indicator.Adopt(indicatorKey, "Display", nullptr);
    // The indicator picture is 9 pixels wide; (4, 11) lies in its filled part.
    EXPECT_EQ(indicator.GetSizeRect().right, 9);
    EXPECT_EQ(pixel(indicator, 4, 11), 0x00FF00u);
    // A new axis colour is a new picture; the old one stays for others.
    m_slider->SetAxisColor(0);
    EXPECT_NE(m_slider->GetBackgroundKey(), key);
    EXPECT_TRUE(CImageSurfaceHandle::IsCached(m_slider->GetBackgroundKey(), "Display"));
    // Indicator, axis and value text stand directly in front of the
    // slider, the labels in front of those.
    const std::string order = ObjectOrder();
    // The last major label, then the indicator, axis and value buttons stand right before the
    // slider itself in the objects' order.
    EXPECT_NE(order.find("S1MajorLabel10 S1Indicator S1Axis S1Value S1 "), std::string::npos) << order;
    // The indicator sits on the value, the value text shows it.
    CRtePtr<CSlideButton> shown;
    shown.Attach(m_slider->GetIndicatorButton());
    int32_t cx = 0, cy = 0;
    // The starting value 1 puts the indicator's centre at the axis start, (10, 50).
    shown->GetCenter(cx, cy);
    EXPECT_EQ(cx, 10);
    EXPECT_EQ(cy, 50);
    CRtePtr<CSlideButton> value;
    value.Attach(m_slider->GetValueButton());
    CRtePtr<CSlideButtonTheme> theme;
    theme.Attach(value->GetTheme());
    // The value button's text is read after Update refreshes its theme.
    theme->Update(false, true);
    EXPECT_EQ(theme->GetStyle("Normal")->GetText(SP_Text), "1");
}

TEST_F(SliderTest, ClicksOnTheAxisKeysAndDragsMoveTheValue)
{
    // With a range of 0 to 100 and a custom snap, the axis from 10 to 390 maps x 295 to (295 - 10)
    // / 380 * 100 = 75.
    m_slider->SetValueMin(0);
    m_slider->SetValueMax(100);
    m_slider->SetMajorTickUnits(10);
    m_slider->SetValueSnapTo("Custom");
    m_slide->SetOnsetTime(0);
    m_slider->PrepareDraw();
    m_slider->DoAction();
    CRtePtr<CSlideButton> axis;
    axis.Attach(m_slider->GetAxisButton());
    ASSERT_TRUE(axis);
    CRtePtr<CButtonInputFilterDevice> device;
    device.Attach(new CButtonInputFilterDevice());
    // A press on the axis at x 295 (a quarter of the way from 10 to 390 is
    // 105; 295 is three quarters).
    const auto press = [&](int32_t x, int32_t y, uint32_t state)
    {
        // Each press builds a raw input record whose state carries the press flags, with x packed
        // into the upper 16 bits of Extra1 and y into the lower 16, and with extra data naming the
        // axis button and the device, then hands it to the slider as the axis's response.
        CRef<CRawInputData> record;
        CRawInputData* raw = new CRawInputData();
        record = raw;
        CReferencedObject::DropReference(raw);
        record->SetState(state);
        record->SetExtra1((static_cast<uint32_t>(x) << 16) | static_cast<uint32_t>(y));
        auto* extra = new CButtonResponseExtraData("S1Axis", "1", axis.Get(), device.Get(), 0, 0);
        record->SetReferencedObject(extra);
        CReferencedObject::DropReference(extra);
        m_slider->OnChildResponse(axis.Get(), record.Get());
    };
    press(295, 50, buttons::kPress | buttons::kDown);
    EXPECT_EQ(m_slider->GetRESP(), "75");
    // A click without the down flag leaves the value alone.
    press(105, 50, buttons::kPress | buttons::kClick); // not a down: ignored
    EXPECT_EQ(m_slider->GetRESP(), "75");
    // y 80 is outside the axis area, 43 to 57, so this down press is ignored too.
    press(105, 80, buttons::kPress | buttons::kDown); // off the axis area
    EXPECT_EQ(m_slider->GetRESP(), "75");
    CRtePtr<CSlideSliderResponseCollection> responses;
    responses.Attach(m_slider->GetResponses());
    CRtePtr<CSlideSliderResponse> last;
    last.Attach(responses->GetLast());
    CRtePtr<CDevice> by;
    by.Attach(last->GetDevice());
    // The response from a press records the device it came through.
    EXPECT_EQ(by.Get(), device.Get());

    // Keys: arrows by the snap unit, page keys by the major unit; Tab is
    // the device's.
    CRawInputFilterData key;
    key.Kind = CRawInputFilterData::KindKeyboard;
    key.Action = CRawInputFilterData::ActionPress;
    // A key counts as handled when OnNavigationKey returns the slider itself.
    const auto keyed = [&](const char* name)
    {
        key.KeyName = name;
        CRtePtr<CSlideButton> moved;
        moved.Attach(m_slider->OnNavigationKey(device.Get(), key, 0));
        return moved.Get() == m_slider;
    };
    // The right arrow moves by the snap unit, 75 to 76; page down moves by the major unit, 76 to
    // 66.
    EXPECT_TRUE(keyed("{RIGHTARROW}"));
    EXPECT_EQ(m_slider->GetRESP(), "76");
    EXPECT_TRUE(keyed("{PGDOWN}"));
    EXPECT_EQ(m_slider->GetRESP(), "66");
    // Tab and Enter are not taken by the slider, and a key release moves nothing.
    EXPECT_FALSE(keyed("{TAB}"));
    EXPECT_FALSE(keyed("{ENTER}"));
    key.Action = CRawInputFilterData::ActionRelease;
    EXPECT_FALSE(keyed("{LEFTARROW}"));
    EXPECT_EQ(m_slider->GetRESP(), "66");

    // Dragging the indicator moves the value without recording; the
    // release records it.
    CRtePtr<CSlideButton> indicator;
    indicator.Attach(m_slider->GetIndicatorButton());
    const int32_t changes = m_slider->GetChangeCount();
    CRawInputFilterData drag;
    // While the indicator is dragged the slider is editing; x 200 maps to (200 - 10) / 380 * 100 =
    // 50.
    indicator->BeginDrag(drag);
    EXPECT_TRUE(m_slider->IsEditing());
    int32_t x = 200, y = 50;
    EXPECT_TRUE(m_slider->OnChildDragMove(indicator.Get(), x, y, drag));
    EXPECT_EQ(m_slider->GetValue(), "50");
    // The drag moves the value but adds no change; EndDrag records one and ends the editing.
    EXPECT_EQ(m_slider->GetChangeCount(), changes);
    indicator->EndDrag(drag);
    EXPECT_FALSE(m_slider->IsEditing());
    EXPECT_EQ(m_slider->GetChangeCount(), changes + 1);
    EXPECT_EQ(m_slider->GetRESP(), "50");
}

// Every element a definition needs, with the overrides given.
std::string Definition(const std::string& name, const std::vector<std::pair<std::string, std::string>>& with)
{
    // Every element a definition holds, with valid values; an override replaces a value by element
    // name, and "-" leaves the element out.
    std::vector<std::pair<std::string, std::string>> all = {{"AxisColor", "black"},
                                                            {"AxisPadding", "10%"},
                                                            {"AxisThickness", "2"},
                                                            {"DisplayOrder", "Default"},
                                                            {"IndicatorColor", "blue"},
                                                            {"IndicatorType", "round"},
                                                            {"Layout", "horizontal"},
                                                            {"MajorTickColor", "black"},
                                                            {"MajorTickPadding", "5%"},
                                                            {"MajorTickSize", "15%"},
                                                            {"MajorTickThickness", "1"},
                                                            {"MajorTickUnits", "10"},
                                                            {"MajorTickVisible", "Yes"},
                                                            {"MinorTickColor", "gray"},
                                                            {"MinorTickPadding", "5%"},
                                                            {"MinorTickSize", "5%"},
                                                            {"MinorTickThickness", "1"},
                                                            {"MinorTickUnits", "5"},
                                                            {"MinorTickVisible", "Yes"},
                                                            {"NumberOfDecimals", "0"},
                                                            {"TickLabelPadding", "3%"},
                                                            {"TickLabelSize", "15%"},
                                                            {"TickPosition", "Crossed"},
                                                            {"ValueColor", "gray"},
                                                            {"ValueCustomSnapToUnits", "1"},
                                                            {"ValueMax", "100"},
                                                            {"ValueMin", "0"},
                                                            {"ValuePadding", "1%"},
                                                            {"ValuePosition", "AboveRight"},
                                                            {"ValueSnapTo", "Custom"},
                                                            {"ValueVisible", "Yes"},
                                                            {"ValueDefault", "50"},
                                                            {"AccuracyRangeMin", "40"},
                                                            {"AccuracyRangeMax", "60"}};
    std::string xml = "<SlideObject><Name>" + name +
                      "</Name><X>0</X><Y>0</Y><XAlign>left</XAlign>"
                      "<YAlign>top</YAlign><Width>400</Width><Height>100</Height>";
    // Each pair is taken by value, so overriding text changes only this copy and not the defaults.
    for (auto [element, text] : all)
    {
        for (const auto& [w, t] : with)
            if (w == element)
                text = t;
        if (text != "-")
            xml += "<" + element + ">" + text + "</" + element + ">";
    }
    return xml + "</SlideObject>";
}

// An indicator named S3Indicator is put in the state before the slider is loaded, so loading takes
// that button as its indicator and makes the slider its parent control instead of generating one.
TEST_F(SliderTest, ADefinitionSetsTheSliderAndItsOwnIndicatorReplacesTheGeneratedOne)
{
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(m_state->GetObjects());
    CRtePtr<CSlideButton> own;
    own.Attach(new CSlideButton());
    own->SetName("S3Indicator");
    objects->InternalAdd(own.Get(), "S3Indicator");
    CRtePtr<CSlideSlider> s;
    s.Attach(new CSlideSlider());
    s->SetDisplayDevice(m_display);
    objects->InternalAdd(s.Get(), "S3");
    m_sliders.push_back(s);
    tessaly::xml::XmlDocument doc;
    // "[High]" is not a number, so loading leaves the accuracy range out.
    ASSERT_TRUE(doc.LoadText(Definition("S3", {{"AccuracyRangeMax", "[High]"}})));
    const tessaly::xml::XmlNode root = doc.GetDocumentElement();
    s->LoadXml(&root, 0);
    EXPECT_EQ(s->GetName(), "S3");
    EXPECT_EQ(s->GetValueMax(), 100);
    EXPECT_EQ(s->GetIndicatorType(), "round");
    EXPECT_EQ(s->GetValueSnapTo(), "Custom");
    // 0 to 100 by 10 gives 11 majors.
    EXPECT_EQ(TickValues(s.Get(), 0).size(), 11u);
    CRtePtr<CSlideSliderAccuracyRangeCollection> ranges;
    ranges.Attach(s->GetAccuracyRange());
    EXPECT_EQ(ranges->GetCount(), 0u); // the maximum is left to the context
    CRtePtr<CSlideButton> indicator;
    indicator.Attach(s->GetIndicatorButton());
    EXPECT_EQ(indicator.Get(), own.Get());
    CRtePtr<CSlideButton> owner;
    owner.Attach(own->GetParentControl());
    EXPECT_EQ(owner.Get(), s.Get());
    s->PrepareDraw();
    int32_t cx = 0, cy = 0;
    own->GetCenter(cx, cy);
    // The default, 50, is midway along the axis from 10 to 390: 10 + 0.5 * 380 = 200.
    EXPECT_EQ(cx, 200); // on the default, 50
    // Loading again with a numeric maximum gives exactly one accuracy range, 40 to 60.
    ASSERT_TRUE(doc.LoadText(Definition("S3", {{"AccuracyRangeMax", "60"}})));
    const tessaly::xml::XmlNode second = doc.GetDocumentElement();
    s->LoadXml(&second, 0);
    ASSERT_EQ(ranges->GetCount(), 1u);
    // Missing elements fail as their setters do.
    ASSERT_TRUE(doc.LoadText(Definition("S3", {{"AxisPadding", "-"}})));
    const tessaly::xml::XmlNode missing = doc.GetDocumentElement();
    EXPECT_EQ(SlideSliderErrorOf([&] { s->LoadXml(&missing, 0); }), 11152);
}
} // namespace
