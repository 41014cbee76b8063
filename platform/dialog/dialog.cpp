// The dialog layer's button rules and its terminal and scripted back-ends.
#include "platform/dialog/dialog.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace tessaly
{

std::vector<DialogResult> DialogButtonsOf(uint32_t style)
{
    switch (style & 0xF)
    {
    case DialogOkCancel:
        return {DialogIdOk, DialogIdCancel};
    case DialogAbortRetryIgnore:
        return {DialogIdAbort, DialogIdRetry, DialogIdIgnore};
    case DialogYesNoCancel:
        return {DialogIdYes, DialogIdNo, DialogIdCancel};
    case DialogYesNo:
        return {DialogIdYes, DialogIdNo};
    case DialogRetryCancel:
        return {DialogIdRetry, DialogIdCancel};
    // The button-set nibble picks the answers in button order; the icon and default-button bits
    // are masked off, so DialogYesNo | DialogIconStop (0x14) still gives {Yes, No}, and nibbles 6
    // to 15 fall to the default case with OK only.
    default:
        return {DialogIdOk};
    }
}

DialogResult DialogDefaultAnswer(uint32_t style)
{
    const auto buttons = DialogButtonsOf(style);
    // Bits 8-9 give a zero-based position in the button list: DialogDefaultButton2 (0x100) gives 1
    // and DialogDefaultButton3 (0x200) gives 2.
    const size_t index = (style >> 8) & 0x3;
    // A position past the list falls back to the first button: OkCancel | DefaultButton3 asks for
    // index 2 of a two-button list and gets Ok. front() always has an element, because every
    // branch of DialogButtonsOf returns at least one answer.
    return index < buttons.size() ? buttons[index] : buttons.front();
}

const char* DialogButtonLabel(DialogResult id)
{
    switch (id)
    {
    case DialogIdOk:
        return "OK";
    case DialogIdCancel:
        return "Cancel";
    case DialogIdAbort:
        return "Abort";
    case DialogIdRetry:
        return "Retry";
    case DialogIdIgnore:
        return "Ignore";
    case DialogIdYes:
        return "Yes";
    case DialogIdNo:
        return "No";
    }
    // Reached for a DialogResult holding a value that none of the enumerators has.
    return "?";
}

namespace
{

void LogUnattended(const DialogRequest& request, DialogResult answer)
{
    // Writes the caption, the text and the label of the answer that was taken without asking.
    std::fprintf(stderr, "dialog: %s: %s -> %s (no one to ask: default answer)\n", request.caption.c_str(),
                 request.text.c_str(), DialogButtonLabel(answer));
}

// The answer whose label starts with the letter typed, ignoring case.
bool MatchAnswer(const std::string& line, const std::vector<DialogResult>& buttons, DialogResult& out)
{
    // Leading whitespace is skipped, so " y" still matches; a line of only whitespace matches
    // nothing.
    size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
        ++i;
    if (i == line.size())
        return false;
    // Only the first non-space character counts, and buttons are tried in order so the first label
    // starting with it wins: "yes please" gives Yes, and "r" in AbortRetryIgnore gives Retry.
    const int typed = std::tolower(static_cast<unsigned char>(line[i]));
    for (DialogResult b : buttons)
    {
        if (std::tolower(static_cast<unsigned char>(DialogButtonLabel(b)[0])) == typed)
        {
            out = b;
            return true;
        }
    }
    return false;
}

} // namespace

DialogResult TerminalDialogBackend::Show(const DialogRequest& request)
{
    const DialogResult fallback = DialogDefaultAnswer(request.style);
    // Both standard input and standard error must be terminals, one to read the answer and one to
    // show the prompt; otherwise the default is logged and returned without reading.
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO))
    {
        LogUnattended(request, fallback);
        return fallback;
    }
    const auto buttons = DialogButtonsOf(request.style);
    for (;;)
    {
        std::cerr << "\n[" << request.caption << "]\n" << request.text << "\n";
        // Each button prints as its first letter in parentheses followed by the rest of its label,
        // with the default marked, e.g. "  (Y)es [default]  (N)o".
        for (DialogResult b : buttons)
            std::cerr << "  (" << DialogButtonLabel(b)[0] << ")" << (DialogButtonLabel(b) + 1)
                      << (b == fallback ? " [default]" : "");
        std::cerr << "\n> " << std::flush;
        std::string line;
        // End of input or a read error ends the loop with the default, logged like an unattended
        // run.
        if (!std::getline(std::cin, line))
        {
            LogUnattended(request, fallback);
            return fallback;
        }
        // A blank line (spaces, tabs or a stray carriage return) takes the default at once and is
        // not logged.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            return fallback;
        DialogResult answer;
        // A line matching no button reprints the whole prompt and reads again; the loop ends only
        // through its returns.
        if (MatchAnswer(line, buttons, answer))
            return answer;
    }
}

void ScriptedDialogBackend::PushAnswer(DialogResult answer)
{
    // PushAnswer and Show share m_lock, so answers can be queued from one thread while another
    // shows dialogs.
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers.push_back(answer);
}

DialogResult ScriptedDialogBackend::Show(const DialogRequest& request)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Each request is recorded before it is answered, including those answered by default, so
    // Requests lists every call in order.
    m_requests.push_back(request);
    if (m_answers.empty())
        return DialogDefaultAnswer(request.style);
    const DialogResult answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

std::vector<DialogRequest> ScriptedDialogBackend::Requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Returns a copy made under the lock.
    return m_requests;
}

namespace
{
std::mutex g_backendLock;
// Null until the first GetDialogBackend, and again after SetDialogBackend(nullptr).
std::shared_ptr<IDialogBackend> g_backend;
} // namespace

void SetDialogBackend(std::shared_ptr<IDialogBackend> backend)
{
    std::lock_guard<std::mutex> guard(g_backendLock);
    g_backend = std::move(backend);
}

std::shared_ptr<IDialogBackend> GetDialogBackend()
{
    std::lock_guard<std::mutex> guard(g_backendLock);
    // The choice is made while g_backendLock is held, so concurrent first calls create a single
    // back-end and print its warning once.
    if (!g_backend)
    {
        std::string warning;
        const DialogBackendKind kind = ChooseDialogBackendKind(ReadDialogEnvironment(), &warning);
        if (!warning.empty())
            std::fprintf(stderr, "dialogs: %s\n", warning.c_str());
        g_backend = CreateDialogBackend(kind);
    }
    // The caller's shared_ptr keeps this back-end alive even if another is installed while it is
    // in use.
    return g_backend;
}

DialogResult ShowMessageBox(std::string_view text, std::string_view caption, uint32_t style)
{
    DialogRequest request{std::string(text), std::string(caption), style};
    return GetDialogBackend()->Show(request);
}

} // namespace tessaly
