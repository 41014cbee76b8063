// Bindings of the slide choice and its items, responses and collections.
// Each passes its value to the class's own member; the theme-backed
// properties write and read the Normal style of the choice's own theme or
// of its items theme.
#include "core/runtime/simple_context.h"
#include "display/controls/slide_choice.h"
#include "display/engine/display_strings.h"
#include "display/script/style_parsers.h"
#include "display/script/visual_bindings.h"

namespace visualkit
{
namespace
{
// The bindings below reach their receiver through these three helpers, one for each script class.
CSlideChoice* Choice(const CBSArgs& a)
{
    return Self<CSlideChoice>(a);
}
CSlideChoiceItem* ChoiceItem(const CBSArgs& a)
{
    return Self<CSlideChoiceItem>(a);
}
CSlideChoiceResponse* ChoiceResponse(const CBSArgs& a)
{
    return Self<CSlideChoiceResponse>(a);
}

// The Normal style of the choice's own theme (items false) or of its
// items theme: 11132 without the theme, 11133 without the style.
CSlideButtonStyle* NormalOf(CSlideChoice* choice, bool items)
{
    CRtePtr<CSlideButtonTheme> theme;
    // In this file the background settings pass false and the font and item colour settings pass
    // true.
    theme.Attach(items ? choice->GetItemsTheme() : choice->GetTheme());
    return ScriptNormalStyle(theme.Get());
}

void SetStyleNumber(const CBSArgs& a, bool items, StyleProperty p)
{
    // Shared by every Long style setter of the choice: argument 1 is written as a number into the
    // chosen Normal style.
    CSlideChoice* choice = Choice(a);
    // The style is written before any relayout, so UpdateChoiceLayout already sees the new colour.
    NormalOf(choice, items)->SetNumber(p, a.Long(1));
    // A new item colour is a new glyph.
    if (items && p == SP_TextColor)
        choice->UpdateChoiceLayout();
}
} // namespace

VISUALKIT_CREATABLE_LIFE(LifeSlideChoice, CSlideChoice)
VISUALKIT_CAST(BindCastSlideChoice, CSlideChoice)

void BindSlideChoiceGetItems(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The item collection is handed to the script as an object; GetResponses below does the same
    // for the responses.
    a.ReturnObject(Choice(a)->GetItems());
}

void BindSlideChoiceGetResponses(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(Choice(a)->GetResponses());
}

VISUALKIT_LONG_PROPERTY(SlideChoice, int32_t, Choice, Rows, SetRows, GetRows)
VISUALKIT_LONG_PROPERTY(SlideChoice, int32_t, Choice, Columns, SetColumns, GetColumns)
VISUALKIT_TEXT_PROPERTY(SlideChoice, std::string, Choice, DisplayOrder, SetDisplayOrder, GetDisplayOrder)
VISUALKIT_TEXT_PROPERTY(SlideChoice, std::string, Choice, Layout, SetLayout, GetLayout)
VISUALKIT_BOOL_PROPERTY(SlideChoice, bool, Choice, SingleSelection, SetSingleSelection, GetSingleSelection)
VISUALKIT_TEXT_PROPERTY(SlideChoice, std::string, Choice, RESPSource, SetRESPSource, GetRESPSource)
VISUALKIT_TEXT_PROPERTY(SlideChoice, std::string, Choice, AccuracyMode, SetAccuracyMode, GetAccuracyMode)
VISUALKIT_TEXT_PROPERTY(SlideChoice, std::string, Choice, DefaultValue, SetDefaultValue, GetDefaultValue)

#define VK_CHOICE_STYLE_LONG(property, items, p)                                                             \
    void BindSlideChoiceSet##property(qzHTHREAD thread, int32_t, qzARGS* args)                               \
    {                                                                                                        \
        CBSArgs a(args, "l", thread, true);                                                                  \
        SetStyleNumber(a, items, p);                                                                         \
    }                                                                                                        \
    void BindSlideChoiceGet##property(qzHTHREAD thread, int32_t, qzARGS* args)                               \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnLong(NormalOf(Choice(a), items)->GetNumber(p));                                              \
    }
#define VK_CHOICE_STYLE_TEXT(property, items, p)                                                             \
    void BindSlideChoiceSet##property(qzHTHREAD thread, int32_t, qzARGS* args)                               \
    {                                                                                                        \
        CBSArgs a(args, "s", thread, true);                                                                  \
        NormalOf(Choice(a), items)->SetText(p, a.Str(1));                                                    \
    }                                                                                                        \
    void BindSlideChoiceGet##property(qzHTHREAD thread, int32_t, qzARGS* args)                               \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnStr(NormalOf(Choice(a), items)->GetText(p));                                                 \
    }

VK_CHOICE_STYLE_LONG(BackColor, false, SP_BackColor)
VK_CHOICE_STYLE_TEXT(BackStyle, false, SP_BackStyle)
VK_CHOICE_STYLE_LONG(ItemColor, true, SP_TextColor)
VK_CHOICE_STYLE_TEXT(FontName, true, SP_FontName)
VK_CHOICE_STYLE_TEXT(FontSize, true, SP_FontSize)
VK_CHOICE_STYLE_LONG(FontBold, true, SP_FontBold)
VK_CHOICE_STYLE_LONG(FontItalic, true, SP_FontItalic)

void BindSlideChoiceSetFontUnderline(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // FontBold and FontItalic take a Long and store it as given, but underline takes a Boolean and
    // stores any nonzero value as 1, so writes from here leave only 0 or 1.
    NormalOf(Choice(a), true)->SetNumber(SP_FontUnderline, a.Bool(1) != 0 ? 1 : 0);
}

