// What a slide needs of the slide controls (buttons, choices, sliders),
// which are built elsewhere: a button's run-state and theme switches, the
// response values of a choice or slider that a slide may report as its own,
// and the factory that makes a control for a definition's type name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CSlideStim;

// A slide button: drawn by the display's overlay manager, never into a
// state's surface.
class ISlideButton
{
public:
    virtual void ResetRunState(bool forced) = 0;
    virtual void SetThemeAutoUpdate(bool update) = 0;
    // Reads the picture files of every look the button can take and checks
    // the sound files of its feedback, so that one that cannot be read stops
    // the slide before it is shown rather than when the participant's input
    // brings that look or sound about.
    virtual void PrepareStyleMedia() = 0;

protected:
    ~ISlideButton() = default;
};

// A choice or a slider: a source of the slide's RESP, RT, RTTime and ACC.
class ISlideInputSource
{
public:
    virtual std::string GetRESP() const = 0;
    virtual int32_t GetRT() const = 0;
    virtual int32_t GetRTTime() const = 0;
    virtual int32_t GetACC() const = 0;

protected:
    ~ISlideInputSource() = default;
};

// Makes a new control for "SlideButton", "SlideChoice" or "SlideSlider"
// (the caller owns its reference), or null. Until the controls install one,
// none is made and loading such a definition fails.
using SlideControlFactory = CSlideStim* (*)(std::string_view typeName);
void SetSlideControlFactory(SlideControlFactory factory);
SlideControlFactory GetSlideControlFactory();
