// Bindings of DisplayDevice's dialogs. Every argument but MsgBox's buttons
// is a Variant, read as its text; the arguments given choose the defaults.
#include "display/engine/display_device.h"
#include "display/script/display_dialogs.h"
#include "display/script/visual_bindings.h"

namespace visualkit
{
namespace
{
// A Variant argument as text: Empty, Null and a left-out argument read as
// an empty text; a value with no text (an object, an array) is refused.
std::string VariantText(const CBSArgs& a, int32_t n)
{
    qzVARIANT value = a.Variant(n);
    struct Clear
    {
        qzVARIANT& v;
        ~Clear() { QzvmClearVariant(&v); }
    } clear{value};
    if (value.type == QZVT_EMPTY || value.type == QZVT_NULL || value.type == QZVT_ERROR)
        return std::string();
    if (value.type != QZVT_STRING && QzvmConvertVariant(&value, QZVT_STRING) != 0)
        ThrowScriptError(kErrInvalidParameter);
    std::string text = QzvmLockString(a.GetThread(), value.strVal);
    QzvmUnlockString(a.GetThread(), value.strVal);
    return text;
}

int16_t MessageBoxAnswer(const CBSArgs& a)
{
    CDisplayDevice* display = Self<CDisplayDevice>(a);
    const int32_t given = a.GetArgCount();
    const std::string prompt = VariantText(a, 1);
    const int32_t buttons = given >= 2 ? a.Int(2) : 0;
    const std::string title = given >= 3 ? VariantText(a, 3) : ExperimentTitle();
    return ShowMessageDialog(display, prompt, buttons, title);
}

// InputBox and AskBox differ only in the title of their two-argument form:
// InputBox's is empty, AskBox's the experiment's name.
std::string TextQuestion(const CBSArgs& a, bool askBox)
{
    CDisplayDevice* display = Self<CDisplayDevice>(a);
    const int32_t given = a.GetArgCount();
    const std::string prompt = VariantText(a, 1);
    const std::string defaultText = given >= 2 ? VariantText(a, 2) : std::string();
    std::string title;
    if (given >= 3)
        title = VariantText(a, 3);
    else if (given == 1 || askBox)
        title = ExperimentTitle();
    return ShowInputDialog(display, prompt, defaultText, title);
}
} // namespace

void BindDisplayDeviceMsgBoxSub(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "viv", thread, true, count - 1);
    MessageBoxAnswer(a);
}

void BindDisplayDeviceMsgBox(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "viv", thread, true, count - 1);
    a.ReturnInt(MessageBoxAnswer(a));
}

void BindDisplayDeviceAnswerBox(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "vvvvv", thread, true, count - 1);
    CDisplayDevice* display = Self<CDisplayDevice>(a);
    const int32_t given = a.GetArgCount();
    const std::string prompt = VariantText(a, 1);
    std::vector<std::string> buttons;
    if (given == 1)
        buttons = {"OK", "Cancel"};
    for (int32_t n = 2; n <= given && n <= 4; ++n)
        buttons.push_back(VariantText(a, n));
    const std::string title = given >= 5 ? VariantText(a, 5) : ExperimentTitle();
    a.ReturnInt(ShowAnswerDialog(display, prompt, buttons, title));
}

void BindDisplayDeviceInputBox(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "vvv", thread, true, count - 1);
    a.ReturnStr(TextQuestion(a, false));
}

void BindDisplayDeviceAskBox(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "vvv", thread, true, count - 1);
    a.ReturnStr(TextQuestion(a, true));
}
} // namespace visualkit