void BindSlideChoiceGetFontUnderline(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Any nonzero stored number, including one written by another path, reads back as True through
    // ScriptBool.
    a.ReturnBool(ScriptBool(NormalOf(Choice(a), true)->GetNumber(SP_FontUnderline) != 0));
}

// Accepted and without effect: a choice's items never wrap.
void BindSlideChoiceSetWordWrap(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // The receiver is still fetched and the Boolean argument parsed, so the call gets the same
    // receiver and argument handling as the other setters; the value itself is dropped.
    Choice(a);
}

void BindSlideChoiceGetWordWrap(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    Choice(a);
    // Always returns 0, whatever was set.
    a.ReturnBool(0);
}

void BindSlideChoiceSetItemsTheme(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    // The theme object goes to SetItemsTheme as ObjectArg returns it; after that, ItemColor,
    // FontName, FontSize and the other item style properties act on this theme's Normal style.
    Choice(a)->SetItemsTheme(ObjectArg<CSlideButtonTheme>(a, 1));
}

void BindSlideChoiceGetItemsTheme(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(Choice(a)->GetItemsTheme());
}

// choice is marked maybe_unused so that an expression which does not name it still builds; all
// five uses below do name it.
#define VK_CHOICE_TEXT_GETTER(property, expression)                                                          \
    void BindSlideChoiceGet##property(qzHTHREAD thread, int32_t, qzARGS* args)                               \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        [[maybe_unused]] CSlideChoice* choice = Choice(a);                                                   \
        a.ReturnStr(expression);                                                                             \
    }

// The four Value getters differ only in the ValueKind they pass, so one GetValueText member
// answers Value, ValueLabel, ValueDataTag and ValueOrdinal, each as text.
VK_CHOICE_TEXT_GETTER(RESP, choice->GetRESP())
VK_CHOICE_TEXT_GETTER(Value, choice->GetValueText(CSlideChoice::ValueKind::Value))
VK_CHOICE_TEXT_GETTER(ValueLabel, choice->GetValueText(CSlideChoice::ValueKind::Label))
VK_CHOICE_TEXT_GETTER(ValueDataTag, choice->GetValueText(CSlideChoice::ValueKind::DataTag))
VK_CHOICE_TEXT_GETTER(ValueOrdinal, choice->GetValueText(CSlideChoice::ValueKind::Ordinal))
VISUALKIT_LONG_GETTER(SlideChoice, Choice, ACC, object->GetACC())
VISUALKIT_LONG_GETTER(SlideChoice, Choice, RT, object->GetRT())
VISUALKIT_LONG_GETTER(SlideChoice, Choice, RTTime, object->GetRTTime())
VISUALKIT_LONG_GETTER(SlideChoice, Choice, ResponseCount, object->GetResponseCount())
VISUALKIT_LONG_GETTER(SlideChoice, Choice, ChangeCount, object->GetChangeCount())

void BindSlideChoiceLoadVaryingProperties(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    // The context argument is passed to LoadVaryingProperties as ObjectArg returns it.
    Choice(a)->LoadVaryingProperties(ObjectArg<CSimpleContext>(a, 1));
}

// ---- items

VISUALKIT_ABSTRACT_LIFE(LifeSlideChoiceItem)
VISUALKIT_CAST(BindCastSlideChoiceItem, CSlideChoiceItem)
VISUALKIT_TEXT_PROPERTY(SlideChoiceItem, std::string, ChoiceItem, Value, SetValue, GetValue)
VISUALKIT_TEXT_PROPERTY(SlideChoiceItem, std::string, ChoiceItem, Label, SetLabel, GetLabel)
VISUALKIT_TEXT_PROPERTY(SlideChoiceItem, std::string, ChoiceItem, DataTag, SetDataTag, GetDataTag)
VISUALKIT_BOOL_PROPERTY(SlideChoiceItem, bool, ChoiceItem, IncludeACC, SetIncludeACC, GetIncludeACC)
VISUALKIT_LONG_GETTER(SlideChoiceItem, ChoiceItem, Ordinal, object->GetOrdinal())

VISUALKIT_CREATABLE_LIFE(LifeSlideChoiceItemCollection, CSlideChoiceItemCollection, true, true, true)
VISUALKIT_CAST(BindCastSlideChoiceItemCollection, CSlideChoiceItemCollection)
VISUALKIT_ABSTRACT_LIFE(LifeSlideChoiceItemManager)
VISUALKIT_CAST(BindCastSlideChoiceItemManager, CSlideChoiceItemManager)

// ---- responses

VISUALKIT_ABSTRACT_LIFE(LifeSlideChoiceResponse)
VISUALKIT_CAST(BindCastSlideChoiceResponse, CSlideChoiceResponse)
VISUALKIT_LONG_GETTER(SlideChoiceResponse, ChoiceResponse, RT, object->GetRT())
VISUALKIT_LONG_GETTER(SlideChoiceResponse, ChoiceResponse, RTTime, object->GetRTTime())
VISUALKIT_LONG_GETTER(SlideChoiceResponse, ChoiceResponse, State, object->GetState())

void BindSlideChoiceResponseGetItem(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The response's item, like its device below, is returned as an object straight from the
    // response's own getter.
    a.ReturnObject(ChoiceResponse(a)->GetItem());
}

void BindSlideChoiceResponseGetDevice(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(ChoiceResponse(a)->GetDevice());
}

VISUALKIT_CREATABLE_LIFE(LifeSlideChoiceResponseCollection, CSlideChoiceResponseCollection)
VISUALKIT_CAST(BindCastSlideChoiceResponseCollection, CSlideChoiceResponseCollection)
} // namespace visualkit
