// What the slide controls' tests share: a 640 x 480 offscreen display with
// the controls installed, and presented buttons placed on it by their left
// and top edges, released with the test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "display/controls/slide_button.h"
#include "display/controls/slide_button_collection.h"
#include "display/controls/slide_button_style.h"
#include "display/controls/slide_button_theme.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_state.h"

namespace controlstest
{
class ButtonDisplayTest : public displaytest::DisplayTest
{
protected:
    void SetUp() override
    {
        InstallSlideControls();
        DisplayTest::SetUp();
        m_display = OpenDevice("Display", 1, 640, 480);
        ASSERT_EQ(m_display->CreateSurfaces(), 0);
    }
    void TearDown() override
    {
        for (auto& b : m_buttons)
        {
            m_display->RemoveButton(b.Get());
            b->Shutdown();
        }
        m_buttons.clear();
        DisplayTest::TearDown();
    }

    // A presented button at the rectangle, registered with the display
    // (after the ones before it) when asked.
    CSlideButton* AddButton(const std::string& name, int32_t left, int32_t top, int32_t width = 100,
                            int32_t height = 50, bool registered = true)
    {
        CRtePtr<CSlideButton> b;
        b.Attach(new CSlideButton());
        if (!name.empty())
            b->SetName(name);
        b->SetDisplayDevice(m_display);
        b->SetXAlign("left");
        b->SetYAlign("top");
        b->SetX(std::to_string(left));
        b->SetY(std::to_string(top));
        b->SetWidth(std::to_string(width));
        b->SetHeight(std::to_string(height));
        b->PrepareDraw();
        b->DoAction();
        if (registered)
            m_display->AddButton(b.Get());
        m_buttons.push_back(b);
        return b.Get();
    }

    displaytest::TestDisplay* m_display = nullptr;
    std::vector<CRtePtr<CSlideButton>> m_buttons;
};

// The same display with a slide of the name and its state "Default" on
// it, for the controls that live in a slide state.
class SlideStateTest : public ButtonDisplayTest
{
protected:
    explicit SlideStateTest(std::string slideName) : m_slideName(std::move(slideName)) {}
    void SetUp() override
    {
        ButtonDisplayTest::SetUp();
        m_slide.Attach(new CSlide());
        m_slide->SetName(m_slideName);
        m_state.Attach(new CSlideState());
        m_state->SetName("Default");
        m_state->SetDisplayDevice(m_display);
        m_state->SetParentSlide(m_slide.Get());
        CRtePtr<CSlideStateCollection> states;
        states.Attach(m_slide->GetStates());
        states->InternalAdd(m_state.Get(), "Default");
    }
    void TearDown() override
    {
        m_state->Shutdown();
        m_state = nullptr;
        m_slide->Shutdown();
        m_slide = nullptr;
        ButtonDisplayTest::TearDown();
    }

    // The count of every style of the themes given and of every button's
    // theme in the state, as it is now. A control works on its buttons'
    // styles at every layout; one reference left behind keeps the style,
    // and with it the run's themes and buttons, alive past the run's end.
    std::map<CSlideButtonStyle*, uint32_t> StyleCounts(std::initializer_list<CSlideButtonTheme*> themes)
    {
        std::vector<CRtePtr<CSlideButtonTheme>> all;
        for (CSlideButtonTheme* theme : themes)
        {
            CRtePtr<CSlideButtonTheme> held;
            held = theme;
            all.push_back(held);
        }
        CRtePtr<CSlideStimCollection> objects;
        objects.Attach(m_state->GetObjects());
        for (uint32_t i = 1; objects && i <= objects->GetCount(); ++i)
        {
            CRtePtr<CRteObject> object;
            object.Attach(objects->RequestItem(i));
            if (auto* button = dynamic_cast<CSlideButton*>(object.Get()))
            {
                CRtePtr<CSlideButtonTheme> theme;
                theme.Attach(button->GetTheme());
                all.push_back(theme);
            }
        }
        std::map<CSlideButtonStyle*, uint32_t> counts;
        for (const auto& theme : all)
            for (int32_t i = 0; theme && i < CSlideButtonTheme::StyleCount; ++i)
                if (CSlideButtonStyle* style = theme->Style(i))
                {
                    style->AddRef();
                    counts[style] = style->Release();
                }
        return counts;
    }
    // The counts again for the styles of the earlier ones (the control may
    // have made buttons since).
    static std::map<CSlideButtonStyle*, uint32_t>
    CountsNow(const std::map<CSlideButtonStyle*, uint32_t>& before)
    {
        std::map<CSlideButtonStyle*, uint32_t> now;
        for (const auto& [style, count] : before)
        {
            style->AddRef();
            now[style] = style->Release();
        }
        return now;
    }

    std::string m_slideName;
    CRtePtr<CSlide> m_slide;
    CRtePtr<CSlideState> m_state;
};
} // namespace controlstest
