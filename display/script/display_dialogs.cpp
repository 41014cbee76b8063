#include "display/script/display_dialogs.h"

#include "core/runtime/context_values.h"
#include "display/controls/slide_dialog.h"
#include "display/engine/display_device.h"
#include "platform/dialog/dialog.h"

namespace visualkit
{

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

namespace
{
// Clear asks again with an empty box at most this often.
constexpr int32_t kMaxOutsideClears = 100;

// A display that was never opened has no window to show a slide in: the
// dialog is asked through the dialog layer instead, in a window, on the
// terminal, or answered by default.
bool HasScreen(CDisplayDevice* display)
{
    return display && display->GetWindow() != nullptr;
}

int16_t AskOutsideDisplay(const std::string& prompt, const std::vector<std::string>& captions,
                          const std::string& title)
{
    return int16_t(tessaly::ShowChoiceDialog({prompt, title, captions, false, {}}).button);
}
} // namespace

std::string ExperimentTitle()
{
    return qzxGetContextValue("Experiment");
}

int16_t ShowMessageDialog(CDisplayDevice* display, const std::string& prompt, int32_t buttons,
                          const std::string& title)
{
    if (!HasScreen(display))
        return AskOutsideDisplay(prompt, MessageBoxCaptions(buttons), title);
    return RunSlideDialog(display, prompt, MessageBoxCaptions(buttons), title);
}

int16_t ShowAnswerDialog(CDisplayDevice* display, const std::string& prompt,
                         const std::vector<std::string>& buttons, const std::string& title)
{
    std::vector<std::string> captions;
    for (size_t i = 0; i < buttons.size() && i < 3; ++i)
        if (i == 0 || !buttons[i].empty())
            captions.push_back(buttons[i]);
    if (!HasScreen(display))
        return AskOutsideDisplay(prompt, captions, title);
    return RunSlideDialog(display, prompt, captions, title);
}

std::string ShowInputDialog(CDisplayDevice* display, const std::string& prompt,
                            const std::string& defaultText, const std::string& title)
{
    if (HasScreen(display))
        return ShowSlideInputDialog(display, prompt, defaultText, title);
    // OK gives what was typed; Clear asks again with an empty box; Cancel
    // and closing give the default text.
    tessaly::ChoiceRequest request{prompt, title, {"OK", "Cancel", "Clear"}, true, defaultText};
    for (int32_t i = 0; i <= kMaxOutsideClears; ++i)
    {
        const tessaly::ChoiceAnswer answer = tessaly::ShowChoiceDialog(request);
        if (answer.button == 1)
            return answer.text;
        if (answer.button != 3)
            break;
        request.defaultText.clear();
    }
    return defaultText;
}
} // namespace visualkit
