/*
 * Lays out, paints and drives simple dialogs: message boxes, choice dialogs with an optional input
 * line, pages scaled from a dialog-unit template, a page with clickable links, and a progress
 * panel. Each For* factory returns a DialogView whose rectangles, wrapped text runs, labels and
 * buttons are all in pixels. ForMessage reuses the layout from ForChoice, and ForLinkMessage
 * reuses the one from ForPage. Draw paints the current state onto a surface. The On* handlers move
 * focus, scroll, track the pressed button or link, edit the input text and record the first answer
 * through Press. All measuring goes through one mutex-guarded TextMeter, and dialog units are
 * converted with base units that are measured once per process.
 */
#include "platform/dialog_window/dialog_view.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/gfx/draw_context.h"

namespace tessaly::dialogs
{
namespace
{
using gfx::DrawContext;
using gfx::FontSpec;

// Pixel sizes used by the fixed layouts (message, choice, progress); template pages take their
// sizes from dialog units instead.
constexpr int32_t kMargin = 11;
constexpr int32_t kButtonWidth = 75;
constexpr int32_t kButtonHeight = 23;
constexpr int32_t kButtonGap = 6;
constexpr int32_t kIconSize = 32;
constexpr int32_t kMessageTextWidth = 420;
constexpr int32_t kMessageTextMaxHeight = 360;
constexpr int32_t kScrollBarWidth = 14;
constexpr int32_t kBoxPadding = 3;
constexpr uint32_t kEdgeColor = 0xADADAD;
constexpr uint32_t kBoxEdgeColor = 0x7A7A7A;
constexpr uint32_t kPressedColor = 0xF7E4CC;
constexpr uint32_t kTrackColor = 0xF0F0F0;
constexpr uint32_t kThumbColor = 0xC0C0C0;

// Every measurement and every draw uses this face, so wrapped widths agree with what is painted;
// only the bold and underline flags vary.
FontSpec DialogFont(bool bold = false, bool underline = false)
{
    FontSpec font;
    font.face = "Segoe UI";
    font.height = -11;
    font.bold = bold;
    font.underline = underline;
    return font;
}

// Measures text in the dialog font on a scratch surface of its own.
class TextMeter
{
public:
    // A function-local static, so it is built once, on first use, even when several threads call
    // this at the same time.
    static TextMeter& Get()
    {
        static TextMeter meter;
        return meter;
    }
    // The lock is needed because the scratch context's font is set on every call and is shared by
    // all callers. Without a context, the fallback assumes 7 px per byte and 15 px height, so "OK"
    // measures {14, 15}.
    gfx::Size Extent(std::string_view text, bool bold = false)
    {
        std::lock_guard guard(m_lock);
        if (!m_dc)
            return {int32_t(text.size()) * 7, 15};
        m_dc->SetFont(DialogFont(bold));
        return m_dc->GetTextExtent(text);
    }

private:
    // If the 1x1 surface or its context cannot be made, m_dc stays null and Extent falls back to
    // its fixed estimate.
    TextMeter()
    {
        if (display::Surface::Create({1, 1, display::PixelFormat::Xrgb8888, display::MemoryKind::System},
                                     nullptr, m_scratch) == display::kOk)
            DrawContext::Open(*m_scratch, m_dc);
    }
    std::mutex m_lock;
    std::shared_ptr<display::Surface> m_scratch;
    std::unique_ptr<DrawContext> m_dc;
};

// These defaults equal what the lambda below computes from the fallback meter: 52 letters at 7 px
// make 364, so (364 / 26 + 1) / 2 = 7; the height is 15.
struct BaseUnits
{
    int32_t cx = 7;
    int32_t cy = 15;
};

// The dialog font's average character width and height, as dialog units
// are counted from.
const BaseUnits& GetBaseUnits()
{
    static const BaseUnits units = []
    {
        BaseUnits u;
        TextMeter& meter = TextMeter::Get();
        const int32_t all = meter.Extent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").cx;
        // This is the average width over the 52 letters, halved with rounding up. For example, 364
        // px gives (14 + 1) / 2 = 7. The result is never less than 1, so later divisions are safe.
        u.cx = std::max(1, (all / 26 + 1) / 2);
        u.cy = std::max(1, meter.Extent("Ay").cy);
        return u;
    }();
    return units;
}

// The rectangle in pixels, its dialog units scaled by the factor (1: as
// the template has them).
Rect UnitsRect(const DialogUnitsRect& r, double scale = 1.0)
{
    // Truncates toward zero after scaling. With cx 7, 7 units give 12 px, and at scale 0.5 that
    // becomes 6.
    auto px = [scale](int32_t pixels) { return int32_t(double(pixels) * scale); };
    const int32_t left = px(DialogUnitsToX(r.x)), top = px(DialogUnitsToY(r.y));
    // Width and height are scaled on their own and added to the scaled corner, so each edge rounds
    // separately.
    return {left, top, left + px(DialogUnitsToX(r.width)), top + px(DialogUnitsToY(r.height))};
}

// The smallest a page is laid out, against its template: below it the
// buttons and boxes would no longer hold their captions.
constexpr double kSmallestPageScale = 0.5;

// Half-open: the right and bottom edges are outside, and an empty rectangle contains no point.
bool Inside(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The length of the UTF-8 sequence that starts with the byte.
size_t SequenceLength(unsigned char c)
{
    // Continuation bytes and invalid lead bytes count as 1, so any walk that uses this always
    // moves forward.
    return c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
}

// A lone '\r' also becomes a break. For example, "a\r\r\nb\rc" becomes "a\nb\nc".
std::string Normalised(const std::string& text)
{
    // "\r\r\n" and "\r\n" are one line break, as the edit boxes show them;
    // tabs are blanks.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '\r')
        {
            while (i + 1 < text.size() && text[i + 1] == '\r')
                ++i;
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += '\n';
        }
        else
            out += c == '\t' ? ' ' : c;
    }
    return out;
}

// The null brush leaves the inside untouched, so only the one-pixel outline is drawn.
void Frame(DrawContext& dc, const Rect& r, uint32_t color)
{
    dc.SetPen({gfx::PenStyle::Solid, 1, color});
    dc.SetBrush({gfx::BrushStyle::Null, 0});
    dc.Rectangle(r.left, r.top, r.right, r.bottom);
}

// align 1 centres, 2 right-aligns and any other value left-aligns. kDtNoClip leaves clipping to
// the caller's clip rectangle.
void DrawLines(DrawContext& dc, const std::vector<std::string>& lines, const Rect& r, uint32_t align,
               int32_t lineHeight, bool bold, uint32_t color)
{
    dc.SetFont(DialogFont(bold));
    dc.SetTextColor(color);
    dc.SetBackgroundMode(gfx::BackgroundMode::Transparent);
    int32_t y = r.top;
    for (const std::string& line : lines)
    {
        Rect row{r.left, y, r.right, y + lineHeight};
        const uint32_t flags = gfx::kDtSingleLine | gfx::kDtNoClip |
                               (align == 1   ? gfx::kDtCenter
                                : align == 2 ? gfx::kDtRight
                                             : gfx::kDtLeft);
        dc.DrawText(line, row, flags);
        y += lineHeight;
    }
}

// Splits the text into the lines that fit the width, at blanks where it
// can and inside a word longer than the line.
std::vector<std::string> WrapPlain(const std::string& text, int32_t width, bool bold)
{
    std::vector<std::string> out;
    TextMeter& meter = TextMeter::Get();
    size_t start = 0;
    const std::string all = Normalised(text);
    // Using <= runs one more pass after a trailing newline. So "a\n" gives {"a", ""}, and empty
    // text gives a single empty line.
    while (start <= all.size())
    {
        const size_t end = std::min(all.find('\n', start), all.size());
        const std::string paragraph = all.substr(start, end - start);
        std::string line;
        size_t i = 0;
        while (i < paragraph.size())
        {
            size_t wordEnd = paragraph.find(' ', i);
            wordEnd = wordEnd == std::string::npos ? paragraph.size() : wordEnd;
            const std::string word = paragraph.substr(i, wordEnd - i);
            const std::string candidate = line.empty() ? word : line + " " + word;
            // The first word on a line is taken whatever its width, so a word wider than the limit
            // stays whole on its own line. ForPage relies on this with width 1, which yields one
            // word per line.
            if (line.empty() || meter.Extent(candidate, bold).cx <= width)
                line = candidate;
            else
            {
                out.push_back(line);
                line = word;
            }
            // Skips exactly the one blank that ended the word; further blanks become empty words
            // joined with single blanks.
            i = wordEnd + 1;
        }
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

// Buttons of the standard size in a row centred in the width.
std::vector<DialogView::Button> ButtonRow(const std::vector<std::pair<std::string, int32_t>>& captions,
                                          int32_t width, int32_t top)
{
    std::vector<DialogView::Button> buttons;
    const int32_t n = int32_t(captions.size());
    // The start is centred on standard-width buttons, so wider captions push the row past the
    // centre. Two buttons in 200 px: 2*75 + 6 = 156, so x starts at 22.
    int32_t x = (width - (n * kButtonWidth + (n - 1) * kButtonGap)) / 2;
    for (const auto& [caption, id] : captions)
    {
        DialogView::Button b;
        b.caption = StripAccessMarker(caption, b.accessKey);
        b.id = id;
        // A button is at least 75 px wide, otherwise its caption plus 16 px.
        const int32_t w = std::max(kButtonWidth, TextMeter::Get().Extent(b.caption).cx + 16);
        b.rect = {x, top, x + w, top + kButtonHeight};
        x += w + kButtonGap;
        buttons.push_back(std::move(b));
    }
    return buttons;
}

} // namespace

// Four horizontal dialog units make one base width, and integer division truncates. With cx 7, 309
// units give 2163 / 4 = 540 px.
int32_t DialogUnitsToX(int32_t units)
{
    return units * GetBaseUnits().cx / 4;
}

// Eight vertical dialog units make one base height. With cy 15, 176 units give 330 px.
int32_t DialogUnitsToY(int32_t units)
{
    return units * GetBaseUnits().cy / 8;
}

// "&&" shows one '&' and sets no key, a trailing lone '&' is kept, and only the first marked
// character becomes the key, in lower case. "&Retry" gives "Retry" and 'r'; "Save && Exit" has no
// marker, so the key falls back to 's'.
std::string StripAccessMarker(const std::string& caption, char& key)
{
    std::string shown;
    key = 0;
    for (size_t i = 0; i < caption.size(); ++i)
    {
        if (caption[i] == '&' && i + 1 < caption.size())
        {
            ++i;
            if (caption[i] != '&' && !key)
                key = char(std::tolower(static_cast<unsigned char>(caption[i])));
        }
        shown += caption[i];
    }
    if (!key)
        for (char c : shown)
            if (std::isalnum(static_cast<unsigned char>(c)))
            {
                key = char(std::tolower(static_cast<unsigned char>(c)));
                break;
            }
    return shown;
}

// ---- building

DialogView DialogView::ForMessage(const DialogRequest& request)
{
    std::vector<std::pair<std::string, int32_t>> captions;
    for (DialogResult b : DialogButtonsOf(request.style))
        captions.emplace_back(DialogButtonLabel(b), int32_t(b));
    DialogView view;
    view.m_title = request.caption;
    // The icon is taken from the style's masked bits; zero means no icon, and Draw and the icon
    // layout below both test for that.
    view.m_icon = request.style & 0xF0;
    const std::vector<DialogResult> buttons = DialogButtonsOf(request.style);
    view.m_defaultId = int32_t(DialogDefaultAnswer(request.style));
    // The close box and Escape answer Cancel where the box has it, and OK
    // where that is its only button; Yes/No and Abort/Retry/Ignore must be
    // answered with a button.
    for (DialogResult b : buttons)
        if (b == DialogIdCancel)
            view.m_cancelId = DialogIdCancel;
    // A single button overrides Cancel, so a lone OK is what Escape and the close box answer. The
    // dialog is closable only when an id other than 0 was chosen.
    if (buttons.size() == 1)
        view.m_cancelId = int32_t(buttons.front());
    view.m_closable = view.m_cancelId != 0;

    // Only the layout is borrowed from ForChoice. Its default, cancel, closable and focus settings
    // are dropped, because just the fields copied below are used.
    ChoiceRequest layout{request.text, request.caption, {}, false, {}};
    for (const auto& c : captions)
        layout.buttons.push_back(c.first);
    DialogView laid = ForChoice(layout);
    view.m_width = laid.m_width;
    view.m_height = laid.m_height;
    view.m_text = laid.m_text;
    view.m_textArea = laid.m_textArea;
    view.m_textBox = laid.m_textBox;
    view.m_boxed = laid.m_boxed;
    view.m_lines = laid.m_lines;
    view.m_lineHeight = laid.m_lineHeight;
    view.m_buttons = laid.m_buttons;
    // ForChoice numbered the buttons 1..n in caption order; ButtonRow keeps that order, so index i
    // maps back to the real result.
    for (size_t i = 0; i < view.m_buttons.size(); ++i)
        view.m_buttons[i].id = captions[i].second;
    if (view.m_icon)
    {
        // The icon at the left; the text moves right of it.
        const int32_t shift = kIconSize + kMargin;
        // The shift is 43 px. The text moves by all of it and the buttons by 21, half of it, so
        // the row stays centred in the wider window.
        view.m_iconRect = {kMargin, kMargin, kMargin + kIconSize, kMargin + kIconSize};
        view.m_width += shift;
        for (Rect* r : {&view.m_textArea, &view.m_textBox})
            if (!r->IsEmpty())
                r->left += shift, r->right += shift;
        for (Button& b : view.m_buttons)
            b.rect.left += shift / 2, b.rect.right += shift / 2;
        // Keeps room for the icon, its margins and a button row: 32 + 22 + 23 + 11 = 88 px at
        // least.
        view.m_height = std::max(view.m_height, kIconSize + 2 * kMargin + kButtonHeight + kMargin);
    }
    view.FocusDefault();
    return view;
}

DialogView DialogView::ForChoice(const ChoiceRequest& request)
{
    DialogView view;
    view.m_title = request.caption;
    view.m_text = Normalised(request.text);
    view.m_lineHeight = TextMeter::Get().Extent("Ay").cy;
    std::vector<std::pair<std::string, int32_t>> captions;
    // Ids start at 1, so 0 stays free for the single OK added when there are no buttons.
    for (size_t i = 0; i < request.buttons.size(); ++i)
        captions.emplace_back(request.buttons[i], int32_t(i + 1));
    // Without buttons the dialog can only be closed: OK closes it (0).
    if (captions.empty())
        captions.emplace_back("OK", 0);
    view.m_defaultId = captions.front().second;
    view.m_cancelId = 0;
    view.m_closable = true;

    // The text's width: as wide as its longest line up to the limit, and
    // at least as wide as the buttons.
    int32_t buttonsWidth = -kButtonGap;
    for (const auto& c : captions)
    {
        char key = 0;
        buttonsWidth +=
            std::max(kButtonWidth, TextMeter::Get().Extent(StripAccessMarker(c.first, key)).cx + 16) +
            kButtonGap;
    }
    int32_t textWidth = 0;
    // Line widths are measured at the 420 px limit, and the text is wrapped again at the chosen
    // width below.
    for (const std::string& line : WrapPlain(view.m_text, kMessageTextWidth, false))
        textWidth = std::max(textWidth, TextMeter::Get().Extent(line).cx);
    // The text width is kept within 160..420 px. With buttons of 156 px, 156 - 22 = 134, and a 50
    // px text still gets 160. Wider buttons widen the window later, not the text.
    textWidth = std::clamp(std::max(textWidth, buttonsWidth - 2 * kMargin), 160, kMessageTextWidth);
    view.m_links.clear();
    view.WrapText(textWidth);
    int32_t textHeight = int32_t(view.m_lines.size()) * view.m_lineHeight;
    int32_t width = textWidth + 2 * kMargin;
    // Text taller than 360 px goes into a scrolling box and the dialog height stops growing.
    if (textHeight > kMessageTextMaxHeight)
    {
        // A long text scrolls in a box of its own.
        view.m_boxed = true;
        // The box adds the scroll bar, padding on both sides and one frame pixel per side.
        // TextArea subtracts exactly these again, so its width is still textWidth.
        view.m_textBox = {kMargin, kMargin, kMargin + textWidth + kScrollBarWidth + 2 * kBoxPadding + 2,
                          kMargin + kMessageTextMaxHeight};
        view.WrapText(textWidth);
        textHeight = kMessageTextMaxHeight;
        width = view.m_textBox.right + kMargin;
    }
    else
        view.m_textArea = {kMargin, kMargin, kMargin + textWidth, kMargin + textHeight};
    int32_t y = kMargin + std::max(textHeight, 1) + kMargin;
    if (request.textBox)
    {
        view.m_inputBox = {kMargin, y, width - kMargin, y + kButtonHeight};
        view.m_input = request.defaultText;
        y = view.m_inputBox.bottom + kMargin;
        // A focus of -1 means the input line. OnKey, OnText and Draw all treat -1 that way, and
        // the Tab cycle puts it before the buttons.
        view.m_focus = -1;
    }
    width = std::max(width, buttonsWidth + 2 * kMargin);
    // A non-zero right edge marks an input box; it is stretched to match the width after the
    // buttons may have widened it.
    if (view.m_inputBox.right)
        view.m_inputBox.right = width - kMargin;
    view.m_buttons = ButtonRow(captions, width, y);
    view.m_width = width;
    view.m_height = y + kButtonHeight + kMargin;
    return view;
}

DialogView DialogView::ForPage(const PageRequest& request, ScreenRoom room)
{
    DialogView view;
    view.m_title = request.title;
    view.m_background = kDialogWhite;
    view.m_enabled = request.enabled;
    // A template larger than the room is scaled down alike in both
    // directions; the font stays.
    double scale = 1.0;
    // Example: a 309 x 176 template with base units 7 and 15 is 540 x 330 px. A room of 400 x 300
    // gives min(0.74, 0.91) = 0.74. A room size of 0 or less sets no limit, and the scale never
    // drops below 0.5.
    const int32_t fullWidth = DialogUnitsToX(request.width), fullHeight = DialogUnitsToY(request.height);
    if (room.width > 0 && fullWidth > room.width)
        scale = std::min(scale, double(room.width) / double(fullWidth));
    if (room.height > 0 && fullHeight > room.height)
        scale = std::min(scale, double(room.height) / double(fullHeight));
    scale = std::max(scale, kSmallestPageScale);
    const Rect client = UnitsRect({0, 0, request.width, request.height}, scale);
    view.m_width = client.Width();
    view.m_height = client.Height();
    view.m_lineHeight = TextMeter::Get().Extent("Ay").cy;
    // A text box is made only when the template gives it both a width and a height.
    if (request.textRect.width && request.textRect.height)
    {
        view.m_boxed = true;
        view.m_textBox = UnitsRect(request.textRect, scale);
    }
    if (!request.caption.empty())
    {
        Rect r = UnitsRect(request.captionRect, scale);
        // Caption boxes are widened only when the page is scaled down.
        if (scale < 1.0)
        {
            // The caption's longest word still fits: its box grows towards
            // the window's left edge, then to the right, where the text
            // box gives way to it.
            int32_t widest = 0;
            // Width 1 puts each word on its own line, so this finds the widest word plus one
            // pixel.
            for (const std::string& word : WrapPlain(request.caption, 1, false))
                widest = std::max(widest, TextMeter::Get().Extent(word).cx + 1);
            if (widest > r.Width())
                r.left = std::max(2, r.right - widest);
            if (widest > r.Width())
            {
                r.right = r.left + widest;
                Rect& box = view.m_textBox;
                const bool beside = box.top < r.bottom && r.top < box.bottom;
                // The text box yields only when it overlaps the caption vertically and straddles
                // the caption's new right edge; it then starts 2 px to the right of the caption.
                if (view.m_boxed && beside && box.left < r.right + 2 && box.right > r.right + 2)
                    box.left = r.right + 2;
            }
        }
        // Page captions are right-aligned (align 2) and not bold.
        view.m_labels.push_back({request.caption, r, 2, false});
    }
    // Text is wrapped only when there is a box; links are still empty here, so no link runs are
    // formed.
    if (view.m_boxed)
    {
        view.m_text = Normalised(request.text);
        view.WrapText(view.TextArea().Width());
    }
    view.m_logo = request.logo;
    view.m_logoRect = UnitsRect(request.logoRect, scale);
    for (const PageButton& b : request.buttons)
    {
        Button button;
        button.caption = StripAccessMarker(b.caption, button.accessKey);
        button.id = b.id;
        button.rect = UnitsRect(b.rect, scale);
        view.m_buttons.push_back(std::move(button));
    }
    view.m_defaultId = request.defaultId;
    view.m_cancelId = request.cancelId;
    view.m_closable = true;
    view.FocusDefault();
    return view;
}

DialogView DialogView::ForLinkMessage(const LinkMessageRequest& request, ScreenRoom room)
{
    // The message dialog's template: 309 x 176 dialog units, the text box
    // at 7, 7, 295, 143, OK at 252, 155, 50, 14.
    PageRequest page;
    page.title = request.title;
    page.width = 309;
    page.height = 176;
    page.textRect = {7, 7, 295, 143};
    page.buttons.push_back({"OK", DialogIdOk, {252, 155, 50, 14}});
    page.defaultId = DialogIdOk;
    page.cancelId = DialogIdOk;
    // ForPage wraps the empty page text; it is wrapped again once the text and links are set. The
    // links must be in place first, or no link runs would be made. Cancel is OK, so Escape and the
    // close box answer OK.
    DialogView view = ForPage(page, room);
    // Overrides the white background that ForPage sets.
    view.m_background = kDialogFaceColor;
    view.m_text = Normalised(request.text);
    view.m_links = request.links;
    view.WrapText(view.TextArea().Width());
    return view;
}

DialogView DialogView::ForProgress(std::string_view title, const std::vector<ProgressField>& fields)
{
    DialogView view;
    view.m_title = std::string(title);
    view.m_closable = false;
    view.m_lineHeight = TextMeter::Get().Extent("Ay").cy;
    const int32_t width = DialogUnitsToX(186);
    const int32_t middle = width / 2;
    int32_t y = kMargin;
    // Each row is four pixels taller than a text line.
    const int32_t row = view.m_lineHeight + 4;
    for (const ProgressField& f : fields)
    {
        // A value without a label is centred across the whole row. Otherwise the label is
        // right-aligned up to 3 px left of the middle, and the value is left-aligned from 3 px
        // right of it.
        if (f.label.empty())
            view.m_labels.push_back({f.value, {kMargin, y, width - kMargin, y + row}, 1, false});
        else
        {
            view.m_labels.push_back({f.label, {kMargin, y, middle - 3, y + row}, 2, false});
            view.m_labels.push_back({f.value, {middle + 3, y, width - kMargin, y + row}, 0, false});
        }
        y += row;
    }
    view.m_width = width;
    // The panel is at least 95 dialog units tall, however few fields it has.
    view.m_height = std::max(y + kMargin, DialogUnitsToY(95));
    // -2 is neither the input line (-1) nor a button, so Tab and the arrow keys have nothing
    // focused to start from.
    view.m_focus = -2;
    return view;
}

// ---- text layout

Rect DialogView::TextArea() const
{
    // In a box, the text sits inside the one-pixel frame and the padding, and to the left of the
    // scroll bar.
    if (!m_boxed)
        return m_textArea;
    return {m_textBox.left + 1 + kBoxPadding, m_textBox.top + 1 + kBoxPadding,
            m_textBox.right - 1 - kBoxPadding - kScrollBarWidth, m_textBox.bottom - 1 - kBoxPadding};
}

void DialogView::WrapText(int32_t width)
{
    m_lines.clear();
    m_scroll = 0;
    TextMeter& meter = TextMeter::Get();
    // Taking the difference of two measurements gives the blank's width without the letters
    // themselves; it is never less than 1 px.
    const int32_t space = std::max(1, meter.Extent("a a").cx - meter.Extent("aa").cx);
    // Widths below 20 px are raised to 20, so each line can still hold a few characters.
    width = std::max(width, 20);
    size_t start = 0;
    while (start <= m_text.size())
    {
        const size_t end = std::min(m_text.find('\n', start), m_text.size());
        const std::string paragraph = m_text.substr(start, end - start);
        Line line;
        int32_t x = 0;
        size_t i = 0;
        // Each run stores its x offset within the line. A piece that does not fit after blanks
        // closes the current line, and the next line starts at x 0.
        auto place = [&](const std::string& piece, int32_t link)
        {
            const int32_t w = meter.Extent(piece).cx;
            if (!line.empty() && x + w > width)
            {
                m_lines.push_back(std::move(line));
                line.clear();
                x = 0;
            }
            // If the line held anything, it has just been closed, so the cut parts start on fresh
            // lines at x 0.
            if (w > width)
            {
                // A word longer than the line: cut it where it fills one.
                std::string part;
                for (size_t k = 0; k < piece.size();)
                {
                    // The word is cut only between UTF-8 sequences, so no character is split
                    // across lines.
                    const size_t n =
                        std::min(SequenceLength(static_cast<unsigned char>(piece[k])), piece.size() - k);
                    const std::string next = part + piece.substr(k, n);
                    if (!part.empty() && meter.Extent(next).cx > width)
                    {
                        m_lines.push_back({Run{part, 0, meter.Extent(part).cx, link}});
                        part = piece.substr(k, n);
                    }
                    else
                        part = next;
                    k += n;
                }
                // The last part stays open on the current line, so the following words can join
                // it.
                line.push_back({part, 0, meter.Extent(part).cx, link});
                x = line.back().width;
                return;
            }
            line.push_back({piece, x, w, link});
            x += w;
        };
        while (i < paragraph.size())
        {
            // Blanks only add width after something is on the line, so leading blanks vanish;
            // repeated blanks add one space width each.
            if (paragraph[i] == ' ')
            {
                if (!line.empty())
                    x += space;
                ++i;
                continue;
            }
            size_t wordEnd = paragraph.find(' ', i);
            wordEnd = wordEnd == std::string::npos ? paragraph.size() : wordEnd;
            std::string word = paragraph.substr(i, wordEnd - i);
            // A link inside the word is a run of its own.
            int32_t link = -1;
            size_t at = std::string::npos;
            // Only the first link, in m_links order, that occurs in the word is split out, and
            // empty link strings are skipped. With link "help", the word "[help]." becomes "[",
            // "help" and "]." with no gaps, and these may still wrap apart.
            for (size_t k = 0; k < m_links.size() && at == std::string::npos; ++k)
                if (!m_links[k].empty() && (at = word.find(m_links[k])) != std::string::npos)
                    link = int32_t(k);
            if (link >= 0)
            {
                const std::string& l = m_links[size_t(link)];
                if (at > 0)
                    place(word.substr(0, at), -1);
                place(l, link);
                if (at + l.size() < word.size())
                    place(word.substr(at + l.size()), -1);
            }
            else
                place(word, -1);
            i = wordEnd;
        }
        m_lines.push_back(std::move(line));
        start = end + 1;
    }
}

size_t DialogView::GetVisibleLines() const
{
    const Rect area = TextArea();
    // At least one line is visible, even in a box shorter than a line.
    return size_t(std::max(1, area.Height() / std::max(1, m_lineHeight)));
}

bool DialogView::ScrollBy(int64_t lines)
{
    const size_t visible = GetVisibleLines();
    const size_t last = m_lines.size() > visible ? m_lines.size() - visible : 0;
    // Example: 50 lines with 20 visible allows scrolling from 0 to 30, so scrolling 28 by +5 stops
    // at 30. The result is false when the position does not change.
    const int64_t target = std::clamp<int64_t>(int64_t(m_scroll) + lines, 0, int64_t(last));
    if (size_t(target) == m_scroll)
        return false;
    m_scroll = size_t(target);
    return true;
}

Rect DialogView::GetLinkRect(size_t index) const
{
    const Rect area = TextArea();
    // Unboxed text has no scroll bar, so every line counts as visible.
    const size_t visible = m_boxed ? GetVisibleLines() : m_lines.size();
    for (size_t l = m_scroll; l < m_lines.size() && l < m_scroll + visible; ++l)
        for (const Run& r : m_lines[l])
            if (r.link == int32_t(index))
            {
                // The rectangle of the first visible run with that link. A link that is scrolled
                // out or absent gives an empty rectangle, which Inside never hits.
                const int32_t top = area.top + int32_t(l - m_scroll) * m_lineHeight;
                return {area.left + r.x, top, area.left + r.x + r.width, top + m_lineHeight};
            }
    return {};
}

// ---- drawing

void DialogView::Draw(display::Surface& surface) const
{
    std::unique_ptr<DrawContext> dc;
    // If no context can be opened on the surface, nothing is painted.
    if (DrawContext::Open(surface, dc) != display::kOk)
        return;
    dc->FillRect(surface.GetRect(), {gfx::BrushStyle::Solid, m_background});
    dc->SetBackgroundMode(gfx::BackgroundMode::Transparent);

    for (const Label& label : m_labels)
    {
        // Labels are wrapped again on every draw, and clipped to their own rectangles because
        // DrawLines does not clip.
        const std::vector<std::string> lines =
            WrapPlain(label.text, std::max(1, label.rect.Width()), label.bold);
        dc->SetClipRect(label.rect);
        DrawLines(*dc, lines, label.rect, label.align, m_lineHeight, label.bold,
                  m_enabled ? 0 : kDisabledTextColor);
        dc->SetClipRect(std::nullopt);
    }

    if (m_icon)
    {
        // The style's icon: a round sign with its letter.
        const uint32_t fill = m_icon == DialogIconStop          ? 0x2311E8
                              : m_icon == DialogIconExclamation ? 0x00C4FF
                                                                : 0xD77800;
        const char* mark = m_icon == DialogIconStop          ? "X"
                           : m_icon == DialogIconQuestion    ? "?"
                           : m_icon == DialogIconExclamation ? "!"
                                                             : "i";
        dc->SetPen({gfx::PenStyle::Null, 1, 0});
        dc->SetBrush({gfx::BrushStyle::Solid, fill});
        dc->Ellipse(m_iconRect.left, m_iconRect.top, m_iconRect.right, m_iconRect.bottom);
        FontSpec big = DialogFont(true);
        big.height = -20;
        dc->SetFont(big);
        dc->SetTextColor(m_icon == DialogIconExclamation ? 0 : kDialogWhite);
        Rect r = m_iconRect;
        dc->DrawText(mark, r, gfx::kDtCenter | gfx::kDtVCenter | gfx::kDtSingleLine);
    }

    if (!m_logo.empty() && !m_logoRect.IsEmpty())
    {
        // The edition's logo: its name in a band of its colour.
        dc->FillRect(m_logoRect, {gfx::BrushStyle::Solid, 0x7A4A1F});
        FontSpec logo = DialogFont(true);
        // The logo font is half the band's height, but at least 10.
        logo.height = -std::max(10, m_logoRect.Height() / 2);
        dc->SetFont(logo);
        dc->SetTextColor(kDialogWhite);
        Rect r = m_logoRect;
        dc->DrawText(m_logo, r, gfx::kDtCenter | gfx::kDtVCenter | gfx::kDtSingleLine);
    }

    if (m_boxed)
    {
        dc->FillRect(m_textBox, {gfx::BrushStyle::Solid, kDialogWhite});
        Frame(*dc, m_textBox, kBoxEdgeColor);
        // The scroll bar, with its thumb where the shown lines are.
        const Rect track{m_textBox.right - 1 - kScrollBarWidth, m_textBox.top + 1, m_textBox.right - 1,
                         m_textBox.bottom - 1};
        dc->FillRect(track, {gfx::BrushStyle::Solid, kTrackColor});
        const size_t visible = GetVisibleLines();
        if (m_lines.size() > visible)
        {
            const int32_t h = track.Height();
            // The thumb length is the visible share of the track, at least 12 px, and its offset
            // is the scroll share of the rest. For h 358, 100 lines and 20 visible, the thumb is
            // 71 px; at scroll 40 of 80, its top is 287*40/80 = 143 px down. last is never 0 here,
            // since there are more lines than fit.
            const int32_t thumb =
                std::max(12, int32_t(int64_t(h) * int64_t(visible) / int64_t(m_lines.size())));
            const size_t last = m_lines.size() - visible;
            const int32_t top = track.top + int32_t(int64_t(h - thumb) * int64_t(m_scroll) / int64_t(last));
            dc->FillRect({track.left + 2, top, track.right - 2, top + thumb},
                         {gfx::BrushStyle::Solid, kThumbColor});
        }
    }
    if (!m_lines.empty())
    {
        const Rect area = TextArea();
        dc->SetClipRect(area);
        // One extra line is drawn so that a partly shown bottom line appears, cut by the clip
        // rectangle.
        const size_t visible = m_boxed ? GetVisibleLines() + 1 : m_lines.size();
        for (size_t l = m_scroll; l < m_lines.size() && l < m_scroll + visible; ++l)
        {
            const int32_t top = area.top + int32_t(l - m_scroll) * m_lineHeight;
            for (const Run& r : m_lines[l])
            {
                dc->SetFont(DialogFont(false, r.link >= 0));
                // Disabled text is grey throughout; otherwise link runs use the link colour and
                // underline, and other runs are black.
                dc->SetTextColor(!m_enabled ? kDisabledTextColor : r.link >= 0 ? kLinkColor : 0);
                Rect place{area.left + r.x, top, area.left + r.x + r.width + 2, top + m_lineHeight};
                dc->DrawText(r.text, place, gfx::kDtLeft | gfx::kDtSingleLine | gfx::kDtNoClip);
            }
        }
        dc->SetClipRect(std::nullopt);
    }

    if (!m_inputBox.IsEmpty())
    {
        dc->FillRect(m_inputBox, {gfx::BrushStyle::Solid, kDialogWhite});
        Frame(*dc, m_inputBox, m_focus == -1 ? kDefaultEdgeColor : kBoxEdgeColor);
        dc->SetFont(DialogFont());
        dc->SetTextColor(0);
        Rect r{m_inputBox.left + 4, m_inputBox.top, m_inputBox.right - 4, m_inputBox.bottom};
        dc->SetClipRect(r);
        dc->DrawText(m_input, r, gfx::kDtLeft | gfx::kDtVCenter | gfx::kDtSingleLine);
        // The caret is drawn only while the input line has focus, and always after the last
        // character.
        if (m_focus == -1)
        {
            // The caret after the text.
            const int32_t x = r.left + TextMeter::Get().Extent(m_input).cx + 1;
            dc->FillRect({x, r.top + 4, x + 1, r.bottom - 4}, {gfx::BrushStyle::Solid, 0});
        }
        dc->SetClipRect(std::nullopt);
    }

    for (size_t i = 0; i < m_buttons.size(); ++i)
    {
        const Button& b = m_buttons[i];
        if (!m_enabled)
        {
            // Greyed, without the default button's or the focus's frame.
            dc->FillRect(b.rect, {gfx::BrushStyle::Solid, kDisabledFaceColor});
            Frame(*dc, b.rect, kDisabledEdgeColor);
            dc->SetFont(DialogFont());
            dc->SetTextColor(kDisabledTextColor);
            Rect r = b.rect;
            dc->DrawText(b.caption, r, gfx::kDtCenter | gfx::kDtVCenter | gfx::kDtSingleLine);
            continue;
        }
        const bool pressed = m_pressed == int32_t(i);
        dc->FillRect(b.rect, {gfx::BrushStyle::Solid, pressed ? kPressedColor : kButtonFaceColor});
        // The default button keeps its emphasis while focus is on the input line, on nothing, on
        // itself or on a button with the default id; focusing any other button takes it away.
        const bool isDefault = b.id == m_defaultId && (m_focus < 0 || m_focus == int32_t(i) ||
                                                       m_buttons[size_t(m_focus)].id == m_defaultId);
        Frame(*dc, b.rect, isDefault || m_focus == int32_t(i) ? kDefaultEdgeColor : kEdgeColor);
        if (m_focus == int32_t(i))
            Frame(*dc, {b.rect.left + 1, b.rect.top + 1, b.rect.right - 1, b.rect.bottom - 1},
                  kDefaultEdgeColor);
        dc->SetFont(DialogFont());
        dc->SetTextColor(0);
        Rect r = b.rect;
        dc->DrawText(b.caption, r, gfx::kDtCenter | gfx::kDtVCenter | gfx::kDtSingleLine);
    }
}

// ---- input

void DialogView::FocusDefault()
{
    // If several buttons share the default id, the last one gets focus; if none has it, focus
    // stays as it was.
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].id == m_defaultId)
            m_focus = int32_t(i);
}

void DialogView::Press(int32_t id)
{
    // Only the first answer is kept: once m_answer tests true, later presses leave it as it is.
    if (!m_answer)
        m_answer = id;
}

int32_t DialogView::ButtonAt(int32_t x, int32_t y) const
{
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (Inside(m_buttons[i].rect, x, y))
            return int32_t(i);
    return -1;
}

// Returns whether the key was used. Once disabled or answered, every key is ignored.
bool DialogView::OnKey(DialogKey key, bool shift, bool alt)
{
    (void)alt;
    if (!m_enabled || m_answer)
        return false;
    const int32_t count = int32_t(m_buttons.size());
    const bool hasInput = !m_inputBox.IsEmpty();
    switch (key)
    {
    case DialogKey::Tab:
    {
        // The input box (when there is one) comes before the buttons.
        if (count == 0)
            return false;
        // With an input line the cycle is -1, 0..n-1. For two buttons: from focus -2, Tab goes to
        // 0; from -1, Shift+Tab wraps to 1.
        const int32_t first = hasInput ? -1 : 0;
        const int32_t span = count - first;
        int32_t at = (m_focus < first ? first : m_focus) - first;
        at = (at + (shift ? span - 1 : 1)) % span;
        m_focus = at + first;
        return true;
    }
    case DialogKey::Left:
    case DialogKey::Right:
        // The arrow keys move only among the buttons, and only while a button already has focus.
        if (m_focus < 0 || count == 0)
            return false;
        m_focus = (m_focus + (key == DialogKey::Right ? 1 : count - 1)) % count;
        return true;
    case DialogKey::Enter:
        // Enter presses the focused button, otherwise the default id, and reports the key as used
        // even when nothing was pressed.
        if (m_focus >= 0 && m_focus < count)
            Press(m_buttons[size_t(m_focus)].id);
        else if (m_defaultId || !m_buttons.empty())
            Press(m_defaultId);
        return true;
    case DialogKey::Space:
        if (m_focus >= 0 && m_focus < count)
        {
            Press(m_buttons[size_t(m_focus)].id);
            return true;
        }
        // Space types a blank into the input line when that has focus.
        return hasInput && m_focus == -1 ? OnText(" ", false) : false;
    case DialogKey::Escape:
        return OnClose();
    case DialogKey::Backspace:
        if (m_focus != -1 || m_input.empty())
            return false;
        // The last character, whatever its length in UTF-8.
        do
            m_input.pop_back();
        while (!m_input.empty() && (static_cast<unsigned char>(m_input.back()) & 0xC0) == 0x80);
        if (!m_input.empty() && static_cast<unsigned char>(m_input.back()) >= 0xC0)
            m_input.pop_back();
        return true;
    case DialogKey::Up:
        // The scroll keys work whatever has focus; Home and End scroll by the total line count,
        // which the clamp turns into top and bottom.
        return ScrollBy(-1);
    case DialogKey::Down:
        return ScrollBy(1);
    case DialogKey::PageUp:
        return ScrollBy(-int64_t(GetVisibleLines()));
    case DialogKey::PageDown:
        return ScrollBy(int64_t(GetVisibleLines()));
    case DialogKey::Home:
        return ScrollBy(-int64_t(m_lines.size()));
    case DialogKey::End:
        return ScrollBy(int64_t(m_lines.size()));
    }
    return false;
}

bool DialogView::OnText(const std::string& text, bool alt)
{
    if (!m_enabled || m_answer || text.empty())
        return false;
    // Into the input line goes every byte from 0x20 upward, which keeps UTF-8 and drops control
    // characters. Alt keeps text out of the input line, so it can reach the access keys.
    if (!m_inputBox.IsEmpty() && m_focus == -1 && !alt)
    {
        for (char c : text)
            if (static_cast<unsigned char>(c) >= 0x20)
                m_input += c;
        return true;
    }
    // Only a single byte can match an access key; the match is made in lower case, as
    // StripAccessMarker stores the keys.
    if (text.size() != 1)
        return false;
    const char typed = char(std::tolower(static_cast<unsigned char>(text[0])));
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].accessKey && m_buttons[i].accessKey == typed)
        {
            // An access key focuses the button and answers at once.
            m_focus = int32_t(i);
            Press(m_buttons[i].id);
            return true;
        }
    return false;
}

