/*
 * Builds, lays out and runs a modal dialog drawn as a slide on a display device. It is either a
 * message box with up to three captioned buttons and a close box, or an input box that also has a
 * text box. EnsureDialogSlide makes the dialog slide once per display, and PartsOf finds its
 * objects again by name. DialogSession sizes the parts through LayoutSlideDialog and
 * PlaceSlideDialogButtons, adds the input masks, saves the screen under the dialog, runs it and
 * puts the screen back; its calls go Create, Begin, Show, End. RunSlideDialog returns the pressed
 * button's number from GetSlideDialogResult, and ShowSlideInputDialog turns the text mask's key
 * names back into the typed text.
 */
#include "display/controls/slide_dialog.h"

#include <algorithm>
#include <cmath>

#include "common/rte_exception.h"
#include "core/runtime/clock.h"
#include "core/runtime/device.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/echo_client.h"
#include "core/runtime/input_filter_device.h"
#include "core/runtime/input_mask.h"
#include "core/runtime/mask_manager.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/yield.h"
#include "display/controls/button_input_device.h"
#include "display/controls/control_numbers.h"
#include "display/controls/slide_button.h"
#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/engine/display_frame_host.h"
#include "display/engine/echo_client.h"
#include "display/engine/overlay_manager.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_state.h"
#include "display/stimuli/stim_text.h"
#include "platform/text/utf.h"

