#include "display/script/display_dialogs.h"

#include "core/runtime/context_values.h"
#include "display/controls/slide_dialog.h"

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

std::string ExperimentTitle()
{
    return qzxGetContextValue("Experiment");
}

int16_t ShowMessageDialog(CDisplayDevice* display, const std::string& prompt, int32_t buttons,
                          const std::string& title)
{
    return RunSlideDialog(display, prompt, MessageBoxCaptions(buttons), title);
}

int16_t ShowAnswerDialog(CDisplayDevice* display, const std::string& prompt,
                         const std::vector<std::string>& buttons, const std::string& title)
{
    std::vector<std::string> captions;
    for (size_t i = 0; i < buttons.size() && i < 3; ++i)
        if (i == 0 || !buttons[i].empty())
            captions.push_back(buttons[i]);
    return RunSlideDialog(display, prompt, captions, title);
}

std::string ShowInputDialog(CDisplayDevice* display, const std::string& prompt,
                            const std::string& defaultText, const std::string& title)
{
    return ShowSlideInputDialog(display, prompt, defaultText, title);
}
} // namespace visualkit
