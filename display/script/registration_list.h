// Everything VisualKit declares to the engine, in registration order, as one
// X-macro list: each item names its dispatch index and its binding, so the
// declarations, the binding table and the names in error texts come from one
// place. Indices are fixed numbers that compiled scripts rely on (1 to 1006).
//
// CONSTANT(name, type, value)            a constant with a fixed value
// TEXT_CONSTANT(name, text)              a String constant with a fixed text
// ENUM_CONSTANT(name, map, value)        a String constant: the map's name of the value
// SUB / FUNCTION(flags, name, index, bind, [type, class,] min, max, argument types...)
// TYPE(name), FIELD(name, type)          a user type and its fields in order
// CLASS(name, lifeIndex, bind, base)     declared with QzvmRegisterClassEx
// PROPERTY(flags, name, setIndex, setBind, getIndex, getBind, type, class)
// READ_ONLY(flags, name, getIndex, getBind, type, class)
// METHOD_SUB / METHOD_FUNCTION: as SUB / FUNCTION, for the class declared last
// CAST(index, function, script class, bind): one BaseKit.RteObject argument
//
// An object or record type is followed by its class or type name. Entries
// bound to BindUnavailable belong to classes that this build does not carry
// yet: calling one raises the "not available" error with its name.
#pragma once

#include <cstdint>

#include "quill/qzvm.h"

// VK_L through VK_RARR are short names for the engine's type codes: the QZVT_ base types from
// quill/qzvm.h, some of them combined with a QZTW_ flag. They keep each list item to one line.
// VK_L is the type that most constants, colors, coordinates, counts and times take here. For
// example, qzButtonResponseTypeSecondary (65536) and qzSlideButtonStyleInherit (INT32_MIN) are
// both CONSTANT items with it. DispatchEntry has no field for types and Dispatch checks only
// counts, so these codes matter to the declarations alone. The macros are never undefined, so they
// stay visible in every file that includes this header.
#define VK_L QZVT_LONG
// VK_I is a different code from VK_L, and the list keeps the two apart. qzFOREVER (-1), the
// qzStatus and qzReasonDropped constants, the IPoint and IRect fields, MsgBox's middle argument
// and the results of MsgBox and AnswerBox are all VK_I. The matching Point and Rect fields and
// DisplayFrame.Status are VK_L. An item's type is part of the declaration the engine receives, so
// changing one changes what scripts see for that name.
#define VK_I QZVT_INTEGER
// VK_D marks double values. These include DisplayDevice's CalculatedRefreshRate and
// CalculatedRefreshDuration, the FeedbackDisplay divisors, the slider's tick units, default,
// minimum, maximum and custom snap units, MovieFrameTime.Seconds and the frame rates. Every
// Summation result except N is a double; N is VK_L. AddObservation and RemoveObservation each take
// one VK_D argument, so a script passes the observation as a double.
#define VK_D QZVT_DOUBLE
// VK_S is the String code. Many measures are declared as strings rather than numbers, so scripts
// pass them as text: X, Y, Width, Height, FontSize, the slider's sizes, paddings and thicknesses,
// and the movie start and stop positions. The enumerated properties (BackStyle, Layout,
// DisplayOrder, TickPosition, ValueSnapTo and the like) are VK_S too. ENUM_CONSTANT items are
// String constants holding the map's name of a value, so a constant such as qzBackStyleOpaque has
// the same type as the BackStyle property. The qzLogName and qzModality constants are plain
// CONSTANT items with this type and a text value.
#define VK_S QZVT_STRING
// VK_B is the Boolean code, but properties with the same name do not always share it. FontBold,
// FontItalic and FontUnderline are VK_B on Canvas, SlideText and TextDisplay, yet VK_L on
// SlideButtonStyle and SlideSlider. SlideChoice declares FontBold and FontItalic as VK_L but
// FontUnderline as VK_B. Each row's type belongs to that class's declaration, so a row copied from
// one class to another must take the target class's type. UseDesktopSettings is the one Boolean
// field among the record types.
#define VK_B QZVT_BOOLEAN
// VK_V marks a Variant, which accepts a value of any script type. In this list it appears only in
// DisplayDevice's dialog methods. Both MsgBox forms take a Variant, then a VK_I, then a Variant.
// AnswerBox takes up to five Variants, and AskBox and InputBox take up to three. Each of these
// declares a minimum of one argument, so callers may leave out every Variant after the first.
#define VK_V QZVT_VARIANT
// VK_O marks an object, and the next item always names its class, such as "VisualKit.Canvas" or
// "BaseKit.Summation". For a FUNCTION, METHOD_FUNCTION, PROPERTY or READ_ONLY result, the class
// goes in its own parameter, which is nullptr for every non-object type. In an argument list the
// class name is an extra item, so items outnumber arguments. For example, Canvas.Copy (min 1, max
// 4) lists VK_O, "VisualKit.Canvas", VK_R, "VisualKit.Rect", VK_R, "VisualKit.Rect", VK_L: seven
// items for four arguments. Class names carry a VisualKit, BaseKit or ToneKit prefix.
#define VK_O QZVT_OBJECT
// VK_R marks a record passed without the by-reference flag. It is followed by the qualified name
// of a type declared with TYPE and FIELD earlier in the list. Every VisualKit record name used in
// an argument is one of those TYPE items: Point, Rect, ButtonDeviceInfo, DisplayDeviceInfo or
// PaletteEntry. PointInRect, for example, has min and max both 2 and lists VK_R,
// "VisualKit.Point", VK_R, "VisualKit.Rect": four items, two arguments. ButtonDevice.Open takes
// its ButtonDeviceInfo this way, while DisplayDevice.Open uses VK_RREF.
#define VK_R QZVT_RECORD
// The parentheses keep the base type and the flag together when the macro is used inside a larger
// expression. Without them, VK_LREF & mask would parse as QZVT_LONG | (QZTW_BYREF & mask), because
// & binds tighter than |. VK_LREF is a Long carrying QZTW_BYREF. It is used for the two trailing
// arguments of CalculateTextSize, of the three-argument LoadImage and of the second GetCenter
// form. It is also used for the third and fourth arguments of both coordinate-mapping functions
// and the last three arguments of CalcActualRefreshRate.
#define VK_LREF (QZVT_LONG | QZTW_BYREF)
// VK_OREF is an object code carrying QZTW_BYREF. Like VK_O, it is followed by a class name. In
// this list it appears only as the fifth argument of MapExperimentCoordToScreen and
// MapScreenCoordToExperiment, with class "VisualKit.DisplayDevice". Both functions declare min 4
// and max 5, so a call with four arguments leaves the device out. Their six argument items stand
// for five arguments, because the class name adds one item.
#define VK_OREF (QZVT_OBJECT | QZTW_BYREF)
// VK_RREF is a record code carrying QZTW_BYREF, followed by the record's type name.
// DisplayDevice.GetRect, GetMonitorRect, GetDisplayFrameHostManagerClippingRect and
// SetDisplayFrameHostManagerClippingRect each take one Rect this way. DisplayDevice.Open takes a
// DisplayDeviceInfo, and the first SlideVisualStim.GetCenter form takes a Point. The second
// GetCenter form takes two VK_LREF Longs instead, and the two forms have separate dispatch
// indices.
#define VK_RREF (QZVT_RECORD | QZTW_BYREF)
// VK_RARR is a record code carrying QZTW_ARRAY, so the argument is an array of records whose
// element type name comes next. Canvas.Polygon takes an array of Point and then a Long, with min
// and max both 2. Palette.GetEntries and SetEntries take two Longs, an array of PaletteEntry and
// an optional fourth Long (min 3, max 4). That is five list items for four arguments, since the
// element name counts as an item.
#define VK_RARR (QZVT_RECORD | QZTW_ARRAY)

