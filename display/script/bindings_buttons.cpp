// Bindings of the slide controls' button classes: ButtonDevice and its
// ButtonResponseData, SlideButton and a display's SlideButtonCollection,
// the themes with their styles and feedback entries, and the global
// GetSlideButtonTheme. Each passes its value to the class's own member.
#include "display/controls/button_input_device.h"
#include "display/controls/button_responses.h"
#include "display/controls/slide_button.h"
#include "display/controls/slide_button_collection.h"
#include "display/controls/slide_button_feedback.h"
#include "display/controls/slide_button_theme.h"
#include "display/script/visual_bindings.h"

namespace visualkit
{
namespace
{
// A response type, flag set or mask: the script's Long is the bit pattern
// as it stands, so -1 is every bit (a negative value is no count to clamp).
uint32_t Bits(const CBSArgs& a, int32_t n)
{
    return static_cast<uint32_t>(a.Long(n));
}
// Each helper below is Self<T> for one class, named so that every binding reads as a call on the
// class it expects.
CButtonInputFilterDevice* ButtonDeviceOf(const CBSArgs& a)
{
    return Self<CButtonInputFilterDevice>(a);
}
CButtonResponseData* Response(const CBSArgs& a)
{
    return Self<CButtonResponseData>(a);
}
CSlideButton* Button(const CBSArgs& a)
{
    return Self<CSlideButton>(a);
}
CSlideButtonCollection* Buttons(const CBSArgs& a)
{
    return Self<CSlideButtonCollection>(a);
}
CSlideButtonFeedback* ButtonFeedbackOf(const CBSArgs& a)
{
    return Self<CSlideButtonFeedback>(a);
}
CSlideButtonFeedbackCollection* Feedbacks(const CBSArgs& a)
{
    return Self<CSlideButtonFeedbackCollection>(a);
}
CSlideButtonStyle* Style(const CBSArgs& a)
{
    return Self<CSlideButtonStyle>(a);
}
CSlideButtonTheme* Theme(const CBSArgs& a)
{
    return Self<CSlideButtonTheme>(a);
}
} // namespace

// ---- ButtonDevice

VISUALKIT_CREATABLE_LIFE(LifeButtonDevice, CButtonInputFilterDevice)
VISUALKIT_CAST(BindCastButtonDevice, CButtonInputFilterDevice)

void BindButtonDeviceSetDisplayDevice(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Signature "o" declares one object parameter, read as a.Object(1); parameters are read from
    // index 1 on throughout these bindings.
    CBSArgs a(args, "o", thread, true);
    ButtonDeviceOf(a)->SetDisplayDevice(a.Object(1));
}

void BindButtonDeviceGetDisplayDevice(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // A null signature declares no parameters; the display device goes back to the script as
    // GetDisplayDevice returns it.
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(ButtonDeviceOf(a)->GetDisplayDevice());
}

// Each property macro makes the set and get bindings for one member pair: the key, response-type
// and time values pass as uint32_t, the Show and UseStartTime flags as bool. The reserved texts A
// to D below use indices 0 to 3 of SetReserved and GetReserved.
VISUALKIT_TEXT_PROPERTY(ButtonDevice, std::string, ButtonDeviceOf, DisplayName, SetDisplayName,
                        GetDisplayName)
VISUALKIT_LONG_PROPERTY(ButtonDevice, uint32_t, ButtonDeviceOf, PrimaryKeys, SetPrimaryKeys, GetPrimaryKeys)
VISUALKIT_LONG_PROPERTY(ButtonDevice, uint32_t, ButtonDeviceOf, SecondaryKeys, SetSecondaryKeys,
                        GetSecondaryKeys)
VISUALKIT_LONG_PROPERTY(ButtonDevice, uint32_t, ButtonDeviceOf, ResponseTypes, SetResponseTypes,
                        GetResponseTypes)
VISUALKIT_LONG_PROPERTY(ButtonDevice, uint32_t, ButtonDeviceOf, DblClickTime, SetDblClickTime,
                        GetDblClickTime)
VISUALKIT_LONG_PROPERTY(ButtonDevice, uint32_t, ButtonDeviceOf, LongpressTime, SetLongpressTime,
                        GetLongpressTime)
VISUALKIT_LONG_PROPERTY(ButtonDevice, uint32_t, ButtonDeviceOf, FixationTime, SetFixationTime,
                        GetFixationTime)
VISUALKIT_BOOL_PROPERTY(ButtonDevice, bool, ButtonDeviceOf, ShowHover, SetShowHover, GetShowHover)
VISUALKIT_BOOL_PROPERTY(ButtonDevice, bool, ButtonDeviceOf, ShowFixated, SetShowFixated, GetShowFixated)
VISUALKIT_BOOL_PROPERTY(ButtonDevice, bool, ButtonDeviceOf, ShowDown, SetShowDown, GetShowDown)
VISUALKIT_BOOL_PROPERTY(ButtonDevice, bool, ButtonDeviceOf, UseStartTime, SetUseStartTime, GetUseStartTime)

#define VK_BUTTON_DEVICE_RESERVED(letter, index)                                                             \
    void BindButtonDeviceSetReserved##letter(qzHTHREAD thread, int32_t, qzARGS* args)                        \
    {                                                                                                        \
        CBSArgs a(args, "s", thread, true);                                                                  \
        ButtonDeviceOf(a)->SetReserved(index, a.Str(1));                                                     \
    }                                                                                                        \
    void BindButtonDeviceGetReserved##letter(qzHTHREAD thread, int32_t, qzARGS* args)                        \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnStr(ButtonDeviceOf(a)->GetReserved(index));                                                  \
    }
