// Bindings of the slide slider and its ticks, responses and collections.
// Each passes its value to the slider's own member, which checks it; the
// font properties are those of the Normal style of the slider's label
// theme, BackColor that of its own theme.
#include "core/runtime/device.h"
#include "core/runtime/simple_context.h"
#include "display/controls/slide_slider.h"
#include "display/engine/display_strings.h"
#include "display/script/style_parsers.h"
#include "display/script/visual_bindings.h"

namespace visualkit
{
namespace
{
// Used by every SlideSlider member, including the style properties, which go through the slider
// only to reach its theme.
CSlideSlider* Slider(const CBSArgs& a)
{
    return Self<CSlideSlider>(a);
}
// Used only by the SlideSliderTick getters at the end.
CSlideSliderTick* Tick(const CBSArgs& a)
{
    return Self<CSlideSliderTick>(a);
}
// Used by the RT and RTTime getters and by Value and Device of a response.
CSlideSliderResponse* SliderResponse(const CBSArgs& a)
{
    return Self<CSlideSliderResponse>(a);
}

// The Normal style of the slider's label theme (labels true) or of its own
// theme: 11132 without the theme, 11133 without the style.
CSlideButtonStyle* SliderStyle(CSlideSlider* slider, bool labels)
{
    // labels is false only for BackColor. FontBold, FontItalic, FontUnderline, FontSize and
    // FontName all pass true, so they change the label theme, never the slider's own.
    CRtePtr<CSlideButtonTheme> theme;
    theme.Attach(labels ? slider->GetLabelTheme() : slider->GetTheme());
    return ScriptNormalStyle(theme.Get());
}
} // namespace

// A creatable class, so scripts can make a SlideSlider with New, unlike the LifeAbstract classes.
VISUALKIT_CREATABLE_LIFE(LifeSlideSlider, CSlideSlider)
VISUALKIT_CAST(BindCastSlideSlider, CSlideSlider)

VISUALKIT_LONG_GETTER(SlideSlider, Slider, ACC, object->GetACC())
VISUALKIT_LONG_GETTER(SlideSlider, Slider, RT, object->GetRT())
VISUALKIT_LONG_GETTER(SlideSlider, Slider, RTTime, object->GetRTTime())
VISUALKIT_LONG_GETTER(SlideSlider, Slider, ResponseCount, object->GetResponseCount())
VISUALKIT_LONG_GETTER(SlideSlider, Slider, ChangeCount, object->GetChangeCount())

#define VK_SLIDER_OBJECT_GETTER(property, member)                                                            \
    void BindSlideSliderGet##property(qzHTHREAD thread, int32_t, qzARGS* args)                               \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnObject(Slider(a)->member());                                                                 \
    }
VK_SLIDER_OBJECT_GETTER(AccuracyRange, GetAccuracyRange)
VK_SLIDER_OBJECT_GETTER(Responses, GetResponses)
VK_SLIDER_OBJECT_GETTER(Ticks, GetTicks)
#undef VK_SLIDER_OBJECT_GETTER

#define VK_SLIDER_STYLE_LONG(property, labels, p)                                                            \
    void BindSlideSliderSet##property(qzHTHREAD thread, int32_t, qzARGS* args)                               \
    {                                                                                                        \
        CBSArgs a(args, "l", thread, true);                                                                  \
        SliderStyle(Slider(a), labels)->SetNumber(p, a.Long(1));                                             \
    }                                                                                                        \
    void BindSlideSliderGet##property(qzHTHREAD thread, int32_t, qzARGS* args)                               \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnLong(SliderStyle(Slider(a), labels)->GetNumber(p));                                          \
    }
#define VK_SLIDER_STYLE_TEXT(property, p)                                                                    \
    void BindSlideSliderSet##property(qzHTHREAD thread, int32_t, qzARGS* args)                               \
    {                                                                                                        \
        CBSArgs a(args, "s", thread, true);                                                                  \
        SliderStyle(Slider(a), true)->SetText(p, a.Str(1));                                                  \
    }                                                                                                        \
    void BindSlideSliderGet##property(qzHTHREAD thread, int32_t, qzARGS* args)                               \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnStr(SliderStyle(Slider(a), true)->GetText(p));                                               \
    }
