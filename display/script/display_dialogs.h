// The dialogs a script asks through a DisplayDevice (MsgBox, AnswerBox,
// AskBox, InputBox): their buttons, titles and results, shown as slides on
// the display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDisplayDevice;

namespace visualkit
{
// The captions of a message box's button set (the low four bits of
// buttons; sets 7 to 15 have none, and the dialog can only be closed).
std::vector<std::string> MessageBoxCaptions(int32_t buttons);

// The title of a dialog that names none: the experiment's name.
std::string ExperimentTitle();

// A message box on the display: the position of the chosen button from 1,
// 0 when it was closed.
int16_t ShowMessageDialog(CDisplayDevice* display, const std::string& prompt, int32_t buttons,
                          const std::string& title);

// A dialog with the script's own answers: button1 always, button2 and
// button3 only when they are not empty. The result as above.
int16_t ShowAnswerDialog(CDisplayDevice* display, const std::string& prompt,
                         const std::vector<std::string>& buttons, const std::string& title);

// A text question with OK, Cancel and Clear: the text typed when it is
// confirmed, the default text when it is cancelled or closed; Clear asks
// again with an empty box.
std::string ShowInputDialog(CDisplayDevice* display, const std::string& prompt,
                            const std::string& defaultText, const std::string& title);
} // namespace visualkit