VK_BUTTON_DEVICE_RESERVED(A, 0)
VK_BUTTON_DEVICE_RESERVED(B, 1)
VK_BUTTON_DEVICE_RESERVED(C, 2)
VK_BUTTON_DEVICE_RESERVED(D, 3)
#undef VK_BUTTON_DEVICE_RESERVED

void BindButtonDeviceGetActiveButton(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The active and hover buttons are returned as the device reports them, with no reference
    // added here, unlike the theme getters further down.
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(ButtonDeviceOf(a)->GetActiveButton());
}

void BindButtonDeviceGetHoverButton(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(ButtonDeviceOf(a)->GetHoverButton());
}

// Opens the device from a record parameter instead of separate values, so the signature is null
// and the record is fetched by hand.
void BindButtonDeviceOpen(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    CButtonInputFilterDevice* device = ButtonDeviceOf(a);
    // Without a record as the first parameter the call fails with kErrInvalidParameter before the
    // device is touched.
    const auto* info = RecordArg<ButtonDeviceInfo>(a, 1);
    if (!info)
        ThrowScriptError(kErrInvalidParameter);
    std::string emulate;
    // The name is a VM string handle: it is locked, copied into emulate and unlocked again, so the
    // copy outlives the lock; without a handle emulate stays empty.
    if (info->EmulateDeviceName)
    {
        emulate = QzvmLockString(thread, info->EmulateDeviceName);
        QzvmUnlockString(thread, info->EmulateDeviceName);
    }
    // Opening happens only after the name has been copied and the handle released.
    device->OpenWithDeviceInfo(*info, emulate);
}

// ---- ButtonResponseData

VISUALKIT_CAST(BindCastButtonResponseData, CButtonResponseData)

void BindButtonResponseDataGetButton(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(Response(a)->GetButton());
}

// The input response goes to the script as text; the getters below give numbers and booleans.
void BindButtonResponseDataGetInputResponse(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(Response(a)->GetInputResponse());
}