VK_SLIDER_STYLE_LONG(BackColor, false, SP_BackColor)
VK_SLIDER_STYLE_LONG(FontBold, true, SP_FontBold)
VK_SLIDER_STYLE_LONG(FontItalic, true, SP_FontItalic)
VK_SLIDER_STYLE_LONG(FontUnderline, true, SP_FontUnderline)
VK_SLIDER_STYLE_TEXT(FontSize, SP_FontSize)
VK_SLIDER_STYLE_TEXT(FontName, SP_FontName)
#undef VK_SLIDER_STYLE_LONG
#undef VK_SLIDER_STYLE_TEXT

VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, DisplayOrder, SetDisplayOrder, GetDisplayOrder)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, IndicatorType, SetIndicatorType, GetIndicatorType)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, Layout, SetLayout, GetLayout)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, TickPosition, SetTickPosition, GetTickPosition)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, ValuePosition, SetValuePosition, GetValuePosition)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, ValueSnapTo, SetValueSnapTo, GetValueSnapTo)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, Value, SetValue, GetValue)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, TickLabelSize, SetTickLabelSize, GetTickLabelSize)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, TickLabelPadding, SetTickLabelPadding,
                        GetTickLabelPadding)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, MinorTickSize, SetMinorTickSize, GetMinorTickSize)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, MajorTickSize, SetMajorTickSize, GetMajorTickSize)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, ValuePadding, SetValuePadding, GetValuePadding)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, AxisPadding, SetAxisPadding, GetAxisPadding)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, AxisThickness, SetAxisThickness, GetAxisThickness)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, MinorTickThickness, SetMinorTickThickness,
                        GetMinorTickThickness)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, MajorTickPadding, SetMajorTickPadding,
                        GetMajorTickPadding)
VISUALKIT_TEXT_PROPERTY(SlideSlider, std::string, Slider, MajorTickThickness, SetMajorTickThickness,
                        GetMajorTickThickness)

// Settable only from the definitions.
void BindSlideSliderGetMinorTickPadding(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Unlike the other padding and size properties above, only a getter is bound here. The value
    // comes back in the same text form.
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(Slider(a)->GetMinorTickPadding());
}

void BindSlideSliderGetRESP(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // RESP is read-only text. The slider's ACC, RT and RTTime are Long getters instead.
    a.ReturnStr(Slider(a)->GetRESP());
}

// The colours and NumberOfDecimals travel as signed 32-bit Longs. BackColor is not among them
// because it lives on the theme's Normal style.
VISUALKIT_LONG_PROPERTY(SlideSlider, int32_t, Slider, IndicatorColor, SetIndicatorColor, GetIndicatorColor)
VISUALKIT_LONG_PROPERTY(SlideSlider, int32_t, Slider, MajorTickColor, SetMajorTickColor, GetMajorTickColor)
VISUALKIT_LONG_PROPERTY(SlideSlider, int32_t, Slider, MinorTickColor, SetMinorTickColor, GetMinorTickColor)
VISUALKIT_LONG_PROPERTY(SlideSlider, int32_t, Slider, AxisColor, SetAxisColor, GetAxisColor)
VISUALKIT_LONG_PROPERTY(SlideSlider, int32_t, Slider, ValueColor, SetValueColor, GetValueColor)
VISUALKIT_LONG_PROPERTY(SlideSlider, int32_t, Slider, NumberOfDecimals, SetNumberOfDecimals,
                        GetNumberOfDecimals)
