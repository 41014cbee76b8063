// The dialog layer: message boxes asked of the user. Drawn by a window
// back-end where there is one, asked on the terminal otherwise; a run with
// neither takes each dialog's default answer and logs it.
#pragma once

#include <cstdint>
#include <deque>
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

private:
    class ProgressRecorder;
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

// The process-wide back-end; the terminal one until another is installed.
// Installing null restores the terminal back-end.
void SetDialogBackend(std::shared_ptr<IDialogBackend> backend);
std::shared_ptr<IDialogBackend> GetDialogBackend();

// The fields as one line: "label value" pairs joined by " | ".
std::string ProgressLineText(const std::vector<ProgressField>& fields);

// Shows a message box through the current back-end.
DialogResult ShowMessageBox(std::string_view text, std::string_view caption, uint32_t style);
// Shows a choice through the current back-end.
ChoiceAnswer ShowChoiceDialog(const ChoiceRequest& request);

} // namespace tessaly