namespace visualkit
{
namespace
{
using stimtext::EqualNoCase;
using tessaly::display::Rect;

constexpr uint32_t kSilver = 0xC0C0C0;
constexpr uint32_t kDarkGrey = 0xA9A9A9;
constexpr uint32_t kNavy = 0x800000;
constexpr uint32_t kRed = 0xFF;
constexpr uint32_t kWhite = 0xFFFFFF;
// The dialog state's border width in pixels; PlaceSlideDialogButtons later subtracts it through
// GetBorderWidth.
constexpr int32_t kStateBorder = 3;
constexpr int32_t kMaxFocusSteps = 100;
// A participant may clear the box again and again; automatic responses
// that always choose Clear must not hold the run for ever.
constexpr int32_t kMaxClears = 100;

// Each dialog button's response is its own name (MakeDialogButton), so a button device's mask on
// these four ends on any of them, close box included.
constexpr const char* kAnswerAllowable = "{Button0}{Button1}{Button2}{Button3}";
// The keys of printable ASCII, and every character the keyboard layout types
// beyond them: a participant types their own name.
constexpr const char* kTextAllowable =
    "{CHARACTER}{BACKSPACE}{ENTER}{SPACE}{!}{QUOTE}{#}{$}{%}{&}{'}{(}{)}{*}{+}{,}{-}{.}{/"
    "}0123456789{:}{;}{<}{=}{>}{?}{@}"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ{LEFTBRACKET}{BACKSLASH}{RIGHTBRACKET}{^}{_}{`}abcdefghijklmnopqrstuvwxyz{"
    "LEFTBRACE}{|}{RIGHTBRACE}{~}";
constexpr const char* kTextBox = "TextButton";

// Asks the collection for the key, keeps the reference it hands back, and returns the object only
// when it is a T. A null collection, an unknown key or an object of another type all give null.
template <class T> CRtePtr<T> Item(CRteCollection* collection, std::string_view key)
{
    CRtePtr<CRteObject> held;
    if (collection)
        held.Attach(collection->RequestItem(key));
    CRtePtr<T> typed;
    typed = dynamic_cast<T*>(held.Get());
    return typed;
}

// The objects of a display's dialog slide, found by their names.
struct DialogParts
{
    CRtePtr<CSlide> slide;
    CRtePtr<CSlideState> state;
    CRtePtr<CSlideButton> buttons[4];
    CRtePtr<CSlideButton> textBox;
    CRtePtr<CSlideText> title;
    CRtePtr<CSlideText> prompt;
};

// Coordinates such as "0" or "100%" are taken inside the state's rectangle, less the state's
// border when it has one.
void CommonVisualSetup(CVisualStim& visual, CDisplayDevice* display, CSlideState* state)
{
    visual.SetDisplayDevice(display);
    Rect inner = state->GetRect();
    if (state->GetBorderWidth() > 0)
        inner = ShrinkByBorder(inner, state->GetBorderWidth());
    visual.SetParentRect(&inner);
}

// The button answers with its own name, which kAnswerAllowable and GetSlideDialogResult rely on.
// Its size is a tenth of the display's width by a twentieth of its height, written by
// FormatTwoDecimals. The same colours go both on the button and on its theme's Normal style.
CRtePtr<CSlideButton> MakeDialogButton(CDisplayDevice* display, CSlideState* state, const std::string& name)
{
    CRtePtr<CSlideButton> button;
    button.Attach(new CSlideButton());
    CommonVisualSetup(*button, display, state);
    button->SetName(name);
    button->SetResponse(name);
    button->SetXAlign("left");
    button->SetYAlign("bottom");
    button->SetX("0");
    button->SetWidth(controls::FormatTwoDecimals(display->GetXRes() * 0.1));
    button->SetHeight(controls::FormatTwoDecimals(display->GetYRes() * 0.05));
    button->SetForeColor(0);
    button->SetBackColor(kSilver);
    button->SetBorderColor(kDarkGrey);
    button->SetBorderWidth(1);
    CRtePtr<CSlideButtonTheme> theme;
    // GetTheme's result is taken over by Attach; without a theme only the plain properties are
    // set.
    theme.Attach(button->GetTheme());
    if (theme)
    {
        CSlideButtonStyle* normal = theme->Style(CSlideButtonTheme::Normal);
        normal->SetText(SP_FontName, "Arial");
        normal->SetText(SP_FontSize, "10.0");
        normal->SetNumber(SP_TextColor, 0);
        normal->SetNumber(SP_BackColor, static_cast<int32_t>(kSilver));
        normal->SetNumber(SP_BorderColor, static_cast<int32_t>(kDarkGrey));
        normal->SetNumber(SP_BorderWidth, 1);
        CSlideButtonStyle* hover = theme->Style(CSlideButtonTheme::Hover);
        hover->SetNumber(SP_BorderWidth, 2);
        hover->SetNumber(SP_FontBold, 1);
        theme->Style(CSlideButtonTheme::Down)->SetNumber(SP_BackColor, static_cast<int32_t>(kDarkGrey));
    }
    return button;
}

CRtePtr<CSlideText> MakeDialogText(CDisplayDevice* display, CSlideState* state, const std::string& name)
{
    CRtePtr<CSlideText> text;
    text.Attach(new CSlideText());
    CommonVisualSetup(*text, display, state);
    text->SetXAlign("left");
    text->SetYAlign("top");
    text->SetX("0");
    text->SetWidth("100%");
    text->SetFontName("Arial");
    text->SetFontPointSize(10);
    text->SetName(name);
    return text;
}

// The style gets no reference of its own: it lives in the theme the button holds. It is null when
// the button has no theme.
CSlideButtonStyle* NormalStyle(CSlideButton& button)
{
    CRtePtr<CSlideButtonTheme> theme;
    theme.Attach(button.GetTheme());
    return theme ? theme->Style(CSlideButtonTheme::Normal) : nullptr;
}

// Returns at once when the display already has a dialog slide, so every showing reuses these
// objects and DialogSession::Create resizes and retexts them. The state holds the close box
// Button0, Button1 to Button3 for the captions, the text box, the title bar and the prompt, under
// the names PartsOf looks up.
void EnsureDialogSlide(CDisplayDevice* display)
{
    if (display->GetDialogSlide())
        return;
    CRtePtr<CSlide> slide;
    slide.Attach(new CSlide());
    slide->SetName(display->GetName() + "SlideDialogZvk");
    slide->SetDuration(0);
    slide->SetPreRelease(0);

    CRtePtr<CSlideState> state;
    state.Attach(new CSlideState());
    state->SetName("State1");
    state->SetDisplayDevice(display);
    state->SetParentSlide(slide.Get());
    state->SetBackColor(kSilver);
    state->SetBorderColor(kNavy);
    state->SetBorderWidth(kStateBorder);
    state->SetX("50%");
    state->SetY("50%");
    CRtePtr<CSlideStateCollection> states;
    states.Attach(slide->GetStates());
    states->InternalAdd(state.Get(), "State1");

    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(state->GetObjects());
    for (int i = 0; i < 4; ++i)
    {
        CRtePtr<CSlideButton> button = MakeDialogButton(display, state.Get(), "Button" + std::to_string(i));
        // Button0 is the close box in the title bar's top-right corner; Create gives it the
        // caption "X" and the title's height as its width and height.
        if (i == 0)
        {
            CSlideButtonStyle* normal = NormalStyle(*button);
            normal->SetNumber(SP_BackColor, static_cast<int32_t>(kRed));
            normal->SetNumber(SP_FontBold, 1);
            normal->SetNumber(SP_BorderWidth, 0);
            button->SetBackColor(kRed);
            button->SetXAlign("Right");
            button->SetX("100%");
            button->SetYAlign("Top");
            button->SetY("0");
        }
        objects->InternalAdd(button.Get(), button->GetName());
    }
    CRtePtr<CSlideButton> textBox = MakeDialogButton(display, state.Get(), kTextBox);
    NormalStyle(*textBox)->SetNumber(SP_BackColor, static_cast<int32_t>(kWhite));
    textBox->SetBackColor(kWhite);
    textBox->SetXAlign("center");
    textBox->SetX("center");
    textBox->SetYAlign("top");
    objects->InternalAdd(textBox.Get(), kTextBox);

    CRtePtr<CSlideText> title = MakeDialogText(display, state.Get(), "SlideDialogTitle");
    title->SetForeColor(kWhite);
    title->SetBackColor(kNavy);
    title->SetY("0");
    objects->InternalAdd(title.Get(), "SlideDialogTitle");
    CRtePtr<CSlideText> prompt = MakeDialogText(display, state.Get(), "SlideDialogPrompt");
    // Black on silver, as the buttons' captions: the text's own default
    // (white) is hardly legible there.
    prompt->SetForeColor(0);
    prompt->SetBackColor(kSilver);
    objects->InternalAdd(prompt.Get(), "SlideDialogPrompt");

    state->SetX("50%");
    state->SetY("50%");
    display->SetDialogSlide(slide.Get());
}

// Stops at a missing slide or state and leaves the later parts null; a missing or other-typed
// object is also null, which Complete reports.
DialogParts PartsOf(CDisplayDevice* display)
{
    DialogParts parts;
    parts.slide = dynamic_cast<CSlide*>(display->GetDialogSlide());
    if (!parts.slide)
        return parts;
    CRtePtr<CSlideStateCollection> states;
    states.Attach(parts.slide->GetStates());
    parts.state = Item<CSlideState>(states.Get(), "State1");
    if (!parts.state)
        return parts;
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(parts.state->GetObjects());
    for (int i = 0; i < 4; ++i)
        parts.buttons[i] = Item<CSlideButton>(objects.Get(), "Button" + std::to_string(i));
    parts.textBox = Item<CSlideButton>(objects.Get(), kTextBox);
    parts.title = Item<CSlideText>(objects.Get(), "SlideDialogTitle");
    parts.prompt = Item<CSlideText>(objects.Get(), "SlideDialogPrompt");
    return parts;
}

// True only when all nine parts were found; Create uses each of them after this test without
// further checks.
bool Complete(const DialogParts& parts)
{
    for (const auto& b : parts.buttons)
        if (!b)
            return false;
    return parts.slide && parts.state && parts.textBox && parts.title && parts.prompt;
}

// Keeps empty pieces: "a\n\nb" gives "a", "", "b", a trailing '\n' gives a final empty line, and
// an empty text gives one empty line.
std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find('\n', start);
        lines.emplace_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return lines;
        start = end + 1;
    }
}

// The run's button devices in the device manager's order, each with a
// reference.
std::vector<CRtePtr<CButtonInputFilterDevice>> ButtonDevices()
{
    std::vector<CRtePtr<CButtonInputFilterDevice>> devices;
    CRtePtr<CDeviceManager> manager;
    manager.Attach(CDevice::GetDeviceManager());
    if (!manager)
        return devices;
    // Device numbers run from 1 to the count; devices that are not button input filters are passed
    // over.
    const uint32_t count = manager->GetDeviceCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CDevice> device;
        device.Attach(manager->GetDevice(i));
        CRtePtr<CButtonInputFilterDevice> button;
        button = dynamic_cast<CButtonInputFilterDevice*>(device.Get());
        if (button)
            devices.push_back(button);
    }
    return devices;
}

// The default keyboard is taken over by Attach; null when there is none.
CRtePtr<CInputDevice> DefaultKeyboard()
{
    CRtePtr<CInputDevice> keyboard;
    keyboard.Attach(qzxGetDefaultKeyboardDevice());
    return keyboard;
}

// Masks join the manager under an empty key.
void AddMask(CInputMaskManager* manager, CRteObject* mask)
{
    manager->InternalAdd(mask, std::string_view());
}

// Removes all of the slide's masks and resets the manager first, so masks from an earlier showing
// do not count. It then adds one mask per button device that ends on any dialog button, plus one
// keyboard mask that ends on Escape. Without a mask manager or any button device it throws -999;
// it returns false when a mask cannot be made, leaving the masks made so far.
bool SetupDialogMasks(CSlide* slide)
{
    CRtePtr<CInputMaskManager> manager;
    manager.Attach(slide->GetInputMaskManager());
    const auto devices = ButtonDevices();
    if (!manager || devices.empty())
        throw CRteException(-999, "Slide Dialogs require at least one button device", false);
    manager->InternalRemoveAll();
    manager->Reset();
    for (const auto& device : devices)
    {
        CRtePtr<CRteObject> mask;
        mask.Attach(
            device->CreateInputMask(kAnswerAllowable, "", -1, 1, 0, true, "", "", "", nullptr, nullptr));
        if (!mask)
            return false;
        AddMask(manager.Get(), mask.Get());
    }
    CRtePtr<CInputDevice> keyboard = DefaultKeyboard();
    if (!keyboard)
        return false;
    CRtePtr<CRteObject> escape;
    escape.Attach(keyboard->CreateInputMask("{ESCAPE}", "", -1, 1, 0, true, "", "", "", nullptr, nullptr));
    if (!escape)
        return false;
    AddMask(manager.Get(), escape.Get());
    return true;
}

// The text box's keyboard mask takes the typed keys, ends on Enter and echoes into the echo client
// through a new one-item collection. The kTextBox tag is how TextMask finds it again. Returns
// false without a keyboard or a mask manager, or when the mask cannot be made.
bool AttachTextEntry(CSlide* slide, CDisplayEchoClient* echo)
{
    CRtePtr<CInputDevice> keyboard = DefaultKeyboard();
    CRtePtr<CInputMaskManager> manager;
    manager.Attach(slide->GetInputMaskManager());
    if (!keyboard || !manager)
        return false;
    echo->SetForeColor(0);
    echo->SetBackColor(kWhite);
    echo->SetFontSize("10.0");
    echo->SetShowPositionMarker(true);
    echo->SetWordWrap(true);
    CRtePtr<CEchoClientCollection> echoes;
    echoes.Attach(new CEchoClientCollection(true, true, true));
    echoes->InternalAdd(echo, std::string_view());
    CRtePtr<CRteObject> mask;
    mask.Attach(keyboard->CreateInputMask(kTextAllowable, "", -1, 100000, 0, true, "{ENTER}", "",
                                          "ResponseMode:All ProcessBackspace:Yes", echoes.Get(), nullptr));
    if (!mask)
        return false;
    mask->SetTag(kTextBox);
    AddMask(manager.Get(), mask.Get());
    return true;
}

// What one dialog showing holds: the parts, the saved screen, the text
// box's echo client; the screen and the cursor are put back once.
class DialogSession
{
public:
    explicit DialogSession(CDisplayDevice* display) : m_display(display) {}
    DialogSession(const DialogSession&) = delete;
    DialogSession& operator=(const DialogSession&) = delete;
    ~DialogSession()
    {
        // A dialog left by an error (a stop of the run among them) still
        // lets go of its buttons and text box.
        try
        {
            End();
        }
        catch (...)
        {
        }
    }

    // Returns false when a part is missing, the echo client cannot be made, or a mask fails;
    // SetupDialogMasks may also throw.
    bool Create(std::string_view prompt, const std::vector<std::string>& captions, std::string_view title,
                const std::string* defaultText);
    // Returns false when Create found no slide or state; otherwise it shows the cursor and saves
    // what End restores.
    bool Begin();
    // Puts the screen and the cursor back; false when there is no dialog.
    bool End();
    // Runs the dialog slide; the text box's echo goes over the text box,
    // whose button the slide has just put among the display's overlays.
    void Show();
    DialogParts& Parts() { return m_parts; }
    CDisplayEchoClient* Echo() const { return m_echo.Get(); }

private:
    void ReleaseEcho();

    CDisplayDevice* m_display;
    DialogParts m_parts;
    CRtePtr<CDisplayEchoClient> m_echo;
    CRtePtr<CCanvas> m_saved;
    // The movies' host manager while the dialog covers its area.
    CRtePtr<CDisplayFrameHostManager> m_covered;
    Rect m_savedRect{};
    bool m_begun = false;
    bool m_cursorWasVisible = true;
};

// Texts are measured in 10-point Arial on a scratch canvas, and LayoutSlideDialog turns the sizes
// into the geometry. The parts are then sized and shown or hidden, an input dialog gets an echo
// client over its text box, the caption buttons are placed and the masks set. A non-null
// defaultText only marks an input dialog; RunInputDialog types the text in later.
bool DialogSession::Create(std::string_view prompt, const std::vector<std::string>& captions,
                           std::string_view title, const std::string* defaultText)
{
    EnsureDialogSlide(m_display);
    m_parts = PartsOf(m_display);
    if (!Complete(m_parts))
        return false;
    DialogParts& p = m_parts;
    const bool input = defaultText != nullptr;

    CRtePtr<CCanvas> measure;
    measure.Attach(m_display->CreateCanvas());
    SlideDialogTexts texts;
    // Without a canvas every text measures 0 by 0.
    const auto size = [&](const std::string& text, int32_t& w, int32_t& h)
    {
        w = h = 0;
        if (measure)
            measure->CalculateTextSize(text, w, h);
    };
    if (measure)
    {
        measure->SetFontName("Arial");
        measure->SetFontSizeValue(10);
    }
    std::string joined;
    for (const std::string& c : captions)
        joined += c;
    // The captions joined without separator, e.g. "OKCancelClear" for an input dialog, become the
    // state's tag.
    p.state->SetTag(joined);
    size(std::string(title), texts.titleWidth, texts.titleHeight);
    for (const std::string& line : SplitLines(prompt))
    {
        int32_t w = 0, h = 0;
        // An empty line is as high as the font's line, and no wider than
        // nothing.
        size(line.empty() ? std::string(" ") : line, w, h);
        texts.lines.emplace_back(line.empty() ? 0 : w, h);
    }
    // V is the display's width and H its height in pixels, as LayoutSlideDialog names them.
    const int32_t V = m_display->GetXRes();
    const int32_t H = m_display->GetYRes();
    const SlideDialogLayout layout = LayoutSlideDialog(V, H, texts, captions.size(), input);

    p.title->SetHeight(controls::FormatTwoDecimals(layout.titleHeight));
    p.title->SetText(title);
    std::vector<CSlideButton*> row;
    for (size_t i = 0; i < 4; ++i)
    {
        CSlideButton& b = *p.buttons[i];
        // captions.size() >= i always shows Button0 and shows Button i only for an i-th caption:
        // with two captions Button3 is hidden. Only Button1 to Button3 join the row placed below.
        b.SetVisible(captions.size() >= i);
        if (i == 0)
        {
            NormalStyle(b)->SetText(SP_Text, "X");
            b.SetWidth(controls::FormatTwoDecimals(layout.titleHeight));
            b.SetHeight(controls::FormatTwoDecimals(layout.titleHeight));
        }
        else if (captions.size() >= i)
        {
            NormalStyle(b)->SetText(SP_Text, captions[i - 1]);
            row.push_back(&b);
        }
    }
    p.prompt->SetY(controls::FormatTwoDecimals(layout.promptTop));
    p.prompt->SetHeight(controls::FormatTwoDecimals(layout.promptHeight));
    p.prompt->SetText(prompt);
    p.textBox->SetVisible(input);
    if (input)
    {
        p.textBox->SetY(controls::FormatTwoDecimals(layout.textBoxTop));
        p.textBox->SetHeight(controls::FormatTwoDecimals(layout.textBoxHeight));
        p.textBox->SetWidth(controls::FormatTwoDecimals(layout.textBoxWidth));
    }
    p.state->SetWidth(controls::FormatTwoDecimals(layout.width));
    p.state->SetHeight(controls::FormatTwoDecimals(layout.height));

    // An echo client from an earlier Create on this session goes first.
    ReleaseEcho();
    if (input)
    {
        // The echo client lies 2 pixels inside the text box on each side: a box from 100,200 to
        // 400,392 gives an echo at 102,202 sized 296 by 188.
        Rect box = p.textBox->GetRect();
        box = {box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
        CRtePtr<CDisplayEchoClientManager> echoes;
        echoes = m_display->GetEchoClientManager();
        if (echoes)
            m_echo.Attach(echoes->CreateEchoClient(std::to_string(box.left), std::to_string(box.top),
                                                   std::to_string(box.right - box.left),
                                                   std::to_string(box.bottom - box.top)));
        if (!m_echo)
            return false;
    }
    // The height is read back after SetHeight. Because MakeDialogButton aligns the buttons by
    // their bottom, Y = height - rowBottom leaves rowBottom pixels under the row, e.g. 164 - 23 =
    // 141.
    const int32_t stateHeight = p.state->GetHeight();
    for (CSlideButton* b : row)
        b->SetY(std::to_string(stateHeight - layout.rowBottom));
    const auto places = PlaceSlideDialogButtons(row.size(), p.state->GetWidth(), p.state->GetBorderWidth(),
                                                layout.buttonWidth, layout.buttonGap);
    for (size_t i = 0; i < row.size(); ++i)
    {
        row[i]->SetXAlign(places[i].align);
        row[i]->SetX(places[i].x);
    }
    // Masks come last, after the text box's echo client exists; a message box gets no text mask.
    if (!SetupDialogMasks(p.slide.Get()))
        return false;
    return !input || AttachTextEntry(p.slide.Get(), m_echo.Get());
}

// Begin copies the screen area under the dialog state into a display-sized canvas at its origin,
// and any movie host stops drawing over that area. End undoes each of these.
bool DialogSession::Begin()
{
    if (!m_parts.slide || !m_parts.state)
        return false;
    m_cursorWasVisible = qzxGetCursorVisible() != 0;
    qzxSetCursorVisible(1);
    m_savedRect = m_parts.state->GetRect();
    const int32_t w = m_savedRect.right - m_savedRect.left;
    const int32_t h = m_savedRect.bottom - m_savedRect.top;
    m_saved.Attach(m_display->CreateCanvas(0, m_display->GetXRes(), m_display->GetYRes()));
    const std::shared_ptr<tessaly::display::Surface> working = m_display->GetWorkingSurface();
    if (m_saved && working)
    {
        const Rect to{0, 0, w, h};
        m_saved->CopyRect(working.get(), &m_savedRect, &to);
    }
    // A movie left playing goes on under the dialog, never over it.
    CRtePtr<CDisplayFrameHostManager> hosts;
    hosts.Attach(m_display->GetDisplayFrameHostManager(false));
    if (hosts)
    {
        hosts->Cover(m_savedRect);
        m_covered = hosts;
    }
    m_begun = true;
    return true;
}

// When not begun it only drops the echo client and reports whether a slide was found. End clears
// m_begun, so the destructor's call after an explicit End does nothing more than that.
bool DialogSession::End()
{
    if (!m_begun)
    {
        ReleaseEcho();
        return m_parts.slide != nullptr;
    }
    m_begun = false;
    // The dialog's buttons leave the display before the screen is put back,
    // so that nothing draws them over it again.
    m_parts.slide->EndOfProcedure();
    ReleaseEcho();
    if (m_covered)
    {
        m_covered->Uncover(m_savedRect);
        m_covered = nullptr;
    }
    // The saved area goes back from the canvas's origin to its old place, and only that rectangle
    // is presented.
    if (m_saved)
    {
        const int32_t w = m_savedRect.right - m_savedRect.left;
        const int32_t h = m_savedRect.bottom - m_savedRect.top;
        const std::shared_ptr<tessaly::display::Surface> saved = m_saved->GetSurface();
        m_display->CopyToWorkingSurface(saved.get(), 0, 0, m_savedRect.left, m_savedRect.top, w, h);
        m_display->PresentWorkingSurfaceRect(m_savedRect);
        m_saved = nullptr;
    }
    // The cursor is hidden again only when it was hidden before Begin.
    if (!m_cursorWasVisible)
        qzxSetCursorVisible(0);
    return true;
}

// The callers wait on the slide's masks after this returns. The echo client is then moved to the
// last place among the display's overlays.
void DialogSession::Show()
{
    m_parts.slide->Run(nullptr);
    if (!m_echo)
        return;
    CRtePtr<CDisplayOverlayManager> overlays;
    overlays.Attach(m_display->GetOverlayManager(false));
    if (overlays)
        overlays->MoveItem(m_echo.Get(), overlays->GetItemCount());
}

// Hides the caret and takes the echo client out of the display's echo manager by its key before
// dropping the reference.
void DialogSession::ReleaseEcho()
{
    if (!m_echo)
        return;
    m_echo->SetShowPositionMarker(false);
    if (CDisplayEchoClientManager* echoes = m_display->GetEchoClientManager())
        echoes->InternalRemove(echoes->GetKey(m_echo.Get()));
    m_echo = nullptr;
}

// Yields until no mask of the slide is pending; returns at once without a manager.
void WaitWhilePending(CSlide* slide)
{
    CRtePtr<CInputMaskManager> manager;
    manager.Attach(slide->GetInputMaskManager());
    while (manager && manager->IsPending())
        RteYield(true);
}

// When several masks bear the kTextBox tag, the last one in the manager wins; null when none does.
CRtePtr<CInputMask> TextMask(CSlide* slide)
{
    CRtePtr<CInputMaskManager> manager;
    manager.Attach(slide->GetInputMaskManager());
    CRtePtr<CInputMask> found;
    for (uint32_t i = 1; manager && i <= manager->GetCount(); ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(manager->InternalGetItem(i));
        if (auto* mask = dynamic_cast<CInputMask*>(item.Get()); mask && EqualNoCase(mask->GetTag(), kTextBox))
            found = mask;
    }
    return found;
}

// A null button matches no name; case is ignored.
bool NameIs(CSlideButton* button, std::string_view name)
{
    return button && EqualNoCase(button->GetName(), name);
}

// Compares names, not objects, ignoring case; a null source is never attached.
bool AttachedTo(CButtonInputFilterDevice& device, CInputDevice* source)
{
    if (!source)
        return false;
    CRtePtr<CRteCollection> attached;
    attached.Attach(device.GetAttachedDevices());
    for (uint32_t i = 1; attached && i <= attached->GetCount(); ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(attached->RequestItem(i));
        if (item && EqualNoCase(item->GetName(), source->GetName()))
            return true;
    }
    return false;
}

// Steps the device's keyboard focus until it is on the button, as TAB
// presses on the keyboard would; a bounded number of steps.
void FocusButton(CButtonInputFilterDevice& device, std::string_view name, CSlideButton* target)
{
    // With a target, pointers are compared; without one, the hover button's name. After
    // kMaxFocusSteps presses it gives up and leaves the focus where it is.
    for (int32_t i = 0; i < kMaxFocusSteps; ++i)
    {
        CRtePtr<CSlideButton> hover;
        hover.Attach(device.GetHoverButton());
        if (target ? hover.Get() == target : NameIs(hover.Get(), name))
            return;
        device.PressNavigationKey("{TAB}");
        RteYield(true);
    }
}

// The keyboard's and the mouse's input waits while an input dialog sets
// itself up: a participant's answer is what the box showed when they gave
// it, so a key or click that comes meanwhile is taken after the default
// text is in place and the focus is on the box, not in between its letters.
class SetUpHold
{
public:
    SetUpHold(CInputDevice* keyboard, CInputDevice* mouse)
    {
        m_keyboard = keyboard;
        m_mouse = mouse;
        for (CInputDevice* device : {m_keyboard.Get(), m_mouse.Get()})
            if (device)
                device->HoldInput();
    }
    ~SetUpHold() { LetGo(); }
    SetUpHold(const SetUpHold&) = delete;
    SetUpHold& operator=(const SetUpHold&) = delete;

    // The pointers are cleared, so a second call, such as the destructor's after an explicit
    // LetGo, does nothing.
    void LetGo()
    {
        for (CInputDevice* device : {m_keyboard.Get(), m_mouse.Get()})
            if (device)
                device->LetGoInput();
        m_keyboard = nullptr;
        m_mouse = nullptr;
    }

private:
    CRtePtr<CInputDevice> m_keyboard;
    CRtePtr<CInputDevice> m_mouse;
};

// Returns the answer button's number: 1 for OK, 2 for Cancel, 3 for Clear, 0 for the close box or
// Escape. It returns -1 when the dialog could not be made, begun or ended. The hold is taken
// before Create so that input arriving during setup waits.
int16_t RunInputDialog(CDisplayDevice* display, std::string_view prompt, const std::string& defaultText,
                       std::string_view title)
{
    CRtePtr<CInputDevice> keyboard = DefaultKeyboard();
    CRtePtr<CInputDevice> mouse;
    mouse.Attach(qzxGetDefaultMouseDevice());
    SetUpHold hold(keyboard.Get(), mouse.Get());
    DialogSession session(display);
    // The caption order makes Button1 OK, Button2 Cancel and Button3 Clear.
    if (!session.Create(prompt, {"OK", "Cancel", "Clear"}, title, &defaultText) || !session.Begin())
        return -1;
    CSlide* slide = session.Parts().slide.Get();
    session.Show();
    CRtePtr<CInputMask> textMask = TextMask(slide);

    // The keyboard-driven devices get their focus moved; for the mouse-driven ones, the active
    // button is watched.
    std::vector<CRtePtr<CButtonInputFilterDevice>> keyed, pointed;
    for (const auto& device : ButtonDevices())
    {
        if (AttachedTo(*device, keyboard.Get()))
            keyed.push_back(device);
        if (AttachedTo(*device, mouse.Get()))
            pointed.push_back(device);
    }
    // Character by character, not byte by byte: a default of "Zoë" keeps
    // its ë.
    for (size_t at = 0; at < defaultText.size();)
    {
        // Utf8CharLength gives the byte count of the character at 'at'. Each character is inserted
        // as its key name, 'a' as "a" and ' ' as "{SPACE}", so the text mask and the echo receive
        // the default as typed keys.
        const size_t length = tessaly::Utf8CharLength(defaultText, at);
        RteYield(true);
        if (keyboard)
            keyboard->InsertResponse(CharToKeyName(std::string_view(defaultText).substr(at, length)), 0);
        at += length;
    }
    // The focus is put on the text box before the hold is let go, so held keys follow the default
    // text.
    for (const auto& device : keyed)
        FocusButton(*device, kTextBox, nullptr);
    hold.LetGo();

    CRtePtr<CInputMaskManager> manager;
    manager.Attach(slide->GetInputMaskManager());
    CClock* clock = qzxGetRealtimeClock();
    // Each turn, the last mouse-driven device with an active button decides "pressed", and the
    // keyboard focus follows that button. The text mask is enabled only while the focus is on the
    // text box. The caret shows only while the box is focused and the tested bit of the clock's
    // milliseconds is set, so it blinks; it is set only on a change.
    while (manager && manager->IsPending())
    {
        RteYield(true);
        CRtePtr<CSlideButton> pressed;
        for (const auto& device : pointed)
        {
            CRtePtr<CSlideButton> active;
            active.Attach(device->GetActiveButton());
            if (active)
                pressed = active;
        }
        for (const auto& device : keyed)
        {
            if (pressed)
                FocusButton(*device, std::string_view(), pressed.Get());
            CRtePtr<CSlideButton> hover;
            hover.Attach(device->GetHoverButton());
            const bool focused = NameIs(hover.Get(), kTextBox);
            if (textMask)
                textMask->SetEnabled(focused);
            if (CDisplayEchoClient* echo = session.Echo())
            {
                const bool blinkOn = clock && (clock->GetTimeMillisec() & 0x200) != 0;
                const bool show = focused && blinkOn;
                if (show != echo->GetShowPositionMarker())
                    echo->SetShowPositionMarker(show);
            }
        }
    }
    // End runs before the result is read; when End fails the answer is -1.
    return session.End() ? GetSlideDialogResult(manager.Get()) : int16_t(-1);
}

// Truncates toward zero: 23.04 gives 23 and -0.5 gives 0.
int32_t Truncate(double value)
{
    return static_cast<int32_t>(value);
}
} // namespace

SlideDialogLayout LayoutSlideDialog(int32_t V, int32_t H, const SlideDialogTexts& texts, size_t captionCount,
                                    bool inputDialog)
{
    const int32_t g = Truncate(H * 0.03);
    const int32_t l = Truncate(H * 0.05);
    const int32_t Z = Truncate(V * 0.1);
    const int32_t o = Truncate(V * 0.01);
    const auto n = static_cast<int32_t>(captionCount);
    const int32_t rowW = n * (Z + 2) + o * (n - 1);
    const int32_t u = Truncate(H * 0.02);
    const int32_t minPromptW = Truncate(V * 0.25);
    const int32_t D = Truncate(H * 0.25);
    const int32_t half = Truncate(V * 0.5);

    SlideDialogLayout out;
    const int32_t t = std::min(texts.titleHeight + 5, Truncate(H * 0.15));
    out.titleHeight = t;
    int32_t C = 0;
    int32_t M = 0;
    for (const auto& [lw, lh] : texts.lines)
    {
        // An empty line is drawn as a line of its own, so it takes one row.
        const auto rows =
            V > 0 ? std::max<int32_t>(1, static_cast<int32_t>(std::ceil(static_cast<double>(lw) / V))) : 0;
        // A line wider than the display wraps: 2500 on V = 1024 takes ceil(2.44) = 3 of its
        // heights. A V of 0 gives no rows.
        C += rows * lh;
        // M keeps the larger of this line's width and the earlier value capped at V.
        M = std::max(lw, std::min(M, V));
    }
    // The prompt is at least a quarter of the display wide, plus 25 pixels.
    const int32_t promptW = std::max(minPromptW, M) + 25;
    out.promptTop = u + t;
    out.promptHeight = C;
    int32_t J = std::max(rowW, std::max(promptW, texts.titleWidth));
    int32_t E = 0;
    // An input dialog is at least half the display wide, and the text box's D pixels go under the
    // prompt.
    if (inputDialog)
    {
        J = std::max(half, J);
        out.textBoxTop = C + 2 * u + t;
        out.textBoxHeight = D;
        out.textBoxWidth = Truncate(J * 0.95);
        E = D;
    }
    // Width and height never exceed the display's.
    out.width = std::min(J, V);
    out.height = std::min(E + 3 * u + 2 * t + C + l + g, H);
    out.buttonWidth = Z;
    out.buttonGap = o;
    out.rowBottom = g;
    return out;
}

std::vector<SlideDialogButtonPlace> PlaceSlideDialogButtons(size_t count, int32_t dialogWidth,
                                                            int32_t borderWidth, int32_t buttonWidth,
                                                            int32_t gap)
{
    // c is the dialog's middle less the border. With width 332 and border 3, c = 163. Two buttons
    // with gap 10 give a right edge at 158 and a left edge at 168. Three buttons 102 wide give 107
    // right-aligned, 163 centred and 219 left-aligned.
    const int32_t c = Truncate(dialogWidth * 0.5 - borderWidth);
    const auto at = [](int32_t x) { return std::to_string(x); };
    switch (count)
    {
    case 1:
        return {{"center", "center"}};
    case 2:
        return {{at(c - gap / 2), "right"}, {at(c + gap / 2), "left"}};
    case 3:
        return {{at(c - (buttonWidth + gap) / 2), "right"},
                {at(c), "center"},
                {at(c + (buttonWidth + gap) / 2), "left"}};
    default:
        // Zero captions, or more than three, give no places.
        return {};
    }
}

std::string CharToKeyName(std::string_view character)
{
    // A character beyond ASCII is named as the keyboard names a character
    // typed beyond its keys: itself in braces.
    if (character.size() == 1)
        return CharToKeyName(character[0]);
    return "{" + std::string(character) + "}";
}

// Letters and digits are their own key names, and seven characters have names such as "{SPACE}" or
// "{QUOTE}". Any other character is wrapped in braces, "!" giving "{!}", as kTextAllowable lists
// them.
std::string CharToKeyName(char c)
{
    switch (c)
    {
    case ' ':
        return "{SPACE}";
    case '"':
        return "{QUOTE}";
    case '[':
        return "{LEFTBRACKET}";
    case '\\':
        return "{BACKSLASH}";
    case ']':
        return "{RIGHTBRACKET}";
    case '{':
        return "{LEFTBRACE}";
    case '}':
        return "{RIGHTBRACE}";
    default:
        break;
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return std::string(1, c);
    return std::string("{") + c + "}";
}

// Turns a mask's key names back into text: "Zo{ë}{SPACE}{!}" gives "Zoë !". The braces that stand
// for the brace keys are parked as '\r' and '\n' while all other braces are erased, then put back.
std::string KeyNamesToText(std::string text)
{
    const auto replaceAll = [&text](std::string_view from, std::string_view to)
    {
        // The search resumes after the inserted text, so a replacement is never searched again.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    replaceAll("{SPACE}", " ");
    replaceAll("{QUOTE}", "\"");
    replaceAll("{LEFTBRACKET}", "[");
    replaceAll("{BACKSLASH}", "\\");
    replaceAll("{RIGHTBRACKET}", "]");
    replaceAll("{LEFTBRACE}", "\r");
    replaceAll("{RIGHTBRACE}", "\n");
    std::erase(text, '{');
    std::erase(text, '}');
    std::replace(text.begin(), text.end(), '\r', '{');
    std::replace(text.begin(), text.end(), '\n', '}');
    return text;
}

// Goes through the masks in the manager's order, a later match replacing an earlier one:
// "{ESCAPE}" gives 0 and "{Button2}" gives 2. Other responses leave the result as it was. A
// non-digit after "{Button", no manager or no match give 0.
int16_t GetSlideDialogResult(CInputMaskManager* manager)
{
    if (!manager)
        return 0;
    int16_t result = 0;
    for (uint32_t i = 1; i <= manager->GetCount(); ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(manager->InternalGetItem(i));
        auto* mask = dynamic_cast<CInputMask*>(item.Get());
        if (!mask)
            continue;
        const std::string response = mask->GetResponse();
        if (EqualNoCase(response, "{ESCAPE}"))
            result = 0;
        else if (response.size() >= 8 && EqualNoCase(std::string_view(response).substr(0, 7), "{Button"))
            result = static_cast<int16_t>(response[7] >= '0' && response[7] <= '9' ? response[7] - '0' : 0);
    }
    return result;
}

// Returns 0 when the dialog could not be made or begun. The result is read after End from masks
// that stay in the slide's manager until the next showing.
int16_t RunSlideDialog(CDisplayDevice* display, std::string_view prompt,
                       const std::vector<std::string>& captions, std::string_view title)
{
    DialogSession session(display);
    if (!session.Create(prompt, captions, title, nullptr) || !session.Begin())
        return 0;
    session.Show();
    WaitWhilePending(session.Parts().slide.Get());
    session.End();
    CRtePtr<CInputMaskManager> manager;
    manager.Attach(session.Parts().slide->GetInputMaskManager());
    return GetSlideDialogResult(manager.Get());
}

std::string ShowSlideInputDialog(CDisplayDevice* display, std::string_view prompt,
                                 std::string_view defaultText, std::string_view title)
{
    const std::string given(defaultText);
    int16_t answer = RunInputDialog(display, prompt, given, title);
    // Each Clear (3) runs the dialog again with an empty box, at most kMaxClears more times.
    for (int32_t i = 0; answer == 3 && i < kMaxClears; ++i)
        answer = RunInputDialog(display, prompt, std::string(), title);
    // A dialog that was not shown leaves no text of its own: an earlier
    // dialog's text mask is no answer to this one.
    if (answer < 0)
        return given;
    CRtePtr<CInputMask> textMask;
    if (CSlide* slide = dynamic_cast<CSlide*>(display->GetDialogSlide()))
        textMask = TextMask(slide);
    if (!textMask)
        return given;
    const std::string response = textMask->GetResponse();
    std::string text;
    // The text before the first "{ENTER}" is the answer when Enter ended the entry, and the whole
    // response when OK was pressed. Otherwise the default text is returned.
    if (const size_t enter = response.find("{ENTER}"); enter != std::string::npos)
        text = response.substr(0, enter);
    else if (answer == 1)
        text = response;
    else
        return given;
    return KeyNamesToText(text);
}
} // namespace visualkit