VISUALKIT_BOOL_PROPERTY(SlideSlider, bool, Slider, MajorTickVisible, SetMajorTickVisible, GetMajorTickVisible)
VISUALKIT_BOOL_PROPERTY(SlideSlider, bool, Slider, MinorTickVisible, SetMinorTickVisible, GetMinorTickVisible)
VISUALKIT_BOOL_PROPERTY(SlideSlider, bool, Slider, ValueVisible, SetValueVisible, GetValueVisible)
VISUALKIT_DOUBLE_PROPERTY(SlideSlider, Slider, MajorTickUnits, SetMajorTickUnits, GetMajorTickUnits)
VISUALKIT_DOUBLE_PROPERTY(SlideSlider, Slider, MinorTickUnits, SetMinorTickUnits, GetMinorTickUnits)
VISUALKIT_DOUBLE_PROPERTY(SlideSlider, Slider, ValueDefault, SetValueDefault, GetValueDefault)
VISUALKIT_DOUBLE_PROPERTY(SlideSlider, Slider, ValueMax, SetValueMax, GetValueMax)
VISUALKIT_DOUBLE_PROPERTY(SlideSlider, Slider, ValueMin, SetValueMin, GetValueMin)
VISUALKIT_DOUBLE_PROPERTY(SlideSlider, Slider, ValueCustomSnapToUnits, SetValueCustomSnapToUnits,
                          GetValueCustomSnapToUnits)

void BindSlideSliderLoadVaryingProperties(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    // The first argument is taken as a CSimpleContext through ObjectArg and handed on. A wrong or
    // missing object is handled by ObjectArg and LoadVaryingProperties.
    Slider(a)->LoadVaryingProperties(ObjectArg<CSimpleContext>(a, 1));
}

void BindSlideSliderIsEditing(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // ScriptBool turns the C++ bool into the script's Bool, as PointInRect does for its result.
    a.ReturnBool(ScriptBool(Slider(a)->IsEditing()));
}

// ---- collections

VISUALKIT_CREATABLE_LIFE(LifeSlideSliderAccuracyRangeCollection, CSlideSliderAccuracyRangeCollection)
VISUALKIT_CAST(BindCastSlideSliderAccuracyRangeCollection, CSlideSliderAccuracyRangeCollection)
VISUALKIT_CREATABLE_LIFE(LifeSlideSliderResponseCollection, CSlideSliderResponseCollection)
VISUALKIT_CAST(BindCastSlideSliderResponseCollection, CSlideSliderResponseCollection)
VISUALKIT_CREATABLE_LIFE(LifeSlideSliderTickCollection, CSlideSliderTickCollection)
VISUALKIT_CAST(BindCastSlideSliderTickCollection, CSlideSliderTickCollection)

// ---- responses

VISUALKIT_CAST(BindCastSlideSliderResponse, CSlideSliderResponse)
VISUALKIT_LONG_GETTER(SlideSliderResponse, SliderResponse, RT, object->GetRT())
VISUALKIT_LONG_GETTER(SlideSliderResponse, SliderResponse, RTTime, object->GetRTTime())

void BindSlideSliderResponseGetValue(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // A response's value comes back as text, like the slider's Value property.
    a.ReturnStr(SliderResponse(a)->GetValue());
}

void BindSlideSliderResponseGetDevice(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The object from GetDevice goes back to the script as returned.
    a.ReturnObject(SliderResponse(a)->GetDevice());
}

// ---- ticks

VISUALKIT_CAST(BindCastSlideSliderTick, CSlideSliderTick)

void BindSlideSliderTickGetValue(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The text form of the tick's value. GetValueDouble at the end gives the Double form.
    a.ReturnStr(Tick(a)->GetValue());
}

void BindSlideSliderTickGetTickType(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The tick type comes back as text.
    a.ReturnStr(Tick(a)->GetTickType());
}

void BindSlideSliderTickGetVisible(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Read-only, since no Visible setter is bound for ticks. ScriptBool converts the C++ bool.
    a.ReturnBool(ScriptBool(Tick(a)->GetVisible()));
}

void BindSlideSliderTickGetSlideButton(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The object from GetSlideButton goes back as returned.
    a.ReturnObject(Tick(a)->GetSlideButton());
}

void BindSlideSliderTickGetValueDouble(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The Double form next to the text returned by GetValue.
    a.ReturnDouble(Tick(a)->GetValueDouble());
}
} // namespace visualkit
