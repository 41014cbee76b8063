#include "display/script/display_dialogs.h"

#include "core/runtime/context_values.h"
#include "platform/dialog/dialog.h"

namespace visualkit
{
namespace
{
// The answer's position among the set's buttons, from 1.
int16_t PositionOf(tessaly::DialogResult answer, uint32_t style)
{
    const auto buttons = tessaly::DialogButtonsOf(style);
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == answer)
            return static_cast<int16_t>(i + 1);
    return 0;
}

constexpr int32_t kClearButton = 3;
} // namespace

std::vector<std::string> MessageBoxCaptions(int32_t buttons)
{
    switch (buttons & 0xF)
    {
    case 0:
        return {"OK"};
    case 1:
        return {"OK", "Cancel"};
    case 2:
        return {"Abort", "Retry", "Ignore"};
    case 3:
        return {"Yes", "No", "Cancel"};
    case 4:
        return {"Yes", "No"};
    case 5:
        return {"Retry", "Cancel"};
    case 6:
        return {"Cancel", "Try", "Continue"};
    default:
        return {};
    }
}

std::string ExperimentTitle()
{
    return qzxGetContextValue("Experiment");
}

int16_t ShowMessageDialog(const std::string& prompt, int32_t buttons, const std::string& title)
{
    // The sets the dialog layer knows are shown as its message boxes (with
    // their icon and default button); the others as a choice of captions.
    const int32_t set = buttons & 0xF;
    if (set <= 5)
    {
        const uint32_t style = static_cast<uint32_t>(buttons) & 0x3FF;
        return PositionOf(tessaly::ShowMessageBox(prompt, title, style), style);
    }
    return ShowAnswerDialog(prompt, MessageBoxCaptions(buttons), title);
}

int16_t ShowAnswerDialog(const std::string& prompt, const std::vector<std::string>& buttons,
                         const std::string& title)
{
    tessaly::ChoiceRequest request{prompt, title, {}, false, {}};
    for (size_t i = 0; i < buttons.size() && i < 3; ++i)
        if (i == 0 || !buttons[i].empty())
            request.buttons.push_back(buttons[i]);
    const int32_t chosen = tessaly::ShowChoiceDialog(request).button;
    // A back-end's answer outside the buttons counts as closing.
    return chosen >= 1 && chosen <= static_cast<int32_t>(request.buttons.size())
               ? static_cast<int16_t>(chosen)
               : 0;
}

std::string ShowInputDialog(const std::string& prompt, const std::string& defaultText,
                            const std::string& title)
{
    tessaly::ChoiceRequest request{prompt, title, {"OK", "Cancel", "Clear"}, true, defaultText};
    tessaly::ChoiceAnswer answer = tessaly::ShowChoiceDialog(request);
    // Clear empties the box: asked again until another button ends it,
    // bounded so that a back-end that always clears cannot hold the run.
    for (int i = 0; answer.button == kClearButton && i < 100; ++i)
    {
        request.defaultText.clear();
        answer = tessaly::ShowChoiceDialog(request);
    }
    return answer.button == 1 ? answer.text : defaultText;
}
} // namespace visualkit