bool DialogView::OnButtonDown(int32_t x, int32_t y)
{
    if (!m_enabled || m_answer)
        return false;
    const int32_t b = ButtonAt(x, y);
    // A button press only arms the button; the answer comes in OnButtonUp, and only if the release
    // is over the same button.
    if (b >= 0)
    {
        m_pressed = b;
        m_focus = b;
        return true;
    }
    m_pressedLink = -1;
    // If link rectangles overlap, the last hit wins. The pressed link stays recorded even when the
    // click also lands in the input box.
    for (size_t k = 0; k < m_links.size(); ++k)
        if (Inside(GetLinkRect(k), x, y))
            m_pressedLink = int32_t(k);
    if (!m_inputBox.IsEmpty() && Inside(m_inputBox, x, y))
    {
        m_focus = -1;
        return true;
    }
    if (m_boxed)
    {
        // A click on the scroll bar's track pages towards it.
        const Rect track{m_textBox.right - 1 - kScrollBarWidth, m_textBox.top, m_textBox.right,
                         m_textBox.bottom};
        if (Inside(track, x, y))
        {
            const int32_t middle = track.top + track.Height() / 2;
            return ScrollBy(y < middle ? -int64_t(GetVisibleLines()) : int64_t(GetVisibleLines()));
        }
    }
    return false;
}

