// The dialog layer: message boxes asked of the user. Drawn by a window
// back-end where there is one, asked on the terminal otherwise; a run with
// neither takes each dialog's default answer and logs it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly
{

// Style bits keep their Windows values: scripts and settings pass them as
// numbers (button set in the low nibble, icon in the next, default button
// in bits 8-9).
enum DialogStyle : uint32_t
{
    DialogOk = 0x0,
    DialogOkCancel = 0x1,
    DialogAbortRetryIgnore = 0x2,
    DialogYesNoCancel = 0x3,
    DialogYesNo = 0x4,
    DialogRetryCancel = 0x5,
    DialogIconStop = 0x10,
    DialogIconQuestion = 0x20,
    DialogIconExclamation = 0x30,
    DialogIconInformation = 0x40,
    DialogDefaultButton2 = 0x100,
    DialogDefaultButton3 = 0x200,
};

enum DialogResult : int32_t
{
    DialogIdOk = 1,
    DialogIdCancel = 2,
    DialogIdAbort = 3,
    DialogIdRetry = 4,
    DialogIdIgnore = 5,
    DialogIdYes = 6,
    DialogIdNo = 7,
};

struct DialogRequest
{
    std::string text;
    std::string caption;
    uint32_t style = 0;
};

// The answers a style offers, in button order ({IdYes, IdNo} for YesNo).
// An unknown button set offers OK only.
std::vector<DialogResult> DialogButtonsOf(uint32_t style);

// The answer taken when no one can be asked: the default button of the
// style, or the first button when the default bits name a missing button.
DialogResult DialogDefaultAnswer(uint32_t style);

// The button's label as shown to the user ("Yes", "No", ...).
const char* DialogButtonLabel(DialogResult id);

// A question answered with one of its own buttons, named by their captions
// (none: the dialog can only be closed), and with a text box when textBox is
// set.
struct ChoiceRequest
{
    std::string text;
    std::string caption;
    std::vector<std::string> buttons;
    bool textBox = false;
    std::string defaultText;
};

struct ChoiceAnswer
{
    // The chosen button's position from 1; 0 when the dialog was closed.
    int32_t button = 0;
    // What the text box holds: its default text unless another was typed.
    std::string text;
};

// The answer taken when no one can be asked: the first button (none
// without buttons) and the text box's default text.
ChoiceAnswer ChoiceDefaultAnswer(const ChoiceRequest& request);

// One labelled value of a progress window ("Line:" and "1234"); a field
// without a label is a line of text of its own.
struct ProgressField
{
    std::string label;
    std::string value;
};

// A modeless window that shows how far a long operation has come. It exists
// from its creation until it is destroyed; Update replaces what it shows.
class IProgressView
{
public:
    virtual ~IProgressView() = default;
    virtual void Update(const std::vector<ProgressField>& fields) = 0;
};

// A rectangle in dialog units (a quarter of the dialog font's average
// character width across, an eighth of its height down), as dialog
// templates place their controls.
struct DialogUnitsRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct PageButton
{
    std::string caption;
    int32_t id = 0;
    DialogUnitsRect rect;
};

// A page of a program's main window, laid out by its template: a caption
// beside a read-only text box that scrolls, a logo, and the push buttons
// that are visible on this page. Enter presses the default button, Escape
// and closing the window the cancel button.
struct PageRequest
{
    std::string title;
    int32_t width = 0; // the window's client size in dialog units
    int32_t height = 0;
    std::string caption;
    DialogUnitsRect captionRect;
    std::string text;
    DialogUnitsRect textRect;
    std::string logo;
    DialogUnitsRect logoRect;
    std::vector<PageButton> buttons;
    int32_t defaultId = 0;
    int32_t cancelId = 0;
    // False while the program works behind the page: every control is
    // shown disabled and nothing on the page can be pressed.
    bool enabled = true;
};

// A program's main window that shows its pages one after another: one
// window from the first page until this object is destroyed, so that what
// is asked between two pages, and whatever runs while the page is
// disabled, appears in front of it.
class IPageWindow
{
public:
    virtual ~IPageWindow() = default;
    // Shows the page and returns the id of the button pressed (the cancel
    // id when the window was closed).
    virtual int32_t Ask(const PageRequest& request) = 0;
    // Shows the page and returns at once; the page takes no answer until
    // the next Ask.
    virtual void Show(const PageRequest& request) = 0;
};

// A message whose links can be opened: `links` are the parts of the text
// that may be clicked, in order; `offered` is the one a back-end without a
// pointer offers to open, asking `offerQuestion` after the text.
struct LinkMessageRequest
{
    std::string text;
    std::string title;
    std::vector<std::string> links;
    std::string offered;
    std::string offerQuestion;
};

class IDialogBackend
{
public:
    virtual ~IDialogBackend() = default;
    // Shows the request and returns one of its buttons' answers; never fails.
    virtual DialogResult Show(const DialogRequest& request) = 0;
    // Shows the choice; never fails. The default takes the default answer
    // and writes a line about it to standard error.
    virtual ChoiceAnswer ShowChoice(const ChoiceRequest& request);
    // A progress window with the title, shown now. The default draws one
    // line on the terminal, rewritten in place, when standard error is a
    // terminal, and shows nothing otherwise.
    virtual std::unique_ptr<IProgressView> CreateProgressView(std::string_view title);
    // Shows the page and returns the id of the button pressed (the cancel
    // id when the window was closed). The default asks a message box of
    // the caption, the text and what OK and Cancel do: OK presses the
    // default button, anything else the cancel button.
    virtual int32_t ShowPage(const PageRequest& request);
    // Shows the message until it is dismissed; `open` is called with each
    // link the user asks to open. The default asks a message box: OK only
    // without an offered link, else the text and the offer question as
    // Yes/No (No by default), Yes opening the offered link.
    virtual void ShowLinkMessage(const LinkMessageRequest& request,
                                 const std::function<void(const std::string& link)>& open);
    // The main window of the pages; it must not outlive the back-end. The
    // default asks each page with
    // ShowPage and writes a page shown disabled to standard error as one
    // line (its title and its buttons' captions), so that the terminal
    // tells what the program is busy with.
    virtual std::unique_ptr<IPageWindow> OpenPageWindow();
};

// The default answer of every dialog, each written to standard error: for
// runs that no one attends (and tests), whatever the terminal is.
class UnattendedDialogBackend : public IDialogBackend
{
public:
    DialogResult Show(const DialogRequest& request) override;
};

// Asks on the terminal when standard input and error are terminals; else
// takes the default answer and writes a line about it to standard error.
class TerminalDialogBackend : public IDialogBackend
{
public:
    DialogResult Show(const DialogRequest& request) override;
    ChoiceAnswer ShowChoice(const ChoiceRequest& request) override;
};

// Answers from a prepared queue and records every request; an empty queue
// gives the default answer. For tests and for scripted runs.
class ScriptedDialogBackend : public IDialogBackend
{
public:
    void PushAnswer(DialogResult answer);
    DialogResult Show(const DialogRequest& request) override;
    std::vector<DialogRequest> Requests() const;
    // Choices answer from their own queue the same way.
    void PushChoice(ChoiceAnswer answer);
    ChoiceAnswer ShowChoice(const ChoiceRequest& request) override;
    std::vector<ChoiceRequest> ChoiceRequests() const;
    // Records the title ("+ title"), every update (the fields as
    // "label value" joined by " | ") and the destruction ("- title").
    std::unique_ptr<IProgressView> CreateProgressView(std::string_view title) override;
    std::vector<std::string> ProgressEvents() const;
    // Pages are asked as the default does and recorded, each with whether
    // it was asked or only shown.
    struct PageEvent
    {
        PageRequest page;
        bool asked = false;
    };
    std::unique_ptr<IPageWindow> OpenPageWindow() override;
    std::vector<PageEvent> PageEvents() const;

private:
    class ProgressRecorder;
    class PageRecorder;
    std::vector<PageEvent> m_pages;
    mutable std::mutex m_lock;
    std::deque<DialogResult> m_answers;
    std::vector<DialogRequest> m_requests;
    std::deque<ChoiceAnswer> m_choices;
    std::vector<ChoiceRequest> m_choiceRequests;
    struct ProgressLog
    {
        std::mutex lock;
        std::vector<std::string> events;
    };
    std::shared_ptr<ProgressLog> m_progress = std::make_shared<ProgressLog>();
};

// Where dialogs are asked: in windows, on the terminal, or answered by
// default (and logged).
enum class DialogBackendKind
{
    Window,
    Terminal,
    Unattended,
};

// What the choice depends on.
struct DialogEnvironment
{
    // TESSALY_DIALOGS: "window", "terminal" or "scripted" force a kind;
    // empty or "auto" choose by the rest.
    std::string forced;
    // A display server (DISPLAY or WAYLAND_DISPLAY) answers.
    bool displayReachable = false;
    bool stdinIsTerminal = false;
};

// Window where a display server is reachable, the terminal where standard
// input is one and no display is, unattended otherwise; a forced kind
// wins. An unknown forced value chooses as "auto" and says so in warning.
DialogBackendKind ChooseDialogBackendKind(const DialogEnvironment& environment,
                                          std::string* warning = nullptr);
// The environment of this process now.
DialogEnvironment ReadDialogEnvironment();
// Whether the display server that DISPLAY or WAYLAND_DISPLAY names takes a
// connection (X: its local socket or TCP port; Wayland: its socket).
bool IsDisplayServerReachable(const char* x11Display, const char* waylandDisplay, const char* runtimeDir);
// The back-end of the kind. A window back-end comes from the dialog window
// library beside this module (TessalyDialogs.so); where it cannot be had
// (no library, the display refuses), the terminal back-end stands in and
// the reason is written to standard error once.
std::shared_ptr<IDialogBackend> CreateDialogBackend(DialogBackendKind kind);

// The process-wide back-end: the one the environment chooses until another
// is installed. Installing null makes the next call choose again.
void SetDialogBackend(std::shared_ptr<IDialogBackend> backend);
std::shared_ptr<IDialogBackend> GetDialogBackend();

// The fields as one line: "label value" pairs joined by " | ".
std::string ProgressLineText(const std::vector<ProgressField>& fields);

// Shows a message box through the current back-end.
DialogResult ShowMessageBox(std::string_view text, std::string_view caption, uint32_t style);
// Shows a choice through the current back-end.
ChoiceAnswer ShowChoiceDialog(const ChoiceRequest& request);
// The name of the entry point of the dialog window library: a function
// taking a std::string* for the reason and returning the process's window
// back-end (an IDialogBackend* that lives as long as the process), or null.
inline constexpr const char* kWindowDialogEntry = "TessalyWindowDialogBackend";

} // namespace tessaly