// Keys and times are cast to int32_t for the script's Long, while the cursor values pass as
// returned. Each state getter below tests one bit with HasState and turns the answer into a script
// boolean with ScriptBool; IsSecondaryKey, for example, tests 0x10000.
VISUALKIT_LONG_GETTER(ButtonResponseData, Response, InputKey, static_cast<int32_t>(object->GetInputKey()))
VISUALKIT_LONG_GETTER(ButtonResponseData, Response, InputKeys, static_cast<int32_t>(object->GetInputKeys()))
VISUALKIT_LONG_GETTER(ButtonResponseData, Response, StartTime, static_cast<int32_t>(object->GetStartTime()))
VISUALKIT_LONG_GETTER(ButtonResponseData, Response, EndTime, static_cast<int32_t>(object->GetEndTime()))
VISUALKIT_LONG_GETTER(ButtonResponseData, Response, CursorX, object->GetCursorX())
VISUALKIT_LONG_GETTER(ButtonResponseData, Response, CursorY, object->GetCursorY())

#define VK_BUTTON_RESPONSE_STATE(name, bit)                                                                  \
    void BindButtonResponseDataGet##name(qzHTHREAD thread, int32_t, qzARGS* args)                            \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnBool(ScriptBool(Response(a)->HasState(bit)));                                                \
    }
VK_BUTTON_RESPONSE_STATE(IsPress, 0x1)
VK_BUTTON_RESPONSE_STATE(IsDown, 0x2)
VK_BUTTON_RESPONSE_STATE(IsClick, 0x4)
VK_BUTTON_RESPONSE_STATE(IsDblClick, 0x8)
VK_BUTTON_RESPONSE_STATE(IsLongpress, 0x10)
VK_BUTTON_RESPONSE_STATE(IsHover, 0x20)
VK_BUTTON_RESPONSE_STATE(IsFixation, 0x40)
VK_BUTTON_RESPONSE_STATE(IsCheck, 0x80)
VK_BUTTON_RESPONSE_STATE(IsSecondaryKey, 0x10000)
VK_BUTTON_RESPONSE_STATE(IsInactive, 0x20000)
VK_BUTTON_RESPONSE_STATE(IsDisabled, 0x40000)
#undef VK_BUTTON_RESPONSE_STATE

// ---- SlideButton

VISUALKIT_CREATABLE_LIFE(LifeSlideButton, CSlideButton)
VISUALKIT_CAST(BindCastSlideButton, CSlideButton)

VISUALKIT_LONG_PROPERTY(SlideButton, int32_t, Button, DefaultResponseType, SetDefaultResponseType,
                        GetDefaultResponseType)
VISUALKIT_BOOL_PROPERTY(SlideButton, bool, Button, Enabled, SetEnabled, GetEnabled)
VISUALKIT_BOOL_PROPERTY(SlideButton, bool, Button, Checked, SetChecked, GetChecked)
VISUALKIT_BOOL_PROPERTY(SlideButton, bool, Button, InitialCheck, SetInitialCheck, GetInitialCheck)
VISUALKIT_BOOL_PROPERTY(SlideButton, bool, Button, AutoCheck, SetAutoCheck, GetAutoCheck)
VISUALKIT_TEXT_PROPERTY(SlideButton, std::string, Button, CheckGroup, SetCheckGroup, GetCheckGroup)
VISUALKIT_BOOL_PROPERTY(SlideButton, bool, Button, WordWrap, SetWordWrap, GetWordWrap)
VISUALKIT_TEXT_PROPERTY(SlideButton, std::string, Button, Response, SetResponse, GetResponse)
VISUALKIT_BOOL_PROPERTY(SlideButton, bool, Button, TabStop, SetTabStop, GetTabStop)

void BindSlideButtonGetTheme(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The theme is returned as GetTheme gives it, without the added reference the theme getters
    // take.
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(Button(a)->GetTheme());
}

void BindSlideButtonGetStyle(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    BindSlideButtonGetTheme(thread, count, args);
}

