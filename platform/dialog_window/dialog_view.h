// A dialog of the dialog layer as a picture and its input, apart from any
// window: message boxes, choices, the pages of a main window, messages with
// links and progress windows, laid out in pixels, drawn onto a surface with
// the drawing layer (cairo and pango), and answered by keys and the mouse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog/dialog.h"
#include "platform/display/surface.h"

namespace tessaly::dialogs
{

using display::Rect;

// The keys a dialog answers, apart from the letters it is given as text.
enum class DialogKey
{
    Tab,
    Enter,
    Escape,
    Space,
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    Backspace,
};

// Link colour and the rest, as COLORREF (0x00BBGGRR).
inline constexpr uint32_t kDialogFaceColor = 0xF0F0F0;
inline constexpr uint32_t kDialogWhite = 0xFFFFFF;
inline constexpr uint32_t kButtonFaceColor = 0xE1E1E1;
inline constexpr uint32_t kDefaultEdgeColor = 0xD77800; // the default button's blue frame
inline constexpr uint32_t kLinkColor = 0xCC6600;
inline constexpr uint32_t kDisabledTextColor = 0x838383;
inline constexpr uint32_t kDisabledFaceColor = 0xCCCCCC;
inline constexpr uint32_t kDisabledEdgeColor = 0xBFBFBF;

// The room a dialog has on the screen (its work area), in pixels; zero
// where it does not matter.
struct ScreenRoom
{
    int32_t width = 0;
    int32_t height = 0;
};

class DialogView
{
public:
    struct Button
    {
        std::string caption; // as shown, without its access-key marker
        int32_t id = 0;
        Rect rect;
        char accessKey = 0; // lower case; 0 for none
    };
    struct Label
    {
        std::string text;
        Rect rect;
        uint32_t align = 0; // 0 left, 1 centred, 2 right
        bool bold = false;
    };

    // A message box: the text (wrapped, and in a box that scrolls when it
    // is long), the style's icon and buttons.
    static DialogView ForMessage(const DialogRequest& request);
    // A choice: the text, a text box when asked for, and the caller's
    // buttons (none: OK closes it).
    static DialogView ForChoice(const ChoiceRequest& request);
    // A page laid out by its template. A template larger than the room is
    // laid out smaller, its dialog units scaled alike across and down so
    // that it fits; the font keeps its size (its text wraps and scrolls in
    // the smaller box), so it stays as readable as on a large screen.
    static DialogView ForPage(const PageRequest& request, ScreenRoom room = {});
    // The message dialog with links: a white text box in which the links
    // are underlined and can be clicked, and OK; it fits the room as pages
    // do.
    static DialogView ForLinkMessage(const LinkMessageRequest& request, ScreenRoom room = {});
    // A progress window: fields as label and value rows; a field without a
    // label is a centred line.
    static DialogView ForProgress(std::string_view title, const std::vector<ProgressField>& fields);

    const std::string& GetTitle() const { return m_title; }
    // Disabled: drawn greyed, and no key or click changes or answers it.
    bool IsEnabled() const { return m_enabled; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    const std::vector<Button>& GetButtons() const { return m_buttons; }
    const std::vector<Label>& GetLabels() const { return m_labels; }
    // The text box's rectangle (empty without one) and its text.
    const Rect& GetTextBox() const { return m_textBox; }
    const std::string& GetText() const { return m_text; }
    // The text box's lines as wrapped, and the first one shown.
    size_t GetLineCount() const { return m_lines.size(); }
    size_t GetVisibleLines() const;
    size_t GetScroll() const { return m_scroll; }
    // The rectangle of the link's first piece on the picture (empty when it
    // is scrolled out of sight or there is no such link).
    Rect GetLinkRect(size_t index) const;
    const Rect& GetInputBox() const { return m_inputBox; }
    const std::string& GetInputText() const { return m_input; }
    // The button that has the keyboard focus (its index; -1: the text box
    // of a choice has it).
    int32_t GetFocus() const { return m_focus; }

    void Draw(display::Surface& surface) const;

    // Input; each returns true when the picture changed.
    bool OnKey(DialogKey key, bool shift, bool alt);
    // Typed text (UTF-8): into the text box when there is one and Alt is not
    // held, else the buttons' access keys.
    bool OnText(const std::string& text, bool alt);
    bool OnButtonDown(int32_t x, int32_t y);
    bool OnButtonUp(int32_t x, int32_t y);
    // Positive: towards the start of the text.
    bool OnWheel(int32_t x, int32_t y, int32_t notches);
    // The window's close box: the cancel button's answer where there is one.
    bool OnClose();

    // The id of the button that ended the dialog.
    std::optional<int32_t> GetAnswer() const { return m_answer; }
    // A link clicked since the last call, to be opened by the caller.
    std::optional<std::string> TakeLink();

private:
    struct Run
    {
        std::string text;
        int32_t x = 0;
        int32_t width = 0;
        int32_t link = -1;
    };
    using Line = std::vector<Run>;

    void Press(int32_t id);
    // The keyboard on the default button.
    void FocusDefault();
    void WrapText(int32_t width);
    bool ScrollBy(int64_t lines);
    int32_t ButtonAt(int32_t x, int32_t y) const;
    Rect TextArea() const;

    std::string m_title;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_background = kDialogFaceColor;
    std::vector<Button> m_buttons;
    std::vector<Label> m_labels;
    int32_t m_defaultId = 0;
    int32_t m_cancelId = 0;
    bool m_closable = true;
    bool m_enabled = true;
    uint32_t m_icon = 0; // the style's icon bits
    Rect m_iconRect;
    std::string m_logo;
    Rect m_logoRect;

    std::string m_text;
    Rect m_textBox; // empty: the text is a plain label-like area in m_textArea
    Rect m_textArea;
    bool m_boxed = false;
    std::vector<std::string> m_links;
    std::vector<Line> m_lines;
    int32_t m_lineHeight = 13;
    size_t m_scroll = 0;

    Rect m_inputBox;
    std::string m_input;
    int32_t m_focus = 0;
    int32_t m_pressed = -1;
    int32_t m_pressedLink = -1;
    std::optional<int32_t> m_answer;
    std::optional<std::string> m_clickedLink;
};

// Pixels of dialog units in the dialog font.
int32_t DialogUnitsToX(int32_t units);
int32_t DialogUnitsToY(int32_t units);

// The caption as shown and its access key: "&Next" shows "Next" with n;
// a caption without a marker has its first letter as its key.
std::string StripAccessMarker(const std::string& caption, char& key);

} // namespace tessaly::dialogs
