// Choices of the dialog layer: buttons with the caller's own captions and
// an optional text box, asked on the terminal or answered by default.
#include <cctype>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "platform/dialog/dialog.h"

namespace tessaly
{
namespace
{
void LogUnattendedChoice(const ChoiceRequest& request, const ChoiceAnswer& answer)
{
    // Buttons are numbered from 1 and 0 means the dialog was closed, so the caption index is
    // button - 1.
    const char* button = answer.button > 0 ? request.buttons[answer.button - 1].c_str() : "(closed)";
    if (request.textBox)
        std::fprintf(stderr, "dialog: %s: %s -> %s, text \"%s\" (no one to ask: default answer)\n",
                     request.caption.c_str(), request.text.c_str(), button, answer.text.c_str());
    else
        std::fprintf(stderr, "dialog: %s: %s -> %s (no one to ask: default answer)\n",
                     request.caption.c_str(), request.text.c_str(), button);
}

// Strips one trailing carriage return so that lines ending in CRLF match like plain ones; returns
// false at end of input or on a read error.
bool ReadLine(std::string& line)
{
    if (!std::getline(std::cin, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool IsBlank(const std::string& line)
{
    return line.find_first_not_of(" \t") == std::string::npos;
}

// The button a typed line names: its number, or the first caption that
// starts with the line's first letter (case ignored); 0 for none.
int32_t MatchButton(const std::string& line, const std::vector<std::string>& buttons)
{
    const size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos)
        return 0;
    if (std::isdigit(static_cast<unsigned char>(line[at])))
    {
        // atoi reads only the leading digits, so "2x" picks button 2; an out-of-range number gives
        // 0 and the prompt repeats.
        const int32_t n = std::atoi(line.c_str() + at);
        return n >= 1 && n <= static_cast<int32_t>(buttons.size()) ? n : 0;
    }
    // The first matching caption in order wins, so with "Yes" and "Yes to all" a typed "y" picks
    // "Yes".
    const int typed = std::tolower(static_cast<unsigned char>(line[at]));
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        const std::string& b = buttons[i];
        if (!b.empty() && std::tolower(static_cast<unsigned char>(b[0])) == typed)
            return static_cast<int32_t>(i + 1);
    }
    return 0;
}
} // namespace

ChoiceAnswer ChoiceDefaultAnswer(const ChoiceRequest& request)
{
    // The first button is the default; with no buttons the answer is 0, as for a closed dialog,
    // and the text is the box's starting text.
    return ChoiceAnswer{request.buttons.empty() ? 0 : 1, request.defaultText};
}

// The base implementation is the unattended answer, the default plus a log line, which other
// back-ends fall back to.
ChoiceAnswer IDialogBackend::ShowChoice(const ChoiceRequest& request)
{
    const ChoiceAnswer answer = ChoiceDefaultAnswer(request);
    LogUnattendedChoice(request, answer);
    return answer;
}

ChoiceAnswer TerminalDialogBackend::ShowChoice(const ChoiceRequest& request)
{
    // The prompt goes to stderr and the reply comes from stdin, so both must be terminals;
    // otherwise the default is taken and logged.
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO))
        return IDialogBackend::ShowChoice(request);
    ChoiceAnswer answer = ChoiceDefaultAnswer(request);
    std::cerr << "\n[" << request.caption << "]\n" << request.text << "\n";
    std::string line;
    if (request.textBox)
    {
        // An empty line keeps the text the box starts with.
        std::cerr << "text [" << request.defaultText << "]> " << std::flush;
        // End of input at the text prompt gives up and returns the logged default.
        if (!ReadLine(line))
            return IDialogBackend::ShowChoice(request);
        if (!line.empty())
            answer.text = line;
    }
    if (request.buttons.empty())
    {
        std::cerr << "(Enter closes)" << std::flush;
        // Only waits for Enter: the line is ignored, and end of input also returns.
        ReadLine(line);
        return answer;
    }
    // Repeats until a blank line takes the default first button, a reply names a button, or input
    // ends; an unrecognised reply reprints the buttons.
    for (;;)
    {
        for (size_t i = 0; i < request.buttons.size(); ++i)
            std::cerr << "  (" << i + 1 << ") " << request.buttons[i] << (i == 0 ? " [default]" : "");
        std::cerr << "\n> " << std::flush;
        if (!ReadLine(line))
        {
            // End of input keeps any text already typed and logs the answer as unattended.
            LogUnattendedChoice(request, answer);
            return answer;
        }
        if (IsBlank(line))
            return answer;
        if (const int32_t chosen = MatchButton(line, request.buttons))
        {
            answer.button = chosen;
            return answer;
        }
    }
}

void ScriptedDialogBackend::PushChoice(ChoiceAnswer answer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_choices.push_back(std::move(answer));
}

ChoiceAnswer ScriptedDialogBackend::ShowChoice(const ChoiceRequest& request)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Every request is recorded, including ones answered from the script, so tests can inspect
    // what was asked.
    m_choiceRequests.push_back(request);
    if (m_choices.empty())
        return ChoiceDefaultAnswer(request);
    // Scripted answers are used in push order; once they run out, the default answer is returned
    // with no log line.
    ChoiceAnswer answer = m_choices.front();
    m_choices.pop_front();
    return answer;
}

std::vector<ChoiceRequest> ScriptedDialogBackend::ChoiceRequests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Returns a copy taken under the lock, which the caller can read while other threads keep
    // asking.
    return m_choiceRequests;
}

ChoiceAnswer ShowChoiceDialog(const ChoiceRequest& request)
{
    return GetDialogBackend()->ShowChoice(request);
}
} // namespace tessaly