void BindSlideButtonLoad(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Load takes no script parameters and gives the script no result.
    CBSArgs a(args, nullptr, thread, true);
    Button(a)->Load();
}

// Each generated binding reads one script boolean and calls the button member of the same name;
// comparing with 0 turns any nonzero script value into true.
#define VK_SLIDE_BUTTON_COUNTER(name)                                                                        \
    void BindSlideButton##name(qzHTHREAD thread, int32_t, qzARGS* args)                                      \
    {                                                                                                        \
        CBSArgs a(args, "b", thread, true);                                                                  \
        Button(a)->name(a.Bool(1) != 0);                                                                     \
    }
// The collection bindings below move a button by its object through BringToFront and SendToBack,
// or by its name text through the ByName members.
VK_SLIDE_BUTTON_COUNTER(SetDown)
VK_SLIDE_BUTTON_COUNTER(SetFixated)
VK_SLIDE_BUTTON_COUNTER(SetHover)
#undef VK_SLIDE_BUTTON_COUNTER

// ---- SlideButtonCollection

VISUALKIT_CAST(BindCastSlideButtonCollection, CSlideButtonCollection)

#define VK_BUTTONS_MOVE(index, member, argument, signature)                                                  \
    void BindSlideButtonCollection##index(qzHTHREAD thread, int32_t, qzARGS* args)                           \
    {                                                                                                        \
        CBSArgs a(args, signature, thread, true);                                                            \
        Buttons(a)->member(argument);                                                                        \
    }
VK_BUTTONS_MOVE(BringToFront418, BringToFront, a.Object(1), "o")
VK_BUTTONS_MOVE(BringToFront419, BringToFront, a.Object(1), "o")
VK_BUTTONS_MOVE(BringToFront420, BringToFrontByName, a.Str(1), "s")
VK_BUTTONS_MOVE(SendToBack421, SendToBack, a.Object(1), "o")
VK_BUTTONS_MOVE(SendToBack422, SendToBack, a.Object(1), "o")
VK_BUTTONS_MOVE(SendToBack423, SendToBackByName, a.Str(1), "s")
#undef VK_BUTTONS_MOVE

void BindDisplayDeviceGetButtons(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Reached through the display device, whose button collection is returned as GetButtons gives
    // it.
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(Self<CDisplayDevice>(a)->GetButtons());
}

// ---- SlideButtonFeedback

VISUALKIT_CREATABLE_LIFE(LifeSlideButtonFeedback, CSlideButtonFeedback)
VISUALKIT_CAST(BindCastSlideButtonFeedback, CSlideButtonFeedback)
VISUALKIT_LONG_PROPERTY(SlideButtonFeedback, int32_t, ButtonFeedbackOf, ResponseBase, SetResponseBase,
                        GetResponseBase)
VISUALKIT_LONG_PROPERTY(SlideButtonFeedback, int32_t, ButtonFeedbackOf, ResponseMask, SetResponseMask,
                        GetResponseMask)
VISUALKIT_TEXT_PROPERTY(SlideButtonFeedback, std::string, ButtonFeedbackOf, SoundFilename, SetSoundFilename,
                        GetSoundFilename)

VISUALKIT_CAST(BindCastSlideButtonFeedbackCollection, CSlideButtonFeedbackCollection)

void BindSlideButtonFeedbackCollectionFindMatch(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // All three parameters go through Bits, so a script -1 arrives as 0xFFFFFFFF rather than a
    // negative value.
    CBSArgs a(args, "lll", thread, true);
    a.ReturnObject(Feedbacks(a)->FindMatch(Bits(a, 1), Bits(a, 2), Bits(a, 3)));
}

void BindSlideButtonFeedbackCollectionGetOrAdd(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Takes the same three bit patterns as FindMatch, in the same order.
    CBSArgs a(args, "lll", thread, true);
    a.ReturnObject(Feedbacks(a)->GetOrAdd(Bits(a, 1), Bits(a, 2), Bits(a, 3)));
}