bool DialogView::OnButtonUp(int32_t x, int32_t y)
{
    // The armed state is cleared on every release, so a drag off the button cancels it, while the
    // release still reports true.
    const int32_t pressed = m_pressed;
    m_pressed = -1;
    if (pressed >= 0)
    {
        if (ButtonAt(x, y) == pressed)
            Press(m_buttons[size_t(pressed)].id);
        return true;
    }
    const int32_t link = m_pressedLink;
    m_pressedLink = -1;
    // A link counts as clicked only if the release is inside the same link's rectangle; it waits
    // in m_clickedLink for TakeLink.
    if (link >= 0 && Inside(GetLinkRect(size_t(link)), x, y))
        m_clickedLink = m_links[size_t(link)];
    return false;
}

bool DialogView::OnWheel(int32_t x, int32_t y, int32_t notches)
{
    (void)x, (void)y;
    if (!m_enabled)
        return false;
    // Three lines per notch, with positive notches scrolling up; this also works after the dialog
    // has been answered.
    return ScrollBy(-int64_t(notches) * 3);
}

bool DialogView::OnClose()
{
    // The close box and Escape answer m_cancelId, but only on a closable, enabled dialog that has
    // no answer yet.
    if (!m_enabled || m_answer || !m_closable)
        return false;
    Press(m_cancelId);
    return true;
}

std::optional<std::string> DialogView::TakeLink()
{
    std::optional<std::string> link;
    // Swapping empties the stored link, so each click is handed out only once.
    link.swap(m_clickedLink);
    return link;
}

} // namespace tessaly::dialogs