// clang-format off
#define VISUALKIT_DECLARATIONS(CONSTANT, TEXT_CONSTANT, ENUM_CONSTANT, SUB, FUNCTION, TYPE, FIELD, CLASS, PROPERTY, \
                               READ_ONLY, METHOD_SUB, METHOD_FUNCTION, CAST) \
    CONSTANT("qzROPModeCopy", VK_L, 13) \
    CONSTANT("qzROPModeMerge", VK_L, 15) \
    CONSTANT("qzEffectMirrorLeftRight", VK_L, 2) \
    CONSTANT("qzEffectMirrorUpDown", VK_L, 1) \
    CONSTANT("qzEffectSourceColorKey", VK_L, 4) \
    CONSTANT("qzFOREVER", VK_I, -1) \
    CONSTANT("qzRefreshRateRequestedUnspecified", VK_L, 0) \
    CONSTANT("qzStatusNew", VK_I, 0) \
    CONSTANT("qzStatusRendered", VK_I, 1) \
    CONSTANT("qzStatusScheduled", VK_I, 2) \
    CONSTANT("qzStatusDisplayed", VK_I, 3) \
    CONSTANT("qzStatusDropped", VK_I, 4) \
    CONSTANT("qzStatusStopped", VK_I, 5) \
    CONSTANT("qzReasonDroppedNone", VK_I, 0) \
    CONSTANT("qzReasonDroppedInRenderer", VK_I, 1) \
    CONSTANT("qzReasonDroppedReplacedWaitingForDisplay", VK_I, 2) \
    CONSTANT("qzReasonDroppedTimePastPosition", VK_I, 3) \
    CONSTANT("qzReasonDroppedReplacedSchedulingMultiple", VK_I, 4) \
    CONSTANT("qzReasonDroppedNotRendered", VK_I, 5) \
    CONSTANT("qzLogNameFirstFrameTime", VK_S, "FirstFrameTime") \
    CONSTANT("qzLogNameFrameRate", VK_S, "FrameRate") \
    CONSTANT("qzLogNameFramesDisplayed", VK_S, "FramesDisplayed") \
    CONSTANT("qzLogNameFramesDropped", VK_S, "FramesDropped") \
    CONSTANT("qzMovieStatusStopped", VK_L, 0) \
    CONSTANT("qzMovieStatusPlaying", VK_L, 1) \
    CONSTANT("qzMovieStatusPaused", VK_L, 2) \
    CONSTANT("qzCanvasMemoryAny", VK_L, 0) \
    CONSTANT("qzCanvasMemoryVideo", VK_L, 1) \
    CONSTANT("qzCanvasMemorySystem", VK_L, 2) \
    CONSTANT("qzModalityDisplayDevice", VK_S, "DisplayDevice") \
    CONSTANT("qzModalitySoundDevice", VK_S, "SoundDevice") \
    CONSTANT("qzButtonResponseTypePress", VK_L, 1) \
    CONSTANT("qzButtonResponseTypeDown", VK_L, 2) \
    CONSTANT("qzButtonResponseTypeClick", VK_L, 4) \
    CONSTANT("qzButtonResponseTypeDblClick", VK_L, 8) \
    CONSTANT("qzButtonResponseTypeLongpress", VK_L, 16) \
    CONSTANT("qzButtonResponseTypeHover", VK_L, 32) \
    CONSTANT("qzButtonResponseTypeFixation", VK_L, 64) \
    CONSTANT("qzButtonResponseTypeCheck", VK_L, 128) \
    CONSTANT("qzButtonResponseTypeSecondary", VK_L, 65536) \
    CONSTANT("qzButtonResponseTypeInactive", VK_L, 131072) \
    CONSTANT("qzButtonResponseTypeDisabled", VK_L, 262144) \
    CONSTANT("qzSlideButtonStyleInherit", VK_L, INT32_MIN) \
    TEXT_CONSTANT("qzSlideButtonStyleInheritStr", "!inherit!") \
    ENUM_CONSTANT("qzSlideSliderDisplayOrderDefault", SliderDisplayOrderNames, 0) \
    ENUM_CONSTANT("qzSlideSliderDisplayOrderReversed", SliderDisplayOrderNames, 1) \
    ENUM_CONSTANT("qzSlideSliderIndicatorTypeRound", SliderIndicatorTypeNames, 1) \
    ENUM_CONSTANT("qzSlideSliderIndicatorTypeRectangle", SliderIndicatorTypeNames, 0) \
    ENUM_CONSTANT("qzSlideSliderLayoutVertical", SliderLayoutNames, 1) \
    ENUM_CONSTANT("qzSlideSliderLayoutHorizontal", SliderLayoutNames, 0) \
    ENUM_CONSTANT("qzSlideSliderLabelAndValuePositionAboveRight", SliderValuePositionNames, 0) \
    ENUM_CONSTANT("qzSlideSliderLabelAndValuePositionBelowLeft", SliderValuePositionNames, 1) \
    ENUM_CONSTANT("qzSlideSliderTickPositionAboveRight", SliderTickPositionNames, 0) \
    ENUM_CONSTANT("qzSlideSliderTickPositionBelowLeft", SliderTickPositionNames, 1) \
    ENUM_CONSTANT("qzSlideSliderTickPositionCrossed", SliderTickPositionNames, 2) \
    ENUM_CONSTANT("qzBackStyleOpaque", BackStyleNames, 1) \
    ENUM_CONSTANT("qzBackStyleTransparent", BackStyleNames, 2) \
    ENUM_CONSTANT("qzSlideSliderValueSnapToMinor", SliderSnapToNames, 1) \
    ENUM_CONSTANT("qzSlideSliderValueSnapToMajor", SliderSnapToNames, 0) \
    ENUM_CONSTANT("qzSlideSliderValueSnapToCustom", SliderSnapToNames, 2) \
    ENUM_CONSTANT("qzSlideSliderTickTypeMajor", SliderTickTypeNames, 0) \
    ENUM_CONSTANT("qzSlideSliderTickTypeMinor", SliderTickTypeNames, 1) \
    ENUM_CONSTANT("qzSlideChoiceDisplayOrderLeftRightTopBottom", ChoiceDisplayOrderNames, 3) \
    ENUM_CONSTANT("qzSlideChoiceDisplayOrderTopBottomLeftRight", ChoiceDisplayOrderNames, 6) \
    ENUM_CONSTANT("qzSlideChoiceDisplayOrderRightLeftTopBottom", ChoiceDisplayOrderNames, 5) \
    ENUM_CONSTANT("qzSlideChoiceDisplayOrderBottomTopRightLeft", ChoiceDisplayOrderNames, 1) \
    ENUM_CONSTANT("qzSlideChoiceLayoutLeft", ChoiceLayoutNames, 0) \
    ENUM_CONSTANT("qzSlideChoiceLayoutTop", ChoiceLayoutNames, 1) \
    ENUM_CONSTANT("qzSlideChoiceLayoutRight", ChoiceLayoutNames, 2) \
    ENUM_CONSTANT("qzSlideChoiceLayoutBottom", ChoiceLayoutNames, 3) \
    ENUM_CONSTANT("qzSlideChoiceRESPSourceValue", ChoiceRespSourceNames, 0) \
    ENUM_CONSTANT("qzSlideChoiceRESPSourceLabel", ChoiceRespSourceNames, 1) \
    ENUM_CONSTANT("qzSlideChoiceRESPSourceDataTag", ChoiceRespSourceNames, 2) \
    ENUM_CONSTANT("qzSlideChoiceRESPSourceDataOrdinal", ChoiceRespSourceNames, 3) \
    ENUM_CONSTANT("qzSlideChoiceAccuracyModeAll", ChoiceAccuracyModeNames, 1) \
    ENUM_CONSTANT("qzSlideChoiceAccuracyModeAny", ChoiceAccuracyModeNames, 0) \
    SUB(0, "CreateDefaultPort", 1, BindDisplayDeviceStartup, 3, 7, VK_L, VK_S, VK_L, VK_L, VK_L, VK_L, VK_L) \
    SUB(0, "CreateDefaultPortWindowed", 2, BindDisplayDeviceStartupWindowed, 1, 5, VK_L, VK_L, VK_L, VK_L, VK_L) \
    SUB(0, "DestroyDefaultPort", 3, BindDisplayDeviceShutdown, 0, 0) \
    SUB(0, "DisplayDeviceShutdown", 4, BindDisplayDeviceShutdown, 0, 0) \
    SUB(0, "DisplayDeviceStartup", 5, BindDisplayDeviceStartup, 3, 7, VK_L, VK_S, VK_L, VK_L, VK_L, VK_L, VK_L) \
    SUB(0, "DisplayDeviceStartupWindowed", 6, BindDisplayDeviceStartupWindowed, 1, 5, VK_L, VK_L, VK_L, VK_L, VK_L) \
    FUNCTION(0, "CPaletteIndex", 7, BindCPaletteIndex, VK_L, nullptr, 1, 1, VK_S) \
    FUNCTION(0, "CStyleColor", 8, BindCStyleColor, VK_L, nullptr, 1, 1, VK_S) \
    FUNCTION(0, "CStyleLogical", 9, BindCStyleLogical, VK_L, nullptr, 1, 1, VK_S) \
    FUNCTION(0, "CStyleLong", 10, BindCStyleLong, VK_L, nullptr, 1, 1, VK_S) \
    FUNCTION(0, "GetDefaultDisplayDevice", 11, BindGetDefaultDisplayDevice, VK_O, "VisualKit.DisplayDevice", 0, 0) \
    FUNCTION(0, "GetDefaultDisplayHandle", 12, BindGetDefaultDisplayHandle, VK_L, nullptr, 0, 0) \
    FUNCTION(0, "GetSlideButtonTheme", 13, BindGetSlideButtonTheme, VK_O, "VisualKit.SlideButtonTheme", 1, 1, VK_S) \
    FUNCTION(0, "MapExperimentCoordToScreen", 14, BindMapExperimentCoordToScreen, VK_B, nullptr, 4, 5, VK_L, VK_L, VK_LREF, VK_LREF, VK_OREF, "VisualKit.DisplayDevice") \
    FUNCTION(0, "MapScreenCoordToExperiment", 15, BindMapScreenCoordToExperiment, VK_B, nullptr, 4, 5, VK_L, VK_L, VK_LREF, VK_LREF, VK_OREF, "VisualKit.DisplayDevice") \
    FUNCTION(0, "PointInRect", 16, BindPointInRect, VK_B, nullptr, 2, 2, VK_R, "VisualKit.Point", VK_R, "VisualKit.Rect") \
    TYPE("DisplayDeviceInfo") \
    FIELD("XRes", VK_L) \
    FIELD("YRes", VK_L) \
    FIELD("ColorDepth", VK_L) \
    FIELD("DisplayIndex", VK_L) \
    FIELD("DefaultColor", VK_L) \
    FIELD("RefreshRateRequested", VK_L) \
    FIELD("NumPages", VK_L) \
    FIELD("UseDesktopSettings", VK_B) \
    TYPE("Point") \
    FIELD("x", VK_L) \
    FIELD("y", VK_L) \
    TYPE("LPoint") \
    FIELD("x", VK_L) \
    FIELD("y", VK_L) \
    TYPE("IPoint") \
    FIELD("x", VK_I) \
    FIELD("y", VK_I) \
    TYPE("Rect") \
    FIELD("Left", VK_L) \
    FIELD("Top", VK_L) \
    FIELD("Right", VK_L) \
    FIELD("Bottom", VK_L) \
    TYPE("IRect") \
    FIELD("Left", VK_I) \
    FIELD("Top", VK_I) \
    FIELD("Right", VK_I) \
    FIELD("Bottom", VK_I) \
    TYPE("LRect") \
    FIELD("Left", VK_L) \
    FIELD("Top", VK_L) \
    FIELD("Right", VK_L) \
    FIELD("Bottom", VK_L) \
    TYPE("ButtonDeviceInfo") \
    FIELD("ResponseTypes", VK_L) \
    FIELD("DblClickTime", VK_L) \
    FIELD("LongpressTime", VK_L) \
    FIELD("FixationTime", VK_L) \
    FIELD("EmulateDeviceName", VK_S) \
    TYPE("PaletteEntry") \
    FIELD("R", VK_L) \
    FIELD("G", VK_L) \
    FIELD("B", VK_L) \
    CLASS("ButtonDevice", 17, LifeButtonDevice, "BaseKit.InputFilterDevice") \
    PROPERTY(0x0, "DisplayDevice", 18, BindButtonDeviceSetDisplayDevice, 19, BindButtonDeviceGetDisplayDevice, VK_O, "VisualKit.DisplayDevice") \
    PROPERTY(0x0, "DisplayName", 20, BindButtonDeviceSetDisplayName, 21, BindButtonDeviceGetDisplayName, VK_S, nullptr) \
    PROPERTY(0x0, "PrimaryKeys", 22, BindButtonDeviceSetPrimaryKeys, 23, BindButtonDeviceGetPrimaryKeys, VK_L, nullptr) \
    PROPERTY(0x0, "SecondaryKeys", 24, BindButtonDeviceSetSecondaryKeys, 25, BindButtonDeviceGetSecondaryKeys, VK_L, nullptr) \
    PROPERTY(0x0, "ResponseTypes", 26, BindButtonDeviceSetResponseTypes, 27, BindButtonDeviceGetResponseTypes, VK_L, nullptr) \
    PROPERTY(0x0, "DblClickTime", 28, BindButtonDeviceSetDblClickTime, 29, BindButtonDeviceGetDblClickTime, VK_L, nullptr) \
    PROPERTY(0x0, "LongpressTime", 30, BindButtonDeviceSetLongpressTime, 31, BindButtonDeviceGetLongpressTime, VK_L, nullptr) \
    PROPERTY(0x0, "FixationTime", 32, BindButtonDeviceSetFixationTime, 33, BindButtonDeviceGetFixationTime, VK_L, nullptr) \
    READ_ONLY(0x0, "ActiveButton", 34, BindButtonDeviceGetActiveButton, VK_O, "VisualKit.SlideButton") \
    READ_ONLY(0x0, "HoverButton", 35, BindButtonDeviceGetHoverButton, VK_O, "VisualKit.SlideButton") \
    PROPERTY(0x0, "ShowHover", 36, BindButtonDeviceSetShowHover, 37, BindButtonDeviceGetShowHover, VK_B, nullptr) \
    PROPERTY(0x0, "ShowFixated", 38, BindButtonDeviceSetShowFixated, 39, BindButtonDeviceGetShowFixated, VK_B, nullptr) \
    PROPERTY(0x0, "ShowDown", 40, BindButtonDeviceSetShowDown, 41, BindButtonDeviceGetShowDown, VK_B, nullptr) \
    PROPERTY(0x0, "UseStartTime", 42, BindButtonDeviceSetUseStartTime, 43, BindButtonDeviceGetUseStartTime, VK_B, nullptr) \
    PROPERTY(0x0, "ReservedA", 44, BindButtonDeviceSetReservedA, 45, BindButtonDeviceGetReservedA, VK_S, nullptr) \
    PROPERTY(0x0, "ReservedB", 46, BindButtonDeviceSetReservedB, 47, BindButtonDeviceGetReservedB, VK_S, nullptr) \
    PROPERTY(0x0, "ReservedC", 48, BindButtonDeviceSetReservedC, 49, BindButtonDeviceGetReservedC, VK_S, nullptr) \
    PROPERTY(0x0, "ReservedD", 50, BindButtonDeviceSetReservedD, 51, BindButtonDeviceGetReservedD, VK_S, nullptr) \
    METHOD_SUB(0x0, "Close", 52, BindDeviceClose, 0, 0) \
    METHOD_SUB(0x0, "Open", 53, BindButtonDeviceOpen, 1, 1, VK_R, "VisualKit.ButtonDeviceInfo") \
    CAST(54, "CButtonDevice", "ButtonDevice", BindCastButtonDevice) \
    CLASS("ButtonResponseData", 55, LifeAbstract, "BaseKit.ResponseData") \
    READ_ONLY(0x0, "Button", 56, BindButtonResponseDataGetButton, VK_O, "VisualKit.SlideButton") \
    READ_ONLY(0x0, "InputResponse", 57, BindButtonResponseDataGetInputResponse, VK_S, nullptr) \
    READ_ONLY(0x0, "InputKey", 58, BindButtonResponseDataGetInputKey, VK_L, nullptr) \
    READ_ONLY(0x0, "InputKeys", 59, BindButtonResponseDataGetInputKeys, VK_L, nullptr) \
    READ_ONLY(0x0, "StartTime", 60, BindButtonResponseDataGetStartTime, VK_L, nullptr) \
    READ_ONLY(0x0, "EndTime", 61, BindButtonResponseDataGetEndTime, VK_L, nullptr) \
    READ_ONLY(0x0, "CursorX", 62, BindButtonResponseDataGetCursorX, VK_L, nullptr) \
    READ_ONLY(0x0, "CursorY", 63, BindButtonResponseDataGetCursorY, VK_L, nullptr) \
    READ_ONLY(0x0, "IsPress", 64, BindButtonResponseDataGetIsPress, VK_B, nullptr) \
    READ_ONLY(0x0, "IsDown", 65, BindButtonResponseDataGetIsDown, VK_B, nullptr) \
    READ_ONLY(0x0, "IsClick", 66, BindButtonResponseDataGetIsClick, VK_B, nullptr) \
    READ_ONLY(0x0, "IsDblClick", 67, BindButtonResponseDataGetIsDblClick, VK_B, nullptr) \
    READ_ONLY(0x0, "IsLongpress", 68, BindButtonResponseDataGetIsLongpress, VK_B, nullptr) \
    READ_ONLY(0x0, "IsHover", 69, BindButtonResponseDataGetIsHover, VK_B, nullptr) \
    READ_ONLY(0x0, "IsFixation", 70, BindButtonResponseDataGetIsFixation, VK_B, nullptr) \
    READ_ONLY(0x0, "IsCheck", 71, BindButtonResponseDataGetIsCheck, VK_B, nullptr) \
    READ_ONLY(0x0, "IsSecondaryKey", 72, BindButtonResponseDataGetIsSecondaryKey, VK_B, nullptr) \
    READ_ONLY(0x0, "IsInactive", 73, BindButtonResponseDataGetIsInactive, VK_B, nullptr) \
    READ_ONLY(0x0, "IsDisabled", 74, BindButtonResponseDataGetIsDisabled, VK_B, nullptr) \
    CAST(75, "CButtonResponseData", "ButtonResponseData", BindCastButtonResponseData) \
    CLASS("Canvas", 76, LifeCanvas, "BaseKit.RteObject") \
    PROPERTY(0x0, "FontName", 77, BindCanvasSetFontName, 78, BindCanvasGetFontName, VK_S, nullptr) \
    PROPERTY(0x0, "BackStyle", 79, BindCanvasSetBackStyle, 80, BindCanvasGetBackStyle, VK_S, nullptr) \
    PROPERTY(0x0, "ROPMode", 81, BindCanvasSetROPMode, 82, BindCanvasGetROPMode, VK_L, nullptr) \
    PROPERTY(0x0, "FillColor", 83, BindCanvasSetFillColor, 84, BindCanvasGetFillColor, VK_L, nullptr) \
    PROPERTY(0x0, "FontSize", 85, BindCanvasSetFontSize, 86, BindCanvasGetFontSize, VK_S, nullptr) \
    PROPERTY(0x0, "FontBold", 87, BindCanvasSetFontBold, 88, BindCanvasGetFontBold, VK_B, nullptr) \
    PROPERTY(0x0, "FontStrikeout", 89, BindCanvasSetFontStrikeout, 90, BindCanvasGetFontStrikeout, VK_B, nullptr) \
    PROPERTY(0x0, "PenColor", 91, BindCanvasSetPenColor, 92, BindCanvasGetPenColor, VK_L, nullptr) \
    PROPERTY(0x0, "FontItalic", 93, BindCanvasSetFontItalic, 94, BindCanvasGetFontItalic, VK_B, nullptr) \
    PROPERTY(0x0, "FontUnderline", 95, BindCanvasSetFontUnderline, 96, BindCanvasGetFontUnderline, VK_B, nullptr) \
    PROPERTY(0x0, "PenWidth", 97, BindCanvasSetPenWidth, 98, BindCanvasGetPenWidth, VK_L, nullptr) \
    PROPERTY(0x0, "TextColor", 99, BindCanvasSetTextColor, 100, BindCanvasGetTextColor, VK_L, nullptr) \
    PROPERTY(0x0, "TextBackColor", 101, BindCanvasSetTextBackColor, 102, BindCanvasGetTextBackColor, VK_L, nullptr) \
    PROPERTY(0x0, "SourceColorKey", 103, BindCanvasSetSourceColorKey, 104, BindCanvasGetSourceColorKey, VK_L, nullptr) \
    READ_ONLY(0x0, "Width", 105, BindCanvasGetWidth, VK_L, nullptr) \
    READ_ONLY(0x0, "Height", 106, BindCanvasGetHeight, VK_L, nullptr) \
    PROPERTY(0x0, "ArrowHeadAngle", 107, BindCanvasSetArrowHeadAngle, 108, BindCanvasGetArrowHeadAngle, VK_L, nullptr) \
    PROPERTY(0x0, "ArrowHeadWidth", 109, BindCanvasSetArrowHeadWidth, 110, BindCanvasGetArrowHeadWidth, VK_L, nullptr) \
    METHOD_SUB(0x0, "Arc", 111, BindCanvasArc, 5, 5, VK_L, VK_L, VK_L, VK_L, VK_L) \
    METHOD_SUB(0x0, "Arrow", 112, BindCanvasArrowPoint, 2, 3, VK_R, "VisualKit.Point", VK_R, "VisualKit.Point", VK_B) \
    METHOD_SUB(0x4001, "Arrow", 113, BindCanvasArrowStim, 2, 3, VK_O, "VisualKit.SlideVisualStim", VK_O, "VisualKit.SlideVisualStim", VK_B) \
    METHOD_SUB(0x0, "Arrow", 114, BindCanvasArrowLong, 4, 5, VK_L, VK_L, VK_L, VK_L, VK_B) \
    METHOD_SUB(0x0, "ArrowTo", 115, BindCanvasArrowToPoint, 1, 2, VK_R, "VisualKit.Point", VK_B) \
    METHOD_SUB(0x4001, "ArrowTo", 116, BindCanvasArrowToStim, 1, 2, VK_O, "VisualKit.SlideVisualStim", VK_B) \
    METHOD_SUB(0x0, "ArrowTo", 117, BindCanvasArrowToLong, 2, 3, VK_L, VK_L, VK_B) \
    METHOD_SUB(0x0, "CalculateTextSize", 118, BindCanvasCalculateTextSize, 3, 3, VK_S, VK_LREF, VK_LREF) \
    METHOD_SUB(0x0, "Chord", 119, BindCanvasChord, 5, 5, VK_L, VK_L, VK_L, VK_L, VK_L) \
    METHOD_SUB(0x0, "Circle", 120, BindCanvasCircle, 3, 3, VK_L, VK_L, VK_L) \
    METHOD_SUB(0x0, "Clear", 121, BindCanvasClear, 0, 0) \
    METHOD_SUB(0x0, "Copy", 122, BindCanvasCopy, 1, 4, VK_O, "VisualKit.Canvas", VK_R, "VisualKit.Rect", VK_R, "VisualKit.Rect", VK_L) \
    METHOD_SUB(0x0, "Line", 123, BindCanvasLinePoint, 2, 3, VK_R, "VisualKit.Point", VK_R, "VisualKit.Point", VK_B) \
    METHOD_SUB(0x4001, "Line", 124, BindCanvasLineStim, 2, 3, VK_O, "VisualKit.SlideVisualStim", VK_O, "VisualKit.SlideVisualStim", VK_B) \
    METHOD_SUB(0x0, "Line", 125, BindCanvasLineLong, 4, 5, VK_L, VK_L, VK_L, VK_L, VK_B) \
    METHOD_SUB(0x0, "LineTo", 126, BindCanvasLineToPoint, 1, 2, VK_R, "VisualKit.Point", VK_B) \
    METHOD_SUB(0x4001, "LineTo", 127, BindCanvasLineToStim, 1, 2, VK_O, "VisualKit.SlideVisualStim", VK_B) \
    METHOD_SUB(0x0, "LineTo", 128, BindCanvasLineToLong, 2, 3, VK_L, VK_L, VK_B) \
    METHOD_SUB(0x0, "LoadImage", 129, BindCanvasLoadImage, 1, 1, VK_S) \
    METHOD_SUB(0x0, "LoadImage", 130, BindCanvasLoadImageSize, 3, 3, VK_S, VK_LREF, VK_LREF) \
    METHOD_SUB(0x0, "MoveTo", 131, BindCanvasMoveToPoint, 1, 1, VK_R, "VisualKit.Point") \
    METHOD_SUB(0x4001, "MoveTo", 132, BindCanvasMoveToStim, 1, 1, VK_O, "VisualKit.SlideVisualStim") \
    METHOD_SUB(0x0, "MoveTo", 133, BindCanvasMoveToLong, 2, 2, VK_L, VK_L) \
    METHOD_SUB(0x0, "Oval", 134, BindCanvasOval, 4, 4, VK_L, VK_L, VK_L, VK_L) \
    METHOD_SUB(0x0, "Pie", 135, BindCanvasPie, 5, 5, VK_L, VK_L, VK_L, VK_L, VK_L) \
    METHOD_SUB(0x0, "Polygon", 136, BindCanvasPolygon, 2, 2, VK_RARR, "VisualKit.Point", VK_L) \
    METHOD_SUB(0x0, "Rectangle", 137, BindCanvasRectangle, 4, 4, VK_L, VK_L, VK_L, VK_L) \
    METHOD_SUB(0x0, "RoundedRectangle", 138, BindCanvasRoundedRectangle, 6, 6, VK_L, VK_L, VK_L, VK_L, VK_L, VK_L) \
    METHOD_SUB(0x0, "SaveImage", 139, BindCanvasSaveImage, 1, 2, VK_S, VK_R, "VisualKit.Rect") \
    METHOD_SUB(0x0, "SetPixel", 140, BindCanvasSetPixel, 3, 3, VK_L, VK_L, VK_L) \
    METHOD_SUB(0x0, "Text", 141, BindCanvasText, 3, 3, VK_L, VK_L, VK_S) \
    METHOD_FUNCTION(0x0, "GetPixel", 142, BindCanvasGetPixel, VK_L, nullptr, 2, 2, VK_L, VK_L) \
    CAST(143, "CCanvas", "Canvas", BindCastCanvas) \
    CLASS("DisplayDevice", 144, LifeDisplayDevice, "BaseKit.Device") \
    READ_ONLY(0x0, "CalculatedRefreshDuration", 145, BindDisplayDeviceGetCalculatedRefreshDuration, VK_D, nullptr) \
    READ_ONLY(0x0, "XRes", 146, BindDisplayDeviceGetXRes, VK_L, nullptr) \
    READ_ONLY(0x0, "YRes", 147, BindDisplayDeviceGetYRes, VK_L, nullptr) \
    READ_ONLY(0x0, "ColorDepth", 148, BindDisplayDeviceGetColorDepth, VK_L, nullptr) \
    READ_ONLY(0x0, "UseDesktopSettings", 149, BindDisplayDeviceGetUseDesktopSettings, VK_B, nullptr) \
    READ_ONLY(0x0, "DisplayIndex", 150, BindDisplayDeviceGetDisplayIndex, VK_L, nullptr) \
    READ_ONLY(0x0, "RequestedRefreshRate", 151, BindDisplayDeviceGetRequestedRefreshRate, VK_L, nullptr) \
    READ_ONLY(0x0, "CalculatedRefreshRate", 152, BindDisplayDeviceGetCalculatedRefreshRate, VK_D, nullptr) \
    READ_ONLY(0x0, "VerticalBlankDetectedCount", 153, BindDisplayDeviceGetVerticalBlankDetectedCount, VK_L, nullptr) \
    READ_ONLY(0x0, "VerticalBlankSimulatedCount", 154, BindDisplayDeviceGetVerticalBlankSimulatedCount, VK_L, nullptr) \
    READ_ONLY(0x0, "RefreshDurationStats", 155, BindDisplayDeviceGetRefreshDurationStats, VK_O, "BaseKit.Summation") \
    READ_ONLY(0x0, "VerticalBlankDurationStats", 156, BindDisplayDeviceGetVerticalBlankDurationStats, VK_O, "BaseKit.Summation") \
    PROPERTY(0x0, "VerticalBlankSimulationEnabled", 157, BindDisplayDeviceSetVerticalBlankSimulationEnabled, 158, BindDisplayDeviceGetVerticalBlankSimulationEnabled, VK_B, nullptr) \
    READ_ONLY(0x0, "EchoClients", 159, BindDisplayDeviceGetEchoClients, VK_O, "VisualKit.DisplayDeviceEchoClientManager") \
    READ_ONLY(0x0, "Left", 160, BindDisplayDeviceGetLeft, VK_L, nullptr) \
    READ_ONLY(0x0, "Top", 161, BindDisplayDeviceGetTop, VK_L, nullptr) \
    READ_ONLY(0x0, "Right", 162, BindDisplayDeviceGetRight, VK_L, nullptr) \
    READ_ONLY(0x0, "Bottom", 163, BindDisplayDeviceGetBottom, VK_L, nullptr) \
    PROPERTY(0x0, "SegmentCopyHeight", 164, BindDisplayDeviceSetSegmentCopyHeight, 165, BindDisplayDeviceGetSegmentCopyHeight, VK_L, nullptr) \
    PROPERTY(0x0, "SegmentCopyVerticalOffset", 166, BindDisplayDeviceSetSegmentCopyVerticalOffset, 167, BindDisplayDeviceGetSegmentCopyVerticalOffset, VK_L, nullptr) \
    PROPERTY(0x0, "UseForDialogs", 168, BindDisplayDeviceSetUseForDialogs, 169, BindDisplayDeviceGetUseForDialogs, VK_B, nullptr) \
    READ_ONLY(0x0, "VideoMemoryTotal", 170, BindDisplayDeviceGetVideoMemoryTotal, VK_L, nullptr) \
    READ_ONLY(0x0, "VideoMemoryFree", 171, BindDisplayDeviceGetVideoMemoryFree, VK_L, nullptr) \
    PROPERTY(0x0, "SegmentCopyAlignmentOffset", 172, BindDisplayDeviceSetSegmentCopyAlignmentOffset, 173, BindDisplayDeviceGetSegmentCopyAlignmentOffset, VK_L, nullptr) \
    PROPERTY(0x0, "FlippingEnabled", 174, BindDisplayDeviceSetFlippingEnabled, 175, BindDisplayDeviceGetFlippingEnabled, VK_B, nullptr) \
    READ_ONLY(0x0, "Handle", 176, BindDisplayDeviceGetHandle, VK_L, nullptr) \
    PROPERTY(0x0, "RefreshAlignment", 177, BindDisplayDeviceSetRefreshAlignment, 178, BindDisplayDeviceGetRefreshAlignment, VK_S, nullptr) \
    READ_ONLY(0x0, "API", 179, BindDisplayDeviceGetAPI, VK_S, nullptr) \
    READ_ONLY(0x0, "Buttons", 180, BindDisplayDeviceGetButtons, VK_O, "VisualKit.SlideButtonCollection") \
    METHOD_SUB(0x0, "CalcActualRefreshRate", 181, BindDisplayDeviceCalcActualRefreshRate, 7, 7, VK_L, VK_L, VK_O, "BaseKit.Summation", VK_O, "BaseKit.Summation", VK_LREF, VK_LREF, VK_LREF) \
    METHOD_SUB(0x0, "CalculateRefreshRate", 182, BindDisplayDeviceCalculateRefreshRate, 1, 1, VK_L) \
    METHOD_SUB(0x0, "Close", 183, BindDeviceClose, 0, 0) \
    METHOD_SUB(0x0, "GetDisplayFrameHostManagerClippingRect", 184, BindDisplayDeviceGetDisplayFrameHostManagerClippingRect, 1, 1, VK_RREF, "VisualKit.Rect") \
    METHOD_SUB(0x0, "GetMonitorRect", 185, BindDisplayDeviceGetMonitorRect, 1, 1, VK_RREF, "VisualKit.Rect") \
    METHOD_SUB(0x0, "GetRect", 186, BindDisplayDeviceGetRect, 1, 1, VK_RREF, "VisualKit.Rect") \
    METHOD_SUB(0x0, "MsgBox", 187, BindDisplayDeviceMsgBoxSub, 1, 3, VK_V, VK_I, VK_V) \
    METHOD_SUB(0x0, "Open", 188, BindDisplayDeviceOpen, 1, 1, VK_RREF, "VisualKit.DisplayDeviceInfo") \
    METHOD_SUB(0x0, "SetDisplayFrameHostManagerClippingRect", 189, BindDisplayDeviceSetDisplayFrameHostManagerClippingRect, 1, 1, VK_RREF, "VisualKit.Rect") \
    METHOD_SUB(0x0, "WaitForVerticalBlank", 190, BindDisplayDeviceWaitForVerticalBlank, 0, 0) \
    METHOD_FUNCTION(0x0, "AnswerBox", 191, BindDisplayDeviceAnswerBox, VK_I, nullptr, 1, 5, VK_V, VK_V, VK_V, VK_V, VK_V) \
    METHOD_FUNCTION(0x0, "AskBox", 192, BindDisplayDeviceAskBox, VK_S, nullptr, 1, 3, VK_V, VK_V, VK_V) \
    METHOD_FUNCTION(0x0, "Canvas", 193, BindDisplayDeviceCanvas, VK_O, "VisualKit.Canvas", 0, 0) \
    METHOD_FUNCTION(0x0, "CreateCanvas", 194, BindDisplayDeviceCreateCanvas, VK_O, "VisualKit.Canvas", 0, 3, VK_L, VK_L, VK_L) \
    METHOD_FUNCTION(0x0, "GetReservedValue", 195, BindDisplayDeviceGetReservedValue, VK_L, nullptr, 1, 1, VK_L) \
    METHOD_FUNCTION(0x0, "GetScanLine", 196, BindDisplayDeviceGetScanLine, VK_L, nullptr, 0, 0) \
    METHOD_FUNCTION(0x0, "InputBox", 197, BindDisplayDeviceInputBox, VK_S, nullptr, 1, 3, VK_V, VK_V, VK_V) \
    METHOD_FUNCTION(0x0, "MsgBox", 198, BindDisplayDeviceMsgBox, VK_I, nullptr, 1, 3, VK_V, VK_I, VK_V) \
    METHOD_FUNCTION(0x0, "Palette", 199, BindDisplayDevicePalette, VK_O, "VisualKit.Palette", 0, 0) \
    CAST(200, "CDisplayDevice", "DisplayDevice", BindCastDisplayDevice) \
    CLASS("DisplayDeviceEchoClient", 201, LifeAbstract, "BaseKit.EchoClient") \
    PROPERTY(0x0, "WordWrap", 202, BindEchoClientSetWordWrap, 203, BindEchoClientGetWordWrap, VK_B, nullptr) \
    PROPERTY(0x0, "ShowPositionMarker", 204, BindEchoClientSetShowPositionMarker, 205, BindEchoClientGetShowPositionMarker, VK_B, nullptr) \
    PROPERTY(0x0, "ClearAfter", 206, BindEchoClientSetClearAfter, 207, BindEchoClientGetClearAfter, VK_B, nullptr) \
    PROPERTY(0x0, "FontName", 208, BindEchoClientSetFontName, 209, BindEchoClientGetFontName, VK_S, nullptr) \
    PROPERTY(0x0, "FontSize", 210, BindEchoClientSetFontSize, 211, BindEchoClientGetFontSize, VK_S, nullptr) \
    PROPERTY(0x0, "FontBold", 212, BindEchoClientSetFontBold, 213, BindEchoClientGetFontBold, VK_B, nullptr) \
    PROPERTY(0x0, "FontItalic", 214, BindEchoClientSetFontItalic, 215, BindEchoClientGetFontItalic, VK_B, nullptr) \
    PROPERTY(0x0, "FontUnderline", 216, BindEchoClientSetFontUnderline, 217, BindEchoClientGetFontUnderline, VK_B, nullptr) \
    PROPERTY(0x0, "FontStrikeout", 218, BindEchoClientSetFontStrikeout, 219, BindEchoClientGetFontStrikeout, VK_B, nullptr) \
    PROPERTY(0x0, "ForeColor", 220, BindEchoClientSetForeColor, 221, BindEchoClientGetForeColor, VK_L, nullptr) \
    PROPERTY(0x0, "BackColor", 222, BindEchoClientSetBackColor, 223, BindEchoClientGetBackColor, VK_L, nullptr) \
    PROPERTY(0x0, "BackStyle", 224, BindEchoClientSetBackStyle, 225, BindEchoClientGetBackStyle, VK_S, nullptr) \
    PROPERTY(0x0, "BorderColor", 226, BindEchoClientSetBorderColor, 227, BindEchoClientGetBorderColor, VK_L, nullptr) \
    PROPERTY(0x0, "BorderWidth", 228, BindEchoClientSetBorderWidth, 229, BindEchoClientGetBorderWidth, VK_L, nullptr) \
    METHOD_SUB(0x0, "Draw", 230, BindEchoClientDraw, 0, 0) \
    CAST(231, "CDisplayDeviceEchoClient", "DisplayDeviceEchoClient", BindCastDisplayDeviceEchoClient) \
    CLASS("DisplayDeviceEchoClientManager", 232, LifeDisplayDeviceEchoClientManager, "BaseKit.EchoClientManager") \
    METHOD_FUNCTION(0x0, "CreateEchoClient", 233, BindEchoClientManagerCreateEchoClient, VK_O, "VisualKit.DisplayDeviceEchoClient", 4, 4, VK_S, VK_S, VK_S, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 234, BindCollectionItemByName, VK_O, "VisualKit.DisplayDeviceEchoClient", 1, 1, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 235, BindCollectionItemByIndex, VK_O, "VisualKit.DisplayDeviceEchoClient", 1, 1, VK_L) \
    CAST(236, "CDisplayDeviceEchoClientManager", "DisplayDeviceEchoClientManager", BindCastDisplayDeviceEchoClientManager) \
    CLASS("DisplayFrame", 237, LifeDisplayFrame, "BaseKit.RteObject") \
    READ_ONLY(0x0, "Status", 238, BindDisplayFrameGetStatus, VK_L, nullptr) \
    READ_ONLY(0x0, "FrameNumber", 239, BindDisplayFrameGetFrameNumber, VK_L, nullptr) \
    READ_ONLY(0x0, "TimeRendered", 240, BindDisplayFrameGetTimeRendered, VK_L, nullptr) \
    READ_ONLY(0x0, "TimeScheduled", 241, BindDisplayFrameGetTimeScheduled, VK_L, nullptr) \
    READ_ONLY(0x0, "TimeDisplayed", 242, BindDisplayFrameGetTimeDisplayed, VK_L, nullptr) \
    READ_ONLY(0x0, "TimeDropped", 243, BindDisplayFrameGetTimeDropped, VK_L, nullptr) \
    READ_ONLY(0x0, "TimeStopped", 244, BindDisplayFrameGetTimeStopped, VK_L, nullptr) \
    READ_ONLY(0x0, "TimeRenderedMicro", 245, BindDisplayFrameGetTimeRenderedMicro, VK_L, nullptr) \
    READ_ONLY(0x0, "TimeScheduledMicro", 246, BindDisplayFrameGetTimeScheduledMicro, VK_L, nullptr) \
    READ_ONLY(0x0, "TimeDisplayedMicro", 247, BindDisplayFrameGetTimeDisplayedMicro, VK_L, nullptr) \
    READ_ONLY(0x0, "TimeDroppedMicro", 248, BindDisplayFrameGetTimeDroppedMicro, VK_L, nullptr) \
    READ_ONLY(0x0, "TimeStoppedMicro", 249, BindDisplayFrameGetTimeStoppedMicro, VK_L, nullptr) \
    READ_ONLY(0x0, "CpuLoadRendered", 250, BindDisplayFrameGetCpuLoadRendered, VK_L, nullptr) \
    READ_ONLY(0x0, "CpuLoadScheduled", 251, BindDisplayFrameGetCpuLoadScheduled, VK_L, nullptr) \
    READ_ONLY(0x0, "CpuLoadDisplayed", 252, BindDisplayFrameGetCpuLoadDisplayed, VK_L, nullptr) \
    READ_ONLY(0x0, "CpuLoadDropped", 253, BindDisplayFrameGetCpuLoadDropped, VK_L, nullptr) \
    READ_ONLY(0x0, "CpuLoadStopped", 254, BindDisplayFrameGetCpuLoadStopped, VK_L, nullptr) \
    READ_ONLY(0x0, "ReasonDropped", 255, BindDisplayFrameGetReasonDropped, VK_L, nullptr) \
    READ_ONLY(0x0, "Width", 256, BindDisplayFrameGetWidth, VK_L, nullptr) \
    READ_ONLY(0x0, "Height", 257, BindDisplayFrameGetHeight, VK_L, nullptr) \
    METHOD_SUB(0x0, "Copy", 258, BindDisplayFrameCopy, 1, 4, VK_O, "VisualKit.Canvas", VK_R, "VisualKit.Rect", VK_R, "VisualKit.Rect", VK_L) \
    METHOD_SUB(0x0, "Draw", 259, BindDisplayFrameDraw, 1, 1, VK_O, "VisualKit.Canvas") \
    CAST(260, "CDisplayFrame", "DisplayFrame", BindCastDisplayFrame) \
    CLASS("DisplayFrameManager", 261, LifeDisplayFrameManager, "BaseKit.RteCollection") \
    METHOD_FUNCTION(0x4000, "Item", 262, BindCollectionItemByName, VK_O, "VisualKit.DisplayFrame", 1, 1, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 263, BindCollectionItemByIndex, VK_O, "VisualKit.DisplayFrame", 1, 1, VK_L) \
    CAST(264, "CDisplayFrameManager", "DisplayFrameManager", BindCastDisplayFrameManager) \
    CLASS("FeedbackDisplay", 265, LifeFeedbackDisplay, "VisualKit.Slide") \
    PROPERTY(0x0, "CollectNoRespACCStats", 266, BindFeedbackDisplaySetCollectNoRespACCStats, 267, BindFeedbackDisplayGetCollectNoRespACCStats, VK_B, nullptr) \
    PROPERTY(0x0, "ACCDivisor", 268, BindFeedbackDisplaySetACCDivisor, 269, BindFeedbackDisplayGetACCDivisor, VK_D, nullptr) \
    PROPERTY(0x0, "RTDivisor", 270, BindFeedbackDisplaySetRTDivisor, 271, BindFeedbackDisplayGetRTDivisor, VK_D, nullptr) \
    PROPERTY(0x0, "CorrectRTDivisor", 272, BindFeedbackDisplaySetCorrectRTDivisor, 273, BindFeedbackDisplayGetCorrectRTDivisor, VK_D, nullptr) \
    PROPERTY(0x0, "IncorrectRTDivisor", 274, BindFeedbackDisplaySetIncorrectRTDivisor, 275, BindFeedbackDisplayGetIncorrectRTDivisor, VK_D, nullptr) \
    PROPERTY(0x0, "ACCFormat", 276, BindFeedbackDisplaySetACCFormat, 277, BindFeedbackDisplayGetACCFormat, VK_S, nullptr) \
    PROPERTY(0x0, "RTFormat", 278, BindFeedbackDisplaySetRTFormat, 279, BindFeedbackDisplayGetRTFormat, VK_S, nullptr) \
    PROPERTY(0x0, "CorrectRTFormat", 280, BindFeedbackDisplaySetCorrectRTFormat, 281, BindFeedbackDisplayGetCorrectRTFormat, VK_S, nullptr) \
    PROPERTY(0x0, "IncorrectRTFormat", 282, BindFeedbackDisplaySetIncorrectRTFormat, 283, BindFeedbackDisplayGetIncorrectRTFormat, VK_S, nullptr) \
    READ_ONLY(0x0, "ACCStats", 284, BindFeedbackDisplayGetACCStats, VK_O, "VisualKit.Summation") \
    READ_ONLY(0x0, "RTStats", 285, BindFeedbackDisplayGetRTStats, VK_O, "VisualKit.Summation") \
    READ_ONLY(0x0, "CorrectRTStats", 286, BindFeedbackDisplayGetCorrectRTStats, VK_O, "VisualKit.Summation") \
    READ_ONLY(0x0, "IncorrectRTStats", 287, BindFeedbackDisplayGetIncorrectRTStats, VK_O, "VisualKit.Summation") \
    METHOD_SUB(0x0, "Reset", 288, BindFeedbackDisplayReset, 0, 0) \
    CAST(289, "CFeedbackDisplay", "FeedbackDisplay", BindCastFeedbackDisplay) \
    CLASS("ImageDisplay", 290, LifeImageDisplay, "VisualKit.StimDisplay") \
    PROPERTY(0x0, "Filename", 291, BindImageDisplaySetFilename, 292, BindImageDisplayGetFilename, VK_S, nullptr) \
    PROPERTY(0x0, "Stretch", 293, BindImageDisplaySetStretch, 294, BindImageDisplayGetStretch, VK_B, nullptr) \
    PROPERTY(0x0, "MirrorLeftRight", 295, BindImageDisplaySetMirrorLeftRight, 296, BindImageDisplayGetMirrorLeftRight, VK_B, nullptr) \
    PROPERTY(0x0, "MirrorUpDown", 297, BindImageDisplaySetMirrorUpDown, 298, BindImageDisplayGetMirrorUpDown, VK_B, nullptr) \
    PROPERTY(0x0, "UseSourceColorKey", 299, BindImageDisplaySetUseSourceColorKey, 300, BindImageDisplayGetUseSourceColorKey, VK_B, nullptr) \
    PROPERTY(0x0, "SourceColorKey", 301, BindImageDisplaySetSourceColorKey, 302, BindImageDisplayGetSourceColorKey, VK_L, nullptr) \
    READ_ONLY(0x0, "NativeHeight", 303, BindImageDisplayGetNativeHeight, VK_L, nullptr) \
    READ_ONLY(0x0, "NativeWidth", 304, BindImageDisplayGetNativeWidth, VK_L, nullptr) \
    PROPERTY(0x0, "StretchMode", 305, BindImageDisplaySetStretchMode, 306, BindImageDisplayGetStretchMode, VK_S, nullptr) \
    METHOD_SUB(0x0, "Load", 307, BindImageDisplayLoad, 0, 0) \
    CAST(308, "CImageDisplay", "ImageDisplay", BindCastImageDisplay) \
    CLASS("MovieDisplay", 309, LifeMovieDisplay, "VisualKit.StimDisplay") \
    PROPERTY(0x0, "Filename", 310, BindMovieDisplaySetFilename, 311, BindMovieDisplayGetFilename, VK_S, nullptr) \
    PROPERTY(0x0, "Stretch", 312, BindMovieDisplaySetStretch, 313, BindMovieDisplayGetStretch, VK_B, nullptr) \
    PROPERTY(0x0, "StopAfter", 314, BindMovieDisplaySetStopAfter, 315, BindMovieDisplayGetStopAfter, VK_B, nullptr) \
    PROPERTY(0x0, "StartPosition", 316, BindMovieDisplaySetStartPosition, 317, BindMovieDisplayGetStartPosition, VK_S, nullptr) \
    PROPERTY(0x0, "StopPosition", 318, BindMovieDisplaySetStopPosition, 319, BindMovieDisplayGetStopPosition, VK_S, nullptr) \
    READ_ONLY(0x0, "CurrentPosition", 320, BindMovieDisplayGetCurrentPosition, VK_O, "VisualKit.MovieFrameTime") \
    PROPERTY(0x0, "EndMovieAction", 321, BindMovieDisplaySetEndMovieAction, 322, BindMovieDisplayGetEndMovieAction, VK_L, nullptr) \
    READ_ONLY(0x0, "FramesDisplayed", 323, BindMovieDisplayGetFramesDisplayed, VK_L, nullptr) \
    READ_ONLY(0x0, "FramesDropped", 324, BindMovieDisplayGetFramesDropped, VK_L, nullptr) \
    READ_ONLY(0x0, "FrameRate", 325, BindMovieDisplayGetFrameRate, VK_D, nullptr) \
    READ_ONLY(0x0, "FirstFrameTime", 326, BindMovieDisplayGetFirstFrameTime, VK_L, nullptr) \
    READ_ONLY(0x0, "NativeHeight", 327, BindMovieDisplayGetNativeHeight, VK_L, nullptr) \
    READ_ONLY(0x0, "NativeWidth", 328, BindMovieDisplayGetNativeWidth, VK_L, nullptr) \
    READ_ONLY(0x0, "Frames", 329, BindMovieDisplayGetFrames, VK_O, "VisualKit.MovieDisplayFrameManager") \
    PROPERTY(0x0, "StretchMode", 330, BindMovieDisplaySetStretchMode, 331, BindMovieDisplayGetStretchMode, VK_S, nullptr) \
    PROPERTY(0x0, "StopAfterMode", 332, BindMovieDisplaySetStopAfterMode, 333, BindMovieDisplayGetStopAfterMode, VK_S, nullptr) \
    READ_ONLY(0x0, "Status", 334, BindMovieDisplayGetStatus, VK_L, nullptr) \
    METHOD_SUB(0x0, "Load", 335, BindMovieDisplayLoad, 0, 0) \
    METHOD_SUB(0x0, "Play", 336, BindMovieDisplayPlay, 0, 0) \
    METHOD_SUB(0x0, "Stop", 337, BindMovieDisplayStop, 0, 0) \
    CAST(338, "CMovieDisplay", "MovieDisplay", BindCastMovieDisplay) \
    CLASS("MovieDisplayFrame", 339, LifeMovieDisplayFrame, "VisualKit.DisplayFrame") \
    READ_ONLY(0x0, "Position", 340, BindMovieDisplayFrameGetPosition, VK_O, "VisualKit.MovieFrameTime") \
    READ_ONLY(0x0, "SoundPosition", 341, BindMovieDisplayFrameGetSoundPosition, VK_O, "VisualKit.MovieFrameTime") \
    READ_ONLY(0x0, "BufferState", 342, BindMovieDisplayFrameGetBufferState, VK_L, nullptr) \
    READ_ONLY(0x0, "BufferCount", 343, BindMovieDisplayFrameGetBufferCount, VK_L, nullptr) \
    READ_ONLY(0x0, "FreeBufferCount", 344, BindMovieDisplayFrameGetFreeBufferCount, VK_L, nullptr) \
    READ_ONLY(0x0, "RenderedCount", 345, BindMovieDisplayFrameGetRenderedCount, VK_L, nullptr) \
    CAST(346, "CMovieDisplayFrame", "MovieDisplayFrame", BindCastMovieDisplayFrame) \
    CLASS("MovieDisplayFrameManager", 347, LifeMovieDisplayFrameManager, "BaseKit.RteCollection") \
    METHOD_FUNCTION(0x4000, "Item", 348, BindCollectionItemByName, VK_O, "VisualKit.MovieDisplayFrame", 1, 1, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 349, BindCollectionItemByIndex, VK_O, "VisualKit.MovieDisplayFrame", 1, 1, VK_L) \
    CAST(350, "CMovieDisplayFrameManager", "MovieDisplayFrameManager", BindCastMovieDisplayFrameManager) \
    CLASS("MovieFrameTime", 351, LifeMovieFrameTime, "BaseKit.RteObject") \
    PROPERTY(0x4000, "FrameTime", 352, BindMovieFrameTimeSetFrameTime, 353, BindMovieFrameTimeGetFrameTime, VK_S, nullptr) \
    PROPERTY(0x0, "Seconds", 354, BindMovieFrameTimeSetSeconds, 355, BindMovieFrameTimeGetSeconds, VK_D, nullptr) \
    PROPERTY(0x0, "MilliSeconds", 356, BindMovieFrameTimeSetMilliSeconds, 357, BindMovieFrameTimeGetMilliSeconds, VK_L, nullptr) \
    PROPERTY(0x0, "MicroSeconds", 358, BindMovieFrameTimeSetMicroSeconds, 359, BindMovieFrameTimeGetMicroSeconds, VK_L, nullptr) \
    CAST(360, "CMovieFrameTime", "MovieFrameTime", BindCastMovieFrameTime) \
    CLASS("Palette", 361, LifePalette, "BaseKit.RteObject") \
    METHOD_SUB(0x0, "GetEntries", 362, BindPaletteGetEntries, 3, 4, VK_L, VK_L, VK_RARR, "VisualKit.PaletteEntry", VK_L) \
    METHOD_SUB(0x0, "SetEntries", 363, BindPaletteSetEntries, 3, 4, VK_L, VK_L, VK_RARR, "VisualKit.PaletteEntry", VK_L) \
    CAST(364, "CPalette", "Palette", BindCastPalette) \
    CLASS("Slide", 365, LifeSlide, "BaseKit.RteRunnableInputObject") \
    READ_ONLY(0x0, "States", 366, BindSlideGetStates, VK_O, "VisualKit.SlideStateCollection") \
    PROPERTY(0x0, "ActiveState", 367, BindSlideSetActiveState, 368, BindSlideGetActiveState, VK_S, nullptr) \
    PROPERTY(0x0, "DisplayName", 369, BindVisualSetDisplayName, 370, BindSlideGetDisplayName, VK_S, nullptr) \
    READ_ONLY(0x0, "SegmentCopyAlignmentTime", 371, BindStimDisplayGetSegmentCopyAlignmentTime, VK_L, nullptr) \
    PROPERTY(0x0, "SegmentCopyAlignmentTimeMicro", 372, BindSlideSetSegmentCopyAlignmentTimeMicro, 373, BindStimDisplayGetSegmentCopyAlignmentTimeMicro, VK_L, nullptr) \
    READ_ONLY(0x4000, "ActiveObjects", 374, BindSlideGetActiveObjects, VK_O, "VisualKit.SlideStimCollection") \
    READ_ONLY(0x4000, "ActiveSlideState", 375, BindSlideGetActiveSlideState, VK_O, "VisualKit.SlideState") \
    PROPERTY(0x0, "RTAdjustmentModality", 376, BindSlideSetRTAdjustmentModality, 377, BindSlideGetRTAdjustmentModality, VK_S, nullptr) \
    PROPERTY(0x0, "InputSourceRESP", 378, BindSlideSetInputSourceRESP, 379, BindSlideGetInputSourceRESP, VK_S, nullptr) \
    PROPERTY(0x0, "InputSourceACC", 380, BindSlideSetInputSourceACC, 381, BindSlideGetInputSourceACC, VK_S, nullptr) \
    PROPERTY(0x0, "InputSourceRT", 382, BindSlideSetInputSourceRT, 383, BindSlideGetInputSourceRT, VK_S, nullptr) \
    METHOD_SUB(0x0, "ActiveStateEnableAutoUpdateThemes", 384, BindSlideActiveStateEnableAutoUpdateThemes, 1, 1, VK_B) \
    METHOD_SUB(0x0, "Clear", 385, BindVisualClear, 0, 0) \
    METHOD_SUB(0x0, "Draw", 386, BindStimDisplayDraw, 0, 0) \
    METHOD_SUB(0x0, "Draw", 387, BindStimDisplayDrawCanvas, 1, 1, VK_O, "VisualKit.Canvas") \
    METHOD_SUB(0x0, "Play", 388, BindSlidePlay, 0, 0) \
    METHOD_SUB(0x0, "Stop", 389, BindSlideStop, 0, 0) \
    CAST(390, "CSlide", "Slide", BindCastSlide) \
    CLASS("SlideButton", 391, LifeSlideButton, "VisualKit.SlideVisualStim") \
    PROPERTY(0x0, "DefaultResponseType", 392, BindSlideButtonSetDefaultResponseType, 393, BindSlideButtonGetDefaultResponseType, VK_L, nullptr) \
    PROPERTY(0x0, "Enabled", 394, BindSlideButtonSetEnabled, 395, BindSlideButtonGetEnabled, VK_B, nullptr) \
    PROPERTY(0x0, "Checked", 396, BindSlideButtonSetChecked, 397, BindSlideButtonGetChecked, VK_B, nullptr) \
    PROPERTY(0x0, "InitialCheck", 398, BindSlideButtonSetInitialCheck, 399, BindSlideButtonGetInitialCheck, VK_B, nullptr) \
    PROPERTY(0x0, "AutoCheck", 400, BindSlideButtonSetAutoCheck, 401, BindSlideButtonGetAutoCheck, VK_B, nullptr) \
    PROPERTY(0x0, "CheckGroup", 402, BindSlideButtonSetCheckGroup, 403, BindSlideButtonGetCheckGroup, VK_S, nullptr) \
    READ_ONLY(0x0, "Style", 404, BindSlideButtonGetStyle, VK_O, "VisualKit.SlideButtonTheme") \
    PROPERTY(0x0, "WordWrap", 405, BindSlideButtonSetWordWrap, 406, BindSlideButtonGetWordWrap, VK_B, nullptr) \
    PROPERTY(0x0, "Response", 407, BindSlideButtonSetResponse, 408, BindSlideButtonGetResponse, VK_S, nullptr) \
    PROPERTY(0x0, "TabStop", 409, BindSlideButtonSetTabStop, 410, BindSlideButtonGetTabStop, VK_B, nullptr) \
    READ_ONLY(0x0, "Theme", 411, BindSlideButtonGetTheme, VK_O, "VisualKit.SlideButtonTheme") \
    METHOD_SUB(0x0, "Load", 412, BindSlideButtonLoad, 0, 0) \
    METHOD_SUB(0x0, "SetDown", 413, BindSlideButtonSetDown, 1, 1, VK_B) \
    METHOD_SUB(0x0, "SetFixated", 414, BindSlideButtonSetFixated, 1, 1, VK_B) \
    METHOD_SUB(0x0, "SetHover", 415, BindSlideButtonSetHover, 1, 1, VK_B) \
    CAST(416, "CSlideButton", "SlideButton", BindCastSlideButton) \
    CLASS("SlideButtonCollection", 417, LifeAbstract, "BaseKit.RteCollection") \
    METHOD_SUB(0x0, "BringToFront", 418, BindSlideButtonCollectionBringToFront418, 1, 1, VK_O, "VisualKit.SlideButton") \
    METHOD_SUB(0x4001, "BringToFront", 419, BindSlideButtonCollectionBringToFront419, 1, 1, VK_O, "BaseKit.RteObject") \
    METHOD_SUB(0x4001, "BringToFront", 420, BindSlideButtonCollectionBringToFront420, 1, 1, VK_S) \
    METHOD_SUB(0x0, "SendToBack", 421, BindSlideButtonCollectionSendToBack421, 1, 1, VK_O, "VisualKit.SlideButton") \
    METHOD_SUB(0x4001, "SendToBack", 422, BindSlideButtonCollectionSendToBack422, 1, 1, VK_O, "BaseKit.RteObject") \
    METHOD_SUB(0x4001, "SendToBack", 423, BindSlideButtonCollectionSendToBack423, 1, 1, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 424, BindCollectionItemByName, VK_O, "VisualKit.SlideButton", 1, 1, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 425, BindCollectionItemByIndex, VK_O, "VisualKit.SlideButton", 1, 1, VK_L) \
    CAST(426, "CSlideButtonCollection", "SlideButtonCollection", BindCastSlideButtonCollection) \
    CLASS("SlideButtonFeedback", 427, LifeSlideButtonFeedback, "BaseKit.RteObject") \
    PROPERTY(0x0, "ResponseBase", 428, BindSlideButtonFeedbackSetResponseBase, 429, BindSlideButtonFeedbackGetResponseBase, VK_L, nullptr) \
    PROPERTY(0x0, "ResponseMask", 430, BindSlideButtonFeedbackSetResponseMask, 431, BindSlideButtonFeedbackGetResponseMask, VK_L, nullptr) \
    PROPERTY(0x0, "SoundFilename", 432, BindSlideButtonFeedbackSetSoundFilename, 433, BindSlideButtonFeedbackGetSoundFilename, VK_S, nullptr) \
    CAST(434, "CSlideButtonFeedback", "SlideButtonFeedback", BindCastSlideButtonFeedback) \
    CLASS("SlideButtonFeedbackCollection", 435, LifeAbstract, "BaseKit.RteCollection") \
    METHOD_FUNCTION(0x0, "FindMatch", 436, BindSlideButtonFeedbackCollectionFindMatch, VK_O, "VisualKit.SlideButtonFeedback", 3, 3, VK_L, VK_L, VK_L) \
    METHOD_FUNCTION(0x0, "GetOrAdd", 437, BindSlideButtonFeedbackCollectionGetOrAdd, VK_O, "VisualKit.SlideButtonFeedback", 3, 3, VK_L, VK_L, VK_L) \
    METHOD_FUNCTION(0x4000, "Item", 438, BindCollectionItemByName, VK_O, "VisualKit.SlideButtonFeedback", 1, 1, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 439, BindCollectionItemByIndex, VK_O, "VisualKit.SlideButtonFeedback", 1, 1, VK_L) \
    CAST(440, "CSlideButtonFeedbackCollection", "SlideButtonFeedbackCollection", BindCastSlideButtonFeedbackCollection) \
    CLASS("SlideButtonStyle", 441, LifeAbstract, "BaseKit.RteObject") \
    PROPERTY(0x0, "BorderColor", 442, BindSlideButtonStyleSetBorderColor, 443, BindSlideButtonStyleGetBorderColor, VK_L, nullptr) \
    PROPERTY(0x0, "BorderWidth", 444, BindSlideButtonStyleSetBorderWidth, 445, BindSlideButtonStyleGetBorderWidth, VK_L, nullptr) \
    PROPERTY(0x0, "BackColor", 446, BindSlideButtonStyleSetBackColor, 447, BindSlideButtonStyleGetBackColor, VK_L, nullptr) \
    PROPERTY(0x0, "BackStyle", 448, BindSlideButtonStyleSetBackStyle, 449, BindSlideButtonStyleGetBackStyle, VK_S, nullptr) \
    PROPERTY(0x0, "PaddingLeft", 450, BindSlideButtonStyleSetPaddingLeft, 451, BindSlideButtonStyleGetPaddingLeft, VK_L, nullptr) \
    PROPERTY(0x0, "PaddingRight", 452, BindSlideButtonStyleSetPaddingRight, 453, BindSlideButtonStyleGetPaddingRight, VK_L, nullptr) \
    PROPERTY(0x0, "PaddingTop", 454, BindSlideButtonStyleSetPaddingTop, 455, BindSlideButtonStyleGetPaddingTop, VK_L, nullptr) \
    PROPERTY(0x0, "PaddingBottom", 456, BindSlideButtonStyleSetPaddingBottom, 457, BindSlideButtonStyleGetPaddingBottom, VK_L, nullptr) \
    PROPERTY(0x0, "Text", 458, BindSlideButtonStyleSetText, 459, BindSlideButtonStyleGetText, VK_S, nullptr) \
    PROPERTY(0x0, "TextAlignX", 460, BindSlideButtonStyleSetTextAlignX, 461, BindSlideButtonStyleGetTextAlignX, VK_S, nullptr) \
    PROPERTY(0x0, "TextAlignY", 462, BindSlideButtonStyleSetTextAlignY, 463, BindSlideButtonStyleGetTextAlignY, VK_S, nullptr) \
    PROPERTY(0x0, "TextColor", 464, BindSlideButtonStyleSetTextColor, 465, BindSlideButtonStyleGetTextColor, VK_L, nullptr) \
    PROPERTY(0x0, "FontName", 466, BindSlideButtonStyleSetFontName, 467, BindSlideButtonStyleGetFontName, VK_S, nullptr) \
    PROPERTY(0x0, "FontSize", 468, BindSlideButtonStyleSetFontSize, 469, BindSlideButtonStyleGetFontSize, VK_S, nullptr) \
    PROPERTY(0x0, "FontBold", 470, BindSlideButtonStyleSetFontBold, 471, BindSlideButtonStyleGetFontBold, VK_L, nullptr) \
    PROPERTY(0x0, "FontItalic", 472, BindSlideButtonStyleSetFontItalic, 473, BindSlideButtonStyleGetFontItalic, VK_L, nullptr) \
    PROPERTY(0x0, "FontUnderline", 474, BindSlideButtonStyleSetFontUnderline, 475, BindSlideButtonStyleGetFontUnderline, VK_L, nullptr) \
    PROPERTY(0x0, "FontStrikeout", 476, BindSlideButtonStyleSetFontStrikeout, 477, BindSlideButtonStyleGetFontStrikeout, VK_L, nullptr) \
    PROPERTY(0x0, "ImgFilename", 478, BindSlideButtonStyleSetImgFilename, 479, BindSlideButtonStyleGetImgFilename, VK_S, nullptr) \
    PROPERTY(0x0, "ImgAlignX", 480, BindSlideButtonStyleSetImgAlignX, 481, BindSlideButtonStyleGetImgAlignX, VK_S, nullptr) \
    PROPERTY(0x0, "ImgAlignY", 482, BindSlideButtonStyleSetImgAlignY, 483, BindSlideButtonStyleGetImgAlignY, VK_S, nullptr) \
    PROPERTY(0x0, "ImgMirrorX", 484, BindSlideButtonStyleSetImgMirrorX, 485, BindSlideButtonStyleGetImgMirrorX, VK_L, nullptr) \
    PROPERTY(0x0, "ImgMirrorY", 486, BindSlideButtonStyleSetImgMirrorY, 487, BindSlideButtonStyleGetImgMirrorY, VK_L, nullptr) \
    PROPERTY(0x0, "ImgStretch", 488, BindSlideButtonStyleSetImgStretch, 489, BindSlideButtonStyleGetImgStretch, VK_L, nullptr) \
    PROPERTY(0x0, "ImgStretchMode", 490, BindSlideButtonStyleSetImgStretchMode, 491, BindSlideButtonStyleGetImgStretchMode, VK_S, nullptr) \
    PROPERTY(0x0, "ImgUseColorKey", 492, BindSlideButtonStyleSetImgUseColorKey, 493, BindSlideButtonStyleGetImgUseColorKey, VK_L, nullptr) \
    PROPERTY(0x0, "IconFilename", 494, BindSlideButtonStyleSetIconFilename, 495, BindSlideButtonStyleGetIconFilename, VK_S, nullptr) \
    PROPERTY(0x0, "IconWidth", 496, BindSlideButtonStyleSetIconWidth, 497, BindSlideButtonStyleGetIconWidth, VK_S, nullptr) \
    PROPERTY(0x0, "IconHeight", 498, BindSlideButtonStyleSetIconHeight, 499, BindSlideButtonStyleGetIconHeight, VK_S, nullptr) \
    PROPERTY(0x0, "IconAlignX", 500, BindSlideButtonStyleSetIconAlignX, 501, BindSlideButtonStyleGetIconAlignX, VK_S, nullptr) \
    PROPERTY(0x0, "IconAlignY", 502, BindSlideButtonStyleSetIconAlignY, 503, BindSlideButtonStyleGetIconAlignY, VK_S, nullptr) \
    PROPERTY(0x0, "IconWrapContentX", 504, BindSlideButtonStyleSetIconWrapContentX, 505, BindSlideButtonStyleGetIconWrapContentX, VK_L, nullptr) \
    PROPERTY(0x0, "IconWrapContentY", 506, BindSlideButtonStyleSetIconWrapContentY, 507, BindSlideButtonStyleGetIconWrapContentY, VK_L, nullptr) \
    PROPERTY(0x0, "IconMarginX", 508, BindSlideButtonStyleSetIconMarginX, 509, BindSlideButtonStyleGetIconMarginX, VK_S, nullptr) \
    PROPERTY(0x0, "IconMarginY", 510, BindSlideButtonStyleSetIconMarginY, 511, BindSlideButtonStyleGetIconMarginY, VK_S, nullptr) \
    PROPERTY(0x0, "IconStretchMode", 512, BindSlideButtonStyleSetIconStretchMode, 513, BindSlideButtonStyleGetIconStretchMode, VK_S, nullptr) \
    PROPERTY(0x0, "IconUseColorKey", 514, BindSlideButtonStyleSetIconUseColorKey, 515, BindSlideButtonStyleGetIconUseColorKey, VK_L, nullptr) \
    PROPERTY(0x0, "IconColorKey", 516, BindSlideButtonStyleSetIconColorKey, 517, BindSlideButtonStyleGetIconColorKey, VK_L, nullptr) \
    PROPERTY(0x0, "BackFilename", 518, BindSlideButtonStyleSetBackFilename, 519, BindSlideButtonStyleGetBackFilename, VK_S, nullptr) \
    PROPERTY(0x0, "BackBorderLeft", 520, BindSlideButtonStyleSetBackBorderLeft, 521, BindSlideButtonStyleGetBackBorderLeft, VK_L, nullptr) \
    PROPERTY(0x0, "BackBorderRight", 522, BindSlideButtonStyleSetBackBorderRight, 523, BindSlideButtonStyleGetBackBorderRight, VK_L, nullptr) \
    PROPERTY(0x0, "BackBorderTop", 524, BindSlideButtonStyleSetBackBorderTop, 525, BindSlideButtonStyleGetBackBorderTop, VK_L, nullptr) \
    PROPERTY(0x0, "BackBorderBottom", 526, BindSlideButtonStyleSetBackBorderBottom, 527, BindSlideButtonStyleGetBackBorderBottom, VK_L, nullptr) \
    PROPERTY(0x0, "BackUseColorKey", 528, BindSlideButtonStyleSetBackUseColorKey, 529, BindSlideButtonStyleGetBackUseColorKey, VK_L, nullptr) \
    PROPERTY(0x0, "BackColorKey", 530, BindSlideButtonStyleSetBackColorKey, 531, BindSlideButtonStyleGetBackColorKey, VK_L, nullptr) \
    PROPERTY(0x0, "MaskFilename", 532, BindSlideButtonStyleSetMaskFilename, 533, BindSlideButtonStyleGetMaskFilename, VK_S, nullptr) \
    PROPERTY(0x0, "MaskColorKey", 534, BindSlideButtonStyleSetMaskColorKey, 535, BindSlideButtonStyleGetMaskColorKey, VK_L, nullptr) \
    PROPERTY(0x0, "ImgColorKey", 536, BindSlideButtonStyleSetImgColorKey, 537, BindSlideButtonStyleGetImgColorKey, VK_L, nullptr) \
    CAST(538, "CSlideButtonStyle", "SlideButtonStyle", BindCastSlideButtonStyle) \
    CLASS("SlideButtonTheme", 539, LifeSlideButtonTheme, "BaseKit.RteObject") \
    PROPERTY(0x0, "AutoUpdate", 540, BindSlideButtonThemeSetAutoUpdate, 541, BindSlideButtonThemeGetAutoUpdate, VK_B, nullptr) \
    READ_ONLY(0x0, "Normal", 542, BindSlideButtonThemeGetNormal, VK_O, "VisualKit.SlideButtonStyle") \
    READ_ONLY(0x0, "Hover", 543, BindSlideButtonThemeGetHover, VK_O, "VisualKit.SlideButtonStyle") \
    READ_ONLY(0x0, "Fixated", 544, BindSlideButtonThemeGetFixated, VK_O, "VisualKit.SlideButtonStyle") \
    READ_ONLY(0x0, "Down", 545, BindSlideButtonThemeGetDown, VK_O, "VisualKit.SlideButtonStyle") \
    READ_ONLY(0x0, "Disabled", 546, BindSlideButtonThemeGetDisabled, VK_O, "VisualKit.SlideButtonStyle") \
    READ_ONLY(0x0, "Checked", 547, BindSlideButtonThemeGetChecked, VK_O, "VisualKit.SlideButtonStyle") \
    READ_ONLY(0x0, "CheckedHover", 548, BindSlideButtonThemeGetCheckedHover, VK_O, "VisualKit.SlideButtonStyle") \
    READ_ONLY(0x0, "CheckedFixated", 549, BindSlideButtonThemeGetCheckedFixated, VK_O, "VisualKit.SlideButtonStyle") \
    READ_ONLY(0x0, "CheckedDown", 550, BindSlideButtonThemeGetCheckedDown, VK_O, "VisualKit.SlideButtonStyle") \
    READ_ONLY(0x0, "CheckedDisabled", 551, BindSlideButtonThemeGetCheckedDisabled, VK_O, "VisualKit.SlideButtonStyle") \
    READ_ONLY(0x0, "Feedback", 552, BindSlideButtonThemeGetFeedback, VK_O, "VisualKit.SlideButtonFeedbackCollection") \
    PROPERTY(0x0, "Parent", 553, BindSlideButtonThemeSetParent, 554, BindSlideButtonThemeGetParent, VK_O, "VisualKit.SlideButtonTheme") \
    METHOD_SUB(0x0, "LoadProperties", 555, BindSlideButtonThemeLoadProperties, 0, 0) \
    METHOD_SUB(0x0, "Update", 556, BindSlideButtonThemeUpdate, 0, 0) \
    METHOD_FUNCTION(0x0, "GetEffectiveFeedback", 557, BindSlideButtonThemeGetEffectiveFeedback, VK_O, "VisualKit.SlideButtonFeedback", 1, 2, VK_L, VK_L) \
    METHOD_FUNCTION(0x0, "GetStyle", 558, BindSlideButtonThemeGetStyle, VK_O, "VisualKit.SlideButtonStyle", 1, 1, VK_S) \
    CAST(559, "CSlideButtonTheme", "SlideButtonTheme", BindCastSlideButtonTheme) \
    CLASS("SlideChoice", 560, LifeSlideChoice, "VisualKit.SlideButton") \
    READ_ONLY(0x0, "Items", 561, BindSlideChoiceGetItems, VK_O, "VisualKit.SlideChoiceItemManager") \
    READ_ONLY(0x0, "Responses", 562, BindSlideChoiceGetResponses, VK_O, "VisualKit.SlideChoiceResponseCollection") \
    PROPERTY(0x0, "Rows", 563, BindSlideChoiceSetRows, 564, BindSlideChoiceGetRows, VK_L, nullptr) \
    PROPERTY(0x0, "Columns", 565, BindSlideChoiceSetColumns, 566, BindSlideChoiceGetColumns, VK_L, nullptr) \
    PROPERTY(0x0, "DisplayOrder", 567, BindSlideChoiceSetDisplayOrder, 568, BindSlideChoiceGetDisplayOrder, VK_S, nullptr) \
    PROPERTY(0x0, "Layout", 569, BindSlideChoiceSetLayout, 570, BindSlideChoiceGetLayout, VK_S, nullptr) \
    PROPERTY(0x0, "SingleSelection", 571, BindSlideChoiceSetSingleSelection, 572, BindSlideChoiceGetSingleSelection, VK_B, nullptr) \
    PROPERTY(0x0, "RESPSource", 573, BindSlideChoiceSetRESPSource, 574, BindSlideChoiceGetRESPSource, VK_S, nullptr) \
    PROPERTY(0x0, "AccuracyMode", 575, BindSlideChoiceSetAccuracyMode, 576, BindSlideChoiceGetAccuracyMode, VK_S, nullptr) \
    PROPERTY(0x0, "BackColor", 577, BindSlideChoiceSetBackColor, 578, BindSlideChoiceGetBackColor, VK_L, nullptr) \
    PROPERTY(0x0, "ItemColor", 579, BindSlideChoiceSetItemColor, 580, BindSlideChoiceGetItemColor, VK_L, nullptr) \
    PROPERTY(0x0, "BackStyle", 581, BindSlideChoiceSetBackStyle, 582, BindSlideChoiceGetBackStyle, VK_S, nullptr) \
    PROPERTY(0x0, "FontName", 583, BindSlideChoiceSetFontName, 584, BindSlideChoiceGetFontName, VK_S, nullptr) \
    PROPERTY(0x0, "FontSize", 585, BindSlideChoiceSetFontSize, 586, BindSlideChoiceGetFontSize, VK_S, nullptr) \
    PROPERTY(0x0, "FontBold", 587, BindSlideChoiceSetFontBold, 588, BindSlideChoiceGetFontBold, VK_L, nullptr) \
    PROPERTY(0x0, "FontItalic", 589, BindSlideChoiceSetFontItalic, 590, BindSlideChoiceGetFontItalic, VK_L, nullptr) \
    PROPERTY(0x0, "WordWrap", 591, BindSlideChoiceSetWordWrap, 592, BindSlideChoiceGetWordWrap, VK_B, nullptr) \
    PROPERTY(0x0, "DefaultValue", 593, BindSlideChoiceSetDefaultValue, 594, BindSlideChoiceGetDefaultValue, VK_S, nullptr) \
    PROPERTY(0x0, "ItemsTheme", 595, BindSlideChoiceSetItemsTheme, 596, BindSlideChoiceGetItemsTheme, VK_O, "VisualKit.SlideButtonTheme") \
    READ_ONLY(0x0, "RESP", 597, BindSlideChoiceGetRESP, VK_S, nullptr) \
    READ_ONLY(0x0, "ValueOrdinal", 598, BindSlideChoiceGetValueOrdinal, VK_S, nullptr) \
    READ_ONLY(0x0, "ValueDataTag", 599, BindSlideChoiceGetValueDataTag, VK_S, nullptr) \
    READ_ONLY(0x0, "ValueLabel", 600, BindSlideChoiceGetValueLabel, VK_S, nullptr) \
    READ_ONLY(0x0, "ACC", 601, BindSlideChoiceGetACC, VK_L, nullptr) \
    READ_ONLY(0x0, "RT", 602, BindSlideChoiceGetRT, VK_L, nullptr) \
    READ_ONLY(0x0, "RTTime", 603, BindSlideChoiceGetRTTime, VK_L, nullptr) \
    READ_ONLY(0x0, "ResponseCount", 604, BindSlideChoiceGetResponseCount, VK_L, nullptr) \
    READ_ONLY(0x0, "Value", 605, BindSlideChoiceGetValue, VK_S, nullptr) \
    READ_ONLY(0x0, "ChangeCount", 606, BindSlideChoiceGetChangeCount, VK_L, nullptr) \
    PROPERTY(0x0, "FontUnderline", 607, BindSlideChoiceSetFontUnderline, 608, BindSlideChoiceGetFontUnderline, VK_B, nullptr) \
    METHOD_SUB(0x0, "LoadVaryingProperties", 609, BindSlideChoiceLoadVaryingProperties, 1, 1, VK_O, "BaseKit.SimpleContext") \
    CAST(610, "CSlideChoice", "SlideChoice", BindCastSlideChoice) \
    CLASS("SlideChoiceItem", 611, LifeSlideChoiceItem, "BaseKit.RteObject") \
    PROPERTY(0x0, "Value", 612, BindSlideChoiceItemSetValue, 613, BindSlideChoiceItemGetValue, VK_S, nullptr) \
    PROPERTY(0x0, "Label", 614, BindSlideChoiceItemSetLabel, 615, BindSlideChoiceItemGetLabel, VK_S, nullptr) \
    PROPERTY(0x0, "DataTag", 616, BindSlideChoiceItemSetDataTag, 617, BindSlideChoiceItemGetDataTag, VK_S, nullptr) \
    PROPERTY(0x0, "IncludeACC", 618, BindSlideChoiceItemSetIncludeACC, 619, BindSlideChoiceItemGetIncludeACC, VK_B, nullptr) \
    READ_ONLY(0x0, "Ordinal", 620, BindSlideChoiceItemGetOrdinal, VK_L, nullptr) \
    CAST(621, "CSlideChoiceItem", "SlideChoiceItem", BindCastSlideChoiceItem) \
    CLASS("SlideChoiceItemCollection", 622, LifeSlideChoiceItemCollection, "BaseKit.RteCollection") \
    METHOD_FUNCTION(0x4000, "Item", 623, BindCollectionItemByName, VK_O, "VisualKit.SlideChoiceItem", 1, 1, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 624, BindCollectionItemByIndex, VK_O, "VisualKit.SlideChoiceItem", 1, 1, VK_L) \
    CAST(625, "CSlideChoiceItemCollection", "SlideChoiceItemCollection", BindCastSlideChoiceItemCollection) \
    CLASS("SlideChoiceItemManager", 626, LifeSlideChoiceItemManager, "VisualKit.SlideChoiceItemCollection") \
    METHOD_FUNCTION(0x4000, "Item", 627, BindCollectionItemByName, VK_O, "VisualKit.SlideChoiceItem", 1, 1, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 628, BindCollectionItemByIndex, VK_O, "VisualKit.SlideChoiceItem", 1, 1, VK_L) \
    CAST(629, "CSlideChoiceItemManager", "SlideChoiceItemManager", BindCastSlideChoiceItemManager) \
    CLASS("SlideChoiceResponse", 630, LifeSlideChoiceResponse, "BaseKit.RteObject") \
    READ_ONLY(0x0, "RT", 631, BindSlideChoiceResponseGetRT, VK_L, nullptr) \
    READ_ONLY(0x0, "RTTime", 632, BindSlideChoiceResponseGetRTTime, VK_L, nullptr) \
    READ_ONLY(0x0, "State", 633, BindSlideChoiceResponseGetState, VK_L, nullptr) \
    READ_ONLY(0x0, "Item", 634, BindSlideChoiceResponseGetItem, VK_O, "VisualKit.SlideChoiceItem") \
    READ_ONLY(0x0, "Device", 635, BindSlideChoiceResponseGetDevice, VK_O, "BaseKit.Device") \
    CAST(636, "CSlideChoiceResponse", "SlideChoiceResponse", BindCastSlideChoiceResponse) \
    CLASS("SlideChoiceResponseCollection", 637, LifeSlideChoiceResponseCollection, "BaseKit.RteCollection") \
    METHOD_FUNCTION(0x4000, "Item", 638, BindCollectionItemByName, VK_O, "VisualKit.SlideChoiceResponse", 1, 1, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 639, BindCollectionItemByIndex, VK_O, "VisualKit.SlideChoiceResponse", 1, 1, VK_L) \
    CAST(640, "CSlideChoiceResponseCollection", "SlideChoiceResponseCollection", BindCastSlideChoiceResponseCollection) \
    CLASS("SlideImage", 641, LifeSlideImage, "VisualKit.SlideVisualStim") \
    PROPERTY(0x0, "Filename", 642, BindSlideImageSetFilename, 643, BindSlideImageGetFilename, VK_S, nullptr) \
    PROPERTY(0x0, "MirrorLeftRight", 644, BindSlideImageSetMirrorLeftRight, 645, BindSlideImageGetMirrorLeftRight, VK_B, nullptr) \
    PROPERTY(0x0, "MirrorUpDown", 646, BindSlideImageSetMirrorUpDown, 647, BindSlideImageGetMirrorUpDown, VK_B, nullptr) \
    PROPERTY(0x0, "SourceColorKey", 648, BindSlideImageSetSourceColorKey, 649, BindSlideImageGetSourceColorKey, VK_L, nullptr) \
    PROPERTY(0x0, "Stretch", 650, BindSlideImageSetStretch, 651, BindSlideImageGetStretch, VK_B, nullptr) \
    PROPERTY(0x0, "UseSourceColorKey", 652, BindSlideImageSetUseSourceColorKey, 653, BindSlideImageGetUseSourceColorKey, VK_B, nullptr) \
    READ_ONLY(0x0, "NativeHeight", 654, BindSlideImageGetNativeHeight, VK_L, nullptr) \
    READ_ONLY(0x0, "NativeWidth", 655, BindSlideImageGetNativeWidth, VK_L, nullptr) \
    PROPERTY(0x0, "StretchMode", 656, BindSlideImageSetStretchMode, 657, BindSlideImageGetStretchMode, VK_S, nullptr) \
    METHOD_SUB(0x0, "Load", 658, BindSlideImageLoad, 0, 0) \
    CAST(659, "CSlideImage", "SlideImage", BindCastSlideImage) \
    CLASS("SlideMovie", 660, LifeSlideMovie, "VisualKit.SlideVisualStim") \
    PROPERTY(0x0, "Filename", 661, BindSlideMovieSetFilename, 662, BindSlideMovieGetFilename, VK_S, nullptr) \
    PROPERTY(0x0, "Stretch", 663, BindSlideMovieSetStretch, 664, BindSlideMovieGetStretch, VK_B, nullptr) \
    PROPERTY(0x0, "StopAfter", 665, BindSlideMovieSetStopAfter, 666, BindSlideMovieGetStopAfter, VK_B, nullptr) \
    PROPERTY(0x0, "StartPosition", 667, BindSlideMovieSetStartPosition, 668, BindSlideMovieGetStartPosition, VK_S, nullptr) \
    PROPERTY(0x0, "StopPosition", 669, BindSlideMovieSetStopPosition, 670, BindSlideMovieGetStopPosition, VK_S, nullptr) \
    READ_ONLY(0x0, "CurrentPosition", 671, BindSlideMovieGetCurrentPosition, VK_O, "VisualKit.MovieFrameTime") \
    PROPERTY(0x0, "EndMovieAction", 672, BindSlideMovieSetEndMovieAction, 673, BindSlideMovieGetEndMovieAction, VK_L, nullptr) \
    READ_ONLY(0x0, "FramesDisplayed", 674, BindSlideMovieGetFramesDisplayed, VK_L, nullptr) \
    READ_ONLY(0x0, "FramesDropped", 675, BindSlideMovieGetFramesDropped, VK_L, nullptr) \
    READ_ONLY(0x0, "FrameRate", 676, BindSlideMovieGetFrameRate, VK_D, nullptr) \
    READ_ONLY(0x0, "FirstFrameTime", 677, BindSlideMovieGetFirstFrameTime, VK_L, nullptr) \
    READ_ONLY(0x0, "Frames", 678, BindSlideMovieGetFrames, VK_O, "VisualKit.MovieDisplayFrameManager") \
    READ_ONLY(0x0, "NativeHeight", 679, BindSlideMovieGetNativeHeight, VK_L, nullptr) \
    READ_ONLY(0x0, "NativeWidth", 680, BindSlideMovieGetNativeWidth, VK_L, nullptr) \
    PROPERTY(0x0, "StretchMode", 681, BindSlideMovieSetStretchMode, 682, BindSlideMovieGetStretchMode, VK_S, nullptr) \
    PROPERTY(0x0, "StopAfterMode", 683, BindSlideMovieSetStopAfterMode, 684, BindSlideMovieGetStopAfterMode, VK_S, nullptr) \
    READ_ONLY(0x0, "Status", 685, BindSlideMovieGetStatus, VK_L, nullptr) \
    METHOD_SUB(0x0, "Load", 686, BindSlideMovieLoad, 0, 0) \
    METHOD_SUB(0x0, "Play", 687, BindSlideMoviePlay, 0, 0) \
    METHOD_SUB(0x0, "Stop", 688, BindSlideMovieStop, 0, 0) \
    CAST(689, "CSlideMovie", "SlideMovie", BindCastSlideMovie) \
    CLASS("SlideSlider", 690, LifeSlideSlider, "VisualKit.SlideButton") \
    READ_ONLY(0x0, "ACC", 691, BindSlideSliderGetACC, VK_L, nullptr) \
    READ_ONLY(0x0, "AccuracyRange", 692, BindSlideSliderGetAccuracyRange, VK_O, "VisualKit.SlideSliderAccuracyRangeCollection") \
    PROPERTY(0x0, "BackColor", 693, BindSlideSliderSetBackColor, 694, BindSlideSliderGetBackColor, VK_L, nullptr) \
    PROPERTY(0x0, "BackStyle", 695, BindVisualSetBackStyle, 696, BindVisualGetBackStyle, VK_S, nullptr) \
    PROPERTY(0x0, "DisplayOrder", 697, BindSlideSliderSetDisplayOrder, 698, BindSlideSliderGetDisplayOrder, VK_S, nullptr) \
    PROPERTY(0x0, "FontBold", 699, BindSlideSliderSetFontBold, 700, BindSlideSliderGetFontBold, VK_L, nullptr) \
    PROPERTY(0x0, "FontItalic", 701, BindSlideSliderSetFontItalic, 702, BindSlideSliderGetFontItalic, VK_L, nullptr) \
    PROPERTY(0x0, "FontUnderline", 703, BindSlideSliderSetFontUnderline, 704, BindSlideSliderGetFontUnderline, VK_L, nullptr) \
    PROPERTY(0x0, "FontSize", 705, BindSlideSliderSetFontSize, 706, BindSlideSliderGetFontSize, VK_S, nullptr) \
    PROPERTY(0x0, "FontName", 707, BindSlideSliderSetFontName, 708, BindSlideSliderGetFontName, VK_S, nullptr) \
    PROPERTY(0x0, "IndicatorColor", 709, BindSlideSliderSetIndicatorColor, 710, BindSlideSliderGetIndicatorColor, VK_L, nullptr) \
    PROPERTY(0x0, "IndicatorType", 711, BindSlideSliderSetIndicatorType, 712, BindSlideSliderGetIndicatorType, VK_S, nullptr) \
    PROPERTY(0x0, "TickLabelSize", 713, BindSlideSliderSetTickLabelSize, 714, BindSlideSliderGetTickLabelSize, VK_S, nullptr) \
    PROPERTY(0x0, "Layout", 715, BindSlideSliderSetLayout, 716, BindSlideSliderGetLayout, VK_S, nullptr) \
    PROPERTY(0x0, "MajorTickColor", 717, BindSlideSliderSetMajorTickColor, 718, BindSlideSliderGetMajorTickColor, VK_L, nullptr) \
    PROPERTY(0x0, "MajorTickUnits", 719, BindSlideSliderSetMajorTickUnits, 720, BindSlideSliderGetMajorTickUnits, VK_D, nullptr) \
    PROPERTY(0x0, "MajorTickVisible", 721, BindSlideSliderSetMajorTickVisible, 722, BindSlideSliderGetMajorTickVisible, VK_B, nullptr) \
    PROPERTY(0x0, "MinorTickVisible", 723, BindSlideSliderSetMinorTickVisible, 724, BindSlideSliderGetMinorTickVisible, VK_B, nullptr) \
    PROPERTY(0x0, "MinorTickColor", 725, BindSlideSliderSetMinorTickColor, 726, BindSlideSliderGetMinorTickColor, VK_L, nullptr) \
    PROPERTY(0x0, "MinorTickUnits", 727, BindSlideSliderSetMinorTickUnits, 728, BindSlideSliderGetMinorTickUnits, VK_D, nullptr) \
    PROPERTY(0x0, "NumberOfDecimals", 729, BindSlideSliderSetNumberOfDecimals, 730, BindSlideSliderGetNumberOfDecimals, VK_L, nullptr) \
    READ_ONLY(0x0, "RESP", 731, BindSlideSliderGetRESP, VK_S, nullptr) \
    READ_ONLY(0x0, "Responses", 732, BindSlideSliderGetResponses, VK_O, "VisualKit.SlideSliderResponseCollection") \
    READ_ONLY(0x0, "RT", 733, BindSlideSliderGetRT, VK_L, nullptr) \
    READ_ONLY(0x0, "RTTime", 734, BindSlideSliderGetRTTime, VK_L, nullptr) \
    PROPERTY(0x0, "TickPosition", 735, BindSlideSliderSetTickPosition, 736, BindSlideSliderGetTickPosition, VK_S, nullptr) \
    READ_ONLY(0x0, "Ticks", 737, BindSlideSliderGetTicks, VK_O, "VisualKit.SlideSliderTickCollection") \
    PROPERTY(0x0, "Value", 738, BindSlideSliderSetValue, 739, BindSlideSliderGetValue, VK_S, nullptr) \
    PROPERTY(0x0, "ValueDefault", 740, BindSlideSliderSetValueDefault, 741, BindSlideSliderGetValueDefault, VK_D, nullptr) \
    PROPERTY(0x0, "ValueMax", 742, BindSlideSliderSetValueMax, 743, BindSlideSliderGetValueMax, VK_D, nullptr) \
    PROPERTY(0x0, "ValueMin", 744, BindSlideSliderSetValueMin, 745, BindSlideSliderGetValueMin, VK_D, nullptr) \
    PROPERTY(0x0, "ValuePosition", 746, BindSlideSliderSetValuePosition, 747, BindSlideSliderGetValuePosition, VK_S, nullptr) \
    PROPERTY(0x0, "ValueVisible", 748, BindSlideSliderSetValueVisible, 749, BindSlideSliderGetValueVisible, VK_B, nullptr) \
    PROPERTY(0x0, "MinorTickSize", 750, BindSlideSliderSetMinorTickSize, 751, BindSlideSliderGetMinorTickSize, VK_S, nullptr) \
    PROPERTY(0x0, "MajorTickSize", 752, BindSlideSliderSetMajorTickSize, 753, BindSlideSliderGetMajorTickSize, VK_S, nullptr) \
    PROPERTY(0x0, "ValuePadding", 754, BindSlideSliderSetValuePadding, 755, BindSlideSliderGetValuePadding, VK_S, nullptr) \
    PROPERTY(0x0, "AxisPadding", 756, BindSlideSliderSetAxisPadding, 757, BindSlideSliderGetAxisPadding, VK_S, nullptr) \
    PROPERTY(0x0, "AxisColor", 758, BindSlideSliderSetAxisColor, 759, BindSlideSliderGetAxisColor, VK_L, nullptr) \
    PROPERTY(0x0, "AxisThickness", 760, BindSlideSliderSetAxisThickness, 761, BindSlideSliderGetAxisThickness, VK_S, nullptr) \
    READ_ONLY(0x0, "MinorTickPadding", 762, BindSlideSliderGetMinorTickPadding, VK_S, nullptr) \
    PROPERTY(0x0, "MinorTickThickness", 763, BindSlideSliderSetMinorTickThickness, 764, BindSlideSliderGetMinorTickThickness, VK_S, nullptr) \
    PROPERTY(0x0, "MajorTickPadding", 765, BindSlideSliderSetMajorTickPadding, 766, BindSlideSliderGetMajorTickPadding, VK_S, nullptr) \
    PROPERTY(0x0, "MajorTickThickness", 767, BindSlideSliderSetMajorTickThickness, 768, BindSlideSliderGetMajorTickThickness, VK_S, nullptr) \
    PROPERTY(0x0, "ValueSnapTo", 769, BindSlideSliderSetValueSnapTo, 770, BindSlideSliderGetValueSnapTo, VK_S, nullptr) \
    PROPERTY(0x0, "ValueCustomSnapToUnits", 771, BindSlideSliderSetValueCustomSnapToUnits, 772, BindSlideSliderGetValueCustomSnapToUnits, VK_D, nullptr) \
    PROPERTY(0x0, "ValueColor", 773, BindSlideSliderSetValueColor, 774, BindSlideSliderGetValueColor, VK_L, nullptr) \
    PROPERTY(0x0, "TickLabelPadding", 775, BindSlideSliderSetTickLabelPadding, 776, BindSlideSliderGetTickLabelPadding, VK_S, nullptr) \
    READ_ONLY(0x0, "ResponseCount", 777, BindSlideSliderGetResponseCount, VK_L, nullptr) \
    READ_ONLY(0x0, "ChangeCount", 778, BindSlideSliderGetChangeCount, VK_L, nullptr) \
    METHOD_SUB(0x0, "LoadVaryingProperties", 779, BindSlideSliderLoadVaryingProperties, 1, 1, VK_O, "BaseKit.SimpleContext") \
    METHOD_FUNCTION(0x0, "IsEditing", 780, BindSlideSliderIsEditing, VK_B, nullptr, 0, 0) \
    CAST(781, "CSlideSlider", "SlideSlider", BindCastSlideSlider) \
    CLASS("SlideSliderAccuracyRangeCollection", 782, LifeSlideSliderAccuracyRangeCollection, "BaseKit.RteCollection") \
    METHOD_FUNCTION(0x4000, "Item", 783, BindCollectionItemByName, VK_O, "VisualKit.SlideSliderAccuracyRange", 1, 1, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 784, BindCollectionItemByIndex, VK_O, "VisualKit.SlideSliderAccuracyRange", 1, 1, VK_L) \
    CAST(785, "CSlideSliderAccuracyRangeCollection", "SlideSliderAccuracyRangeCollection", BindCastSlideSliderAccuracyRangeCollection) \
    CLASS("SlideSliderResponse", 786, LifeAbstract, "BaseKit.RteObject") \
    READ_ONLY(0x0, "Value", 787, BindSlideSliderResponseGetValue, VK_S, nullptr) \
    READ_ONLY(0x0, "RT", 788, BindSlideSliderResponseGetRT, VK_L, nullptr) \
    READ_ONLY(0x0, "RTTime", 789, BindSlideSliderResponseGetRTTime, VK_L, nullptr) \
    READ_ONLY(0x0, "Device", 790, BindSlideSliderResponseGetDevice, VK_O, "BaseKit.Device") \
    CAST(791, "CSlideSliderResponse", "SlideSliderResponse", BindCastSlideSliderResponse) \
    CLASS("SlideSliderResponseCollection", 792, LifeSlideSliderResponseCollection, "BaseKit.RteCollection") \
    METHOD_FUNCTION(0x4000, "Item", 793, BindCollectionItemByName, VK_O, "VisualKit.SlideSliderResponse", 1, 1, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 794, BindCollectionItemByIndex, VK_O, "VisualKit.SlideSliderResponse", 1, 1, VK_L) \
    CAST(795, "CSlideSliderResponseCollection", "SlideSliderResponseCollection", BindCastSlideSliderResponseCollection) \
    CLASS("SlideSliderTick", 796, LifeAbstract, "BaseKit.RteObject") \
    READ_ONLY(0x0, "Value", 797, BindSlideSliderTickGetValue, VK_S, nullptr) \
    READ_ONLY(0x0, "TickType", 798, BindSlideSliderTickGetTickType, VK_S, nullptr) \
    READ_ONLY(0x0, "Visible", 799, BindSlideSliderTickGetVisible, VK_B, nullptr) \
    READ_ONLY(0x0, "SlideButton", 800, BindSlideSliderTickGetSlideButton, VK_O, "VisualKit.SlideButton") \
    READ_ONLY(0x0, "ValueDouble", 801, BindSlideSliderTickGetValueDouble, VK_D, nullptr) \
    CAST(802, "CSlideSliderTick", "SlideSliderTick", BindCastSlideSliderTick) \
    CLASS("SlideSliderTickCollection", 803, LifeSlideSliderTickCollection, "BaseKit.RteCollection") \
    METHOD_FUNCTION(0x4000, "Item", 804, BindCollectionItemByName, VK_O, "VisualKit.SlideSliderTick", 1, 1, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 805, BindCollectionItemByIndex, VK_O, "VisualKit.SlideSliderTick", 1, 1, VK_L) \
    CAST(806, "CSlideSliderTickCollection", "SlideSliderTickCollection", BindCastSlideSliderTickCollection) \
    CLASS("SlideSoundIn", 807, LifeSlideSoundIn, "VisualKit.SlideStim") \
    READ_ONLY(0x0, "Buffers", 808, BindSlideSoundInGetBuffers, VK_O, "ToneKit.SoundCaptureBufferCollection") \
    READ_ONLY(0x0, "ActiveBuffer", 809, BindSlideSoundInGetActiveBuffer, VK_L, nullptr) \
    METHOD_SUB(0x0, "Record", 810, BindSlideSoundInRecord, 0, 0) \
    METHOD_SUB(0x0, "Stop", 811, BindSlideSoundInStop, 0, 0) \
    CAST(812, "CSlideSoundIn", "SlideSoundIn", BindCastSlideSoundIn) \
    CLASS("SlideSoundOut", 813, LifeSlideSoundOut, "VisualKit.SlideStim") \
    PROPERTY(0x0, "ActiveBuffer", 814, BindSlideSoundOutSetActiveBuffer, 815, BindSlideSoundOutGetActiveBuffer, VK_L, nullptr) \
    READ_ONLY(0x0, "Buffers", 816, BindSlideSoundOutGetBuffers, VK_O, "ToneKit.SoundBufferCollection") \
    METHOD_SUB(0x0, "Play", 817, BindSlideSoundOutPlay, 0, 0) \
    METHOD_SUB(0x0, "Stop", 818, BindSlideSoundOutStop, 0, 0) \
    CAST(819, "CSlideSoundOut", "SlideSoundOut", BindCastSlideSoundOut) \
    CLASS("SlideState", 820, LifeSlideState, "BaseKit.RteObject") \
    PROPERTY(0x0, "X", 821, BindVisualSetX, 822, BindVisualGetX, VK_S, nullptr) \
    PROPERTY(0x0, "Y", 823, BindVisualSetY, 824, BindVisualGetY, VK_S, nullptr) \
    PROPERTY(0x0, "Width", 825, BindVisualSetWidth, 826, BindVisualGetWidth, VK_S, nullptr) \
    PROPERTY(0x0, "Height", 827, BindVisualSetHeight, 828, BindVisualGetHeight, VK_S, nullptr) \
    READ_ONLY(0x0, "Left", 829, BindVisualGetLeft, VK_L, nullptr) \
    READ_ONLY(0x0, "Top", 830, BindVisualGetTop, VK_L, nullptr) \
    READ_ONLY(0x0, "Right", 831, BindVisualGetRight, VK_L, nullptr) \
    READ_ONLY(0x0, "Bottom", 832, BindVisualGetBottom, VK_L, nullptr) \
    PROPERTY(0x0, "XAlign", 833, BindVisualSetXAlign, 834, BindVisualGetXAlign, VK_S, nullptr) \
    PROPERTY(0x0, "YAlign", 835, BindVisualSetYAlign, 836, BindVisualGetYAlign, VK_S, nullptr) \
    PROPERTY(0x0, "BackColor", 837, BindVisualSetBackColor, 838, BindVisualGetBackColor, VK_L, nullptr) \
    PROPERTY(0x0, "BackStyle", 839, BindVisualSetBackStyle, 840, BindVisualGetBackStyle, VK_S, nullptr) \
    PROPERTY(0x0, "BorderColor", 841, BindVisualSetBorderColor, 842, BindVisualGetBorderColor, VK_L, nullptr) \
    PROPERTY(0x0, "BorderWidth", 843, BindVisualSetBorderWidth, 844, BindVisualGetBorderWidth, VK_L, nullptr) \
    PROPERTY(0x0, "ClearAfter", 845, BindVisualSetClearAfter, 846, BindVisualGetClearAfter, VK_B, nullptr) \
    PROPERTY(0x0, "Enabled", 847, BindSlideStateSetEnabled, 848, BindSlideStateGetEnabled, VK_B, nullptr) \
    READ_ONLY(0x0, "DisplayDevice", 849, BindVisualGetDisplayDevice, VK_O, "VisualKit.DisplayDevice") \
    PROPERTY(0x0, "DisplayName", 850, BindVisualSetDisplayName, 851, BindSlideStateGetDisplayName, VK_S, nullptr) \
    READ_ONLY(0x4000, "Objects", 852, BindSlideStateGetObjects, VK_O, "VisualKit.SlideStimCollection") \
    METHOD_SUB(0x0, "Clear", 853, BindVisualClear, 0, 0) \
    METHOD_SUB(0x0, "Draw", 854, BindSlideStateDraw, 0, 0) \
    METHOD_SUB(0x0, "Draw", 855, BindSlideStateDrawCanvas, 1, 1, VK_O, "VisualKit.Canvas") \
    METHOD_SUB(0x0, "EnableAutoUpdateThemes", 856, BindSlideStateEnableAutoUpdateThemes, 1, 1, VK_B) \
    METHOD_SUB(0x0, "Play", 857, BindSlideStatePlay, 0, 0) \
    METHOD_SUB(0x0, "Stop", 858, BindSlideStateStop, 0, 0) \
    METHOD_FUNCTION(0x0, "HitTest", 859, BindSlideStateHitTest, VK_S, nullptr, 2, 2, VK_L, VK_L) \
    CAST(860, "CSlideState", "SlideState", BindCastSlideState) \
    CLASS("SlideStateCollection", 861, LifeSlideStateCollection, "BaseKit.RteCollection") \
    METHOD_SUB(0x0, "BringToFront", 862, BindSlideCollectionBringToFront, 1, 1, VK_O, "BaseKit.RteObject") \
    METHOD_SUB(0x0, "SendToBack", 863, BindSlideCollectionSendToBack, 1, 1, VK_O, "BaseKit.RteObject") \
    METHOD_FUNCTION(0x4000, "Item", 864, BindCollectionItemByName, VK_O, "VisualKit.SlideState", 1, 1, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 865, BindCollectionItemByIndex, VK_O, "VisualKit.SlideState", 1, 1, VK_L) \
    CAST(866, "CSlideStateCollection", "SlideStateCollection", BindCastSlideStateCollection) \
    CLASS("SlideStim", 867, LifeAbstract, "BaseKit.RteObject") \
    READ_ONLY(0x0, "LoadTime", 868, BindSlideStimGetLoadTime, VK_L, nullptr) \
    CAST(869, "CSlideStim", "SlideStim", BindCastSlideStim) \
    CLASS("SlideStimCollection", 870, LifeSlideStimCollection, "BaseKit.RteCollection") \
    METHOD_SUB(0x0, "BringToFront", 871, BindSlideCollectionBringToFront, 1, 1, VK_O, "BaseKit.RteObject") \
    METHOD_SUB(0x0, "SendToBack", 872, BindSlideCollectionSendToBack, 1, 1, VK_O, "BaseKit.RteObject") \
    METHOD_FUNCTION(0x4000, "Item", 873, BindCollectionItemByName, VK_O, "VisualKit.SlideStim", 1, 1, VK_S) \
    METHOD_FUNCTION(0x4000, "Item", 874, BindCollectionItemByIndex, VK_O, "VisualKit.SlideStim", 1, 1, VK_L) \
    CAST(875, "CSlideStimCollection", "SlideStimCollection", BindCastSlideStimCollection) \
    CLASS("SlideText", 876, LifeSlideText, "VisualKit.SlideVisualStim") \
    PROPERTY(0x0, "FontBold", 877, BindSlideTextSetFontBold, 878, BindSlideTextGetFontBold, VK_B, nullptr) \
    PROPERTY(0x0, "FontItalic", 879, BindSlideTextSetFontItalic, 880, BindSlideTextGetFontItalic, VK_B, nullptr) \
    PROPERTY(0x0, "FontName", 881, BindSlideTextSetFontName, 882, BindSlideTextGetFontName, VK_S, nullptr) \
    PROPERTY(0x0, "FontSize", 883, BindSlideTextSetFontSize, 884, BindSlideTextGetFontSize, VK_S, nullptr) \
    PROPERTY(0x0, "FontStrikeout", 885, BindSlideTextSetFontStrikeout, 886, BindSlideTextGetFontStrikeout, VK_B, nullptr) \
    PROPERTY(0x0, "FontUnderline", 887, BindSlideTextSetFontUnderline, 888, BindSlideTextGetFontUnderline, VK_B, nullptr) \
    PROPERTY(0x0, "Text", 889, BindSlideTextSetText, 890, BindSlideTextGetText, VK_S, nullptr) \
    PROPERTY(0x0, "WordWrap", 891, BindSlideTextSetWordWrap, 892, BindSlideTextGetWordWrap, VK_B, nullptr) \
    CAST(893, "CSlideText", "SlideText", BindCastSlideText) \
    CLASS("SlideVisualStim", 894, LifeSlideVisualStim, "VisualKit.SlideStim") \
    PROPERTY(0x0, "AlignHorizontal", 895, BindVisualSetAlignHorizontal, 896, BindVisualGetAlignHorizontal, VK_S, nullptr) \
    PROPERTY(0x0, "AlignVertical", 897, BindVisualSetAlignVertical, 898, BindVisualGetAlignVertical, VK_S, nullptr) \
    PROPERTY(0x0, "BackColor", 899, BindVisualSetBackColor, 900, BindVisualGetBackColor, VK_L, nullptr) \
    PROPERTY(0x0, "BackStyle", 901, BindVisualSetBackStyle, 902, BindVisualGetBackStyle, VK_S, nullptr) \
    PROPERTY(0x0, "BorderColor", 903, BindVisualSetBorderColor, 904, BindVisualGetBorderColor, VK_L, nullptr) \
    PROPERTY(0x0, "BorderWidth", 905, BindVisualSetBorderWidth, 906, BindVisualGetBorderWidth, VK_L, nullptr) \
    READ_ONLY(0x0, "Bottom", 907, BindVisualGetBottom, VK_L, nullptr) \
    PROPERTY(0x0, "ForeColor", 908, BindVisualSetForeColor, 909, BindVisualGetForeColor, VK_L, nullptr) \
    PROPERTY(0x0, "Height", 910, BindVisualSetHeight, 911, BindVisualGetHeight, VK_S, nullptr) \
    READ_ONLY(0x0, "Left", 912, BindVisualGetLeft, VK_L, nullptr) \
    READ_ONLY(0x0, "Right", 913, BindVisualGetRight, VK_L, nullptr) \
    READ_ONLY(0x0, "Top", 914, BindVisualGetTop, VK_L, nullptr) \
    PROPERTY(0x0, "Width", 915, BindVisualSetWidth, 916, BindVisualGetWidth, VK_S, nullptr) \
    PROPERTY(0x0, "X", 917, BindVisualSetX, 918, BindVisualGetX, VK_S, nullptr) \
    PROPERTY(0x0, "XAlign", 919, BindVisualSetXAlign, 920, BindVisualGetXAlign, VK_S, nullptr) \
    PROPERTY(0x0, "Y", 921, BindVisualSetY, 922, BindVisualGetY, VK_S, nullptr) \
    PROPERTY(0x0, "YAlign", 923, BindVisualSetYAlign, 924, BindVisualGetYAlign, VK_S, nullptr) \
    PROPERTY(0x0, "Visible", 925, BindSlideVisualStimSetVisible, 926, BindSlideVisualStimGetVisible, VK_B, nullptr) \
    METHOD_SUB(0x0, "Clear", 927, BindVisualClear, 0, 0) \
    METHOD_SUB(0x0, "Draw", 928, BindSlideVisualStimDraw, 0, 1, VK_O, "VisualKit.Canvas") \
    METHOD_SUB(0x0, "GetCenter", 929, BindSlideVisualStimGetCenterPoint, 1, 1, VK_RREF, "VisualKit.Point") \
    METHOD_SUB(0x0, "GetCenter", 930, BindSlideVisualStimGetCenterLong, 2, 2, VK_LREF, VK_LREF) \
    CAST(931, "CSlideVisualStim", "SlideVisualStim", BindCastSlideVisualStim) \
    CLASS("StimDisplay", 932, LifeAbstract, "BaseKit.RteRunnableInputObject") \
    PROPERTY(0x0, "X", 933, BindVisualSetX, 934, BindVisualGetX, VK_S, nullptr) \
    PROPERTY(0x0, "Y", 935, BindVisualSetY, 936, BindVisualGetY, VK_S, nullptr) \
    PROPERTY(0x0, "AlignHorizontal", 937, BindVisualSetAlignHorizontal, 938, BindVisualGetAlignHorizontal, VK_S, nullptr) \
    PROPERTY(0x0, "AlignVertical", 939, BindVisualSetAlignVertical, 940, BindVisualGetAlignVertical, VK_S, nullptr) \
    PROPERTY(0x0, "BackColor", 941, BindVisualSetBackColor, 942, BindVisualGetBackColor, VK_L, nullptr) \
    PROPERTY(0x0, "BackStyle", 943, BindVisualSetBackStyle, 944, BindVisualGetBackStyle, VK_S, nullptr) \
    PROPERTY(0x0, "BorderColor", 945, BindVisualSetBorderColor, 946, BindVisualGetBorderColor, VK_L, nullptr) \
    PROPERTY(0x0, "BorderWidth", 947, BindVisualSetBorderWidth, 948, BindVisualGetBorderWidth, VK_L, nullptr) \
    READ_ONLY(0x0, "Bottom", 949, BindVisualGetBottom, VK_L, nullptr) \
    PROPERTY(0x0, "ClearAfter", 950, BindVisualSetClearAfter, 951, BindVisualGetClearAfter, VK_B, nullptr) \
    PROPERTY(0x0, "ForeColor", 952, BindVisualSetForeColor, 953, BindVisualGetForeColor, VK_L, nullptr) \
    PROPERTY(0x0, "Height", 954, BindVisualSetHeight, 955, BindVisualGetHeight, VK_S, nullptr) \
    READ_ONLY(0x0, "Left", 956, BindVisualGetLeft, VK_L, nullptr) \
    READ_ONLY(0x0, "Right", 957, BindVisualGetRight, VK_L, nullptr) \
    PROPERTY(0x0, "Width", 958, BindVisualSetWidth, 959, BindVisualGetWidth, VK_S, nullptr) \
    READ_ONLY(0x0, "Top", 960, BindVisualGetTop, VK_L, nullptr) \
    PROPERTY(0x0, "XAlign", 961, BindVisualSetXAlign, 962, BindVisualGetXAlign, VK_S, nullptr) \
    PROPERTY(0x0, "YAlign", 963, BindVisualSetYAlign, 964, BindVisualGetYAlign, VK_S, nullptr) \
    PROPERTY(0x0, "DisplayDevice", 965, BindStimDisplaySetDisplayDevice, 966, BindVisualGetDisplayDevice, VK_O, "VisualKit.DisplayDevice") \
    PROPERTY(0x0, "DisplayName", 967, BindVisualSetDisplayName, 968, BindStimDisplayGetDisplayName, VK_S, nullptr) \
    READ_ONLY(0x0, "SegmentCopyAlignmentTime", 969, BindStimDisplayGetSegmentCopyAlignmentTime, VK_L, nullptr) \
    READ_ONLY(0x0, "SegmentCopyAlignmentTimeMicro", 970, BindStimDisplayGetSegmentCopyAlignmentTimeMicro, VK_L, nullptr) \
    METHOD_SUB(0x0, "Clear", 971, BindVisualClear, 0, 0) \
    METHOD_SUB(0x0, "Draw", 972, BindStimDisplayDraw, 0, 0) \
    METHOD_SUB(0x0, "Draw", 973, BindStimDisplayDrawCanvas, 1, 1, VK_O, "VisualKit.Canvas") \
    CAST(974, "CStimDisplay", "StimDisplay", BindCastStimDisplay) \
    CLASS("Summation", 975, LifeSummation, "BaseKit.RteObject") \
    METHOD_SUB(0x0, "AddObservation", 976, BindSummationAddObservation, 1, 1, VK_D) \
    METHOD_SUB(0x0, "RemoveObservation", 977, BindSummationRemoveObservation, 1, 1, VK_D) \
    METHOD_SUB(0x0, "Reset", 978, BindSummationReset, 0, 0) \
    METHOD_FUNCTION(0x0, "Max", 979, BindSummationMax, VK_D, nullptr, 0, 0) \
    METHOD_FUNCTION(0x0, "Mean", 980, BindSummationMean, VK_D, nullptr, 0, 0) \
    METHOD_FUNCTION(0x0, "Min", 981, BindSummationMin, VK_D, nullptr, 0, 0) \
    METHOD_FUNCTION(0x0, "N", 982, BindSummationN, VK_L, nullptr, 0, 0) \
    METHOD_FUNCTION(0x0, "StdDevP", 983, BindSummationStdDevP, VK_D, nullptr, 0, 0) \
    METHOD_FUNCTION(0x0, "StdDevS", 984, BindSummationStdDevS, VK_D, nullptr, 0, 0) \
    METHOD_FUNCTION(0x0, "Total", 985, BindSummationTotal, VK_D, nullptr, 0, 0) \
    METHOD_FUNCTION(0x0, "VarP", 986, BindSummationVarP, VK_D, nullptr, 0, 0) \
    METHOD_FUNCTION(0x0, "VarS", 987, BindSummationVarS, VK_D, nullptr, 0, 0) \
    CAST(988, "CSummation", "Summation", BindCastSummation) \
    CLASS("TextDisplay", 989, LifeTextDisplay, "VisualKit.StimDisplay") \
    PROPERTY(0x0, "FontBold", 990, BindTextDisplaySetFontBold, 991, BindTextDisplayGetFontBold, VK_B, nullptr) \
    PROPERTY(0x0, "FontItalic", 992, BindTextDisplaySetFontItalic, 993, BindTextDisplayGetFontItalic, VK_B, nullptr) \
    PROPERTY(0x0, "FontName", 994, BindTextDisplaySetFontName, 995, BindTextDisplayGetFontName, VK_S, nullptr) \
    PROPERTY(0x0, "FontSize", 996, BindTextDisplaySetFontSize, 997, BindTextDisplayGetFontSize, VK_S, nullptr) \
    PROPERTY(0x0, "FontStrikeout", 998, BindTextDisplaySetFontStrikeout, 999, BindTextDisplayGetFontStrikeout, VK_B, nullptr) \
    PROPERTY(0x0, "FontUnderline", 1000, BindTextDisplaySetFontUnderline, 1001, BindTextDisplayGetFontUnderline, VK_B, nullptr) \
    PROPERTY(0x0, "Text", 1002, BindTextDisplaySetText, 1003, BindTextDisplayGetText, VK_S, nullptr) \
    PROPERTY(0x0, "WordWrap", 1004, BindTextDisplaySetWordWrap, 1005, BindTextDisplayGetWordWrap, VK_B, nullptr) \
    CAST(1006, "CTextDisplay", "TextDisplay", BindCastTextDisplay)

// clang-format on