// ---- SlideButtonStyle

VISUALKIT_CAST(BindCastSlideButtonStyle, CSlideButtonStyle)

#define VK_STYLE_LONG(name)                                                                                  \
    void BindSlideButtonStyleSet##name(qzHTHREAD thread, int32_t, qzARGS* args)                              \
    {                                                                                                        \
        CBSArgs a(args, "l", thread, true);                                                                  \
        Style(a)->SetNumber(SP_##name, a.Long(1));                                                           \
    }                                                                                                        \
    void BindSlideButtonStyleGet##name(qzHTHREAD thread, int32_t, qzARGS* args)                              \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnLong(Style(a)->GetNumber(SP_##name));                                                        \
    }
#define VK_STYLE_TEXT(name)                                                                                  \
    void BindSlideButtonStyleSet##name(qzHTHREAD thread, int32_t, qzARGS* args)                              \
    {                                                                                                        \
        CBSArgs a(args, "s", thread, true);                                                                  \
        Style(a)->SetText(SP_##name, a.Str(1));                                                              \
    }                                                                                                        \
    void BindSlideButtonStyleGet##name(qzHTHREAD thread, int32_t, qzARGS* args)                              \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnStr(Style(a)->GetText(SP_##name));                                                           \
    }
VK_STYLE_LONG(BorderColor)
VK_STYLE_LONG(BorderWidth)
VK_STYLE_LONG(BackColor)
VK_STYLE_TEXT(BackStyle)
VK_STYLE_LONG(PaddingLeft)
VK_STYLE_LONG(PaddingRight)
VK_STYLE_LONG(PaddingTop)
VK_STYLE_LONG(PaddingBottom)
VK_STYLE_TEXT(Text)
VK_STYLE_TEXT(TextAlignX)
VK_STYLE_TEXT(TextAlignY)
VK_STYLE_LONG(TextColor)
VK_STYLE_TEXT(FontName)
VK_STYLE_TEXT(FontSize)
VK_STYLE_LONG(FontBold)
VK_STYLE_LONG(FontItalic)
VK_STYLE_LONG(FontUnderline)
VK_STYLE_LONG(FontStrikeout)
VK_STYLE_TEXT(ImgFilename)
VK_STYLE_TEXT(ImgAlignX)
VK_STYLE_TEXT(ImgAlignY)
VK_STYLE_LONG(ImgMirrorX)
VK_STYLE_LONG(ImgMirrorY)
VK_STYLE_LONG(ImgStretch)
VK_STYLE_TEXT(ImgStretchMode)
VK_STYLE_LONG(ImgUseColorKey)
VK_STYLE_LONG(ImgColorKey)
VK_STYLE_TEXT(IconFilename)
VK_STYLE_TEXT(IconWidth)
VK_STYLE_TEXT(IconHeight)
VK_STYLE_TEXT(IconAlignX)
VK_STYLE_TEXT(IconAlignY)
VK_STYLE_LONG(IconWrapContentX)
VK_STYLE_LONG(IconWrapContentY)
VK_STYLE_TEXT(IconMarginX)
VK_STYLE_TEXT(IconMarginY)
VK_STYLE_TEXT(IconStretchMode)
VK_STYLE_LONG(IconUseColorKey)
VK_STYLE_LONG(IconColorKey)
VK_STYLE_TEXT(BackFilename)
VK_STYLE_LONG(BackBorderLeft)
VK_STYLE_LONG(BackBorderRight)
VK_STYLE_LONG(BackBorderTop)
VK_STYLE_LONG(BackBorderBottom)
VK_STYLE_LONG(BackUseColorKey)
VK_STYLE_LONG(BackColorKey)
VK_STYLE_TEXT(MaskFilename)
VK_STYLE_LONG(MaskColorKey)
#undef VK_STYLE_LONG
#undef VK_STYLE_TEXT

// ---- SlideButtonTheme

