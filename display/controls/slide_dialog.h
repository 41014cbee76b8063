// The display's dialogs (message, answer, ask and input boxes) shown as a
// temporary slide on the display itself: laid out from the display's size
// and the texts, answered through the button devices and the default
// keyboard, with the run loop turning while the script waits; the screen
// under the dialog is put back as it was when it closes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CDisplayDevice;
class CInputMaskManager;

namespace visualkit
{
// The measured texts a dialog is laid out from.
struct SlideDialogTexts
{
    int32_t titleWidth = 0;
    int32_t titleHeight = 0;
    // Width and height of each line of the prompt.
    std::vector<std::pair<int32_t, int32_t>> lines;
};

// Where a dialog's parts go, in pixels, for a display of V x H.
struct SlideDialogLayout
{
    int32_t titleHeight = 0;  // t: also the close button's width and height
    int32_t promptTop = 0;    // within the dialog
    int32_t promptHeight = 0; // C
    int32_t textBoxTop = 0;   // input dialogs
    int32_t textBoxHeight = 0;
    int32_t textBoxWidth = 0;
    int32_t width = 0; // the dialog's
    int32_t height = 0;
    int32_t buttonWidth = 0; // Z
    int32_t buttonGap = 0;   // o
    int32_t rowBottom = 0;   // the lower edge of the button row within the dialog's inside
};

SlideDialogLayout LayoutSlideDialog(int32_t displayWidth, int32_t displayHeight,
                                    const SlideDialogTexts& texts, size_t captionCount, bool inputDialog);

// The horizontal places of n (1 to 3) answer buttons in a dialog of the
// width and border: their X texts and alignments.
struct SlideDialogButtonPlace
{
    std::string x;
    std::string align;
};
std::vector<SlideDialogButtonPlace> PlaceSlideDialogButtons(size_t count, int32_t dialogWidth,
                                                            int32_t borderWidth, int32_t buttonWidth,
                                                            int32_t gap);

// The key name the keyboard answers for a typed character, and back.
std::string CharToKeyName(char c);
// The name of one UTF-8 character (one byte or several).
std::string CharToKeyName(std::string_view character);
std::string KeyNamesToText(std::string text);

// The answer a dialog's masks collected: 0 for ESCAPE or the close
// button, the answer button's position (1 to 3) otherwise.
int16_t GetSlideDialogResult(CInputMaskManager* manager);

// A dialog without text box: the chosen answer (0 also when nothing could
// be shown). Raises -999 when the run has no button device.
int16_t RunSlideDialog(CDisplayDevice* display, std::string_view prompt,
                       const std::vector<std::string>& captions, std::string_view title);
// An input dialog (OK, Cancel, Clear): the text confirmed, or the default
// text when it was cancelled, closed or could not be shown.
std::string ShowSlideInputDialog(CDisplayDevice* display, std::string_view prompt,
                                 std::string_view defaultText, std::string_view title);
} // namespace visualkit