VISUALKIT_CREATABLE_LIFE(LifeSlideButtonTheme, CSlideButtonTheme)
VISUALKIT_CAST(BindCastSlideButtonTheme, CSlideButtonTheme)
VISUALKIT_BOOL_PROPERTY(SlideButtonTheme, bool, Theme, AutoUpdate, SetAutoUpdate, GetAutoUpdate)

#define VK_THEME_STYLE(name)                                                                                 \
    void BindSlideButtonThemeGet##name(qzHTHREAD thread, int32_t, qzARGS* args)                              \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        CSlideButtonStyle* style = Theme(a)->Style(CSlideButtonTheme::name);                                 \
        if (style)                                                                                           \
            style->AddRef();                                                                                 \
        a.ReturnObject(style);                                                                               \
    }
VK_THEME_STYLE(Normal)
VK_THEME_STYLE(Hover)
VK_THEME_STYLE(Fixated)
VK_THEME_STYLE(Down)
VK_THEME_STYLE(Disabled)
VK_THEME_STYLE(Checked)
VK_THEME_STYLE(CheckedHover)
VK_THEME_STYLE(CheckedFixated)
VK_THEME_STYLE(CheckedDown)
VK_THEME_STYLE(CheckedDisabled)
#undef VK_THEME_STYLE

void BindSlideButtonThemeGetFeedback(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Adds one reference to the feedback collection before returning it, as the theme's fixed
    // style getters do for their style; a null collection is returned as null without it.
    CBSArgs a(args, nullptr, thread, true);
    CSlideButtonFeedbackCollection* feedback = Theme(a)->GetFeedback();
    if (feedback)
        feedback->AddRef();
    a.ReturnObject(feedback);
}

void BindSlideButtonThemeSetParent(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The parent is set from the single object parameter.
    CBSArgs a(args, "o", thread, true);
    Theme(a)->SetParent(a.Object(1));
}

void BindSlideButtonThemeGetParent(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The parent comes back as GetParent returns it, with no reference added.
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(Theme(a)->GetParent());
}

void BindSlideButtonThemeLoadProperties(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Takes no script parameters and gives no result.
    CBSArgs a(args, nullptr, thread, true);
    Theme(a)->LoadProperties();
}

void BindSlideButtonThemeUpdate(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Update is called with both flags false each time.
    Theme(a)->Update(false, false);
}

void BindSlideButtonThemeGetEffectiveFeedback(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // The signature allows two Longs, and count - 1 is passed on, so GetArgCount then tells
    // whether the mask was given.
    CBSArgs a(args, "ll", thread, true, count - 1);
    CSlideButtonTheme* theme = Theme(a);
    // Without a mask every bit is set; a call with type 4 alone becomes GetEffectiveFeedback(4,
    // 0xFFFFFFFF).
    const uint32_t mask = a.GetArgCount() >= 2 ? Bits(a, 2) : 0xFFFFFFFF;
    a.ReturnObject(theme->GetEffectiveFeedback(Bits(a, 1), mask));
}

void BindSlideButtonThemeGetStyle(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // A style found by name text is returned without the added reference that the fixed-state
    // style getters take.
    CBSArgs a(args, "s", thread, true);
    a.ReturnObject(Theme(a)->GetStyle(a.Str(1)));
}

void BindGetSlideButtonTheme(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // This global binding passes false where the member bindings pass true, and reads no Self
    // object; its one parameter is the theme name.
    CBSArgs a(args, "s", thread, false);
    // No name asks for no theme: Nothing, not a failed look-up.
    if (a.Str(1).empty())
    {
        a.ReturnObject(nullptr);
        return;
    }
    // A theme handed to the script by name is the script's to fill.
    CSlideButtonTheme* theme = FindSlideButtonTheme(a.Str(1), true);
    // MarkFilled is applied to the looked-up theme before the script receives it.
    theme->MarkFilled();
    a.ReturnObject(theme);
}
} // namespace visualkit
