// Pages and link messages of the dialog layer where no window draws them:
// each asked as a message box through the back-end's own Show.
#include "platform/dialog/dialog.h"

#include <cstdio>

namespace tessaly
{
namespace
{
// Returns the caption of the first button with the id, or empty when no button has it; ShowPage
// reads empty as the button being absent.
std::string CaptionOf(const PageRequest& request, int32_t id)
{
    for (const PageButton& b : request.buttons)
        if (b.id == id)
            return b.caption;
    return {};
}

// Replaces each newline of its own copy with a space, so "Start\nInstructions" becomes "Start
// Instructions" on the first line of the message box.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

// The page's buttons as one line: "Run Task | Close".
std::string ButtonLine(const PageRequest& request)
{
    std::string line;
    for (const PageButton& b : request.buttons)
        line += (line.empty() ? "" : " | ") + b.caption;
    return line;
}

// The default page window: Ask goes through the back-end's virtual ShowPage, and Show writes one
// line only for a disabled page, nothing for an enabled one.
class PagesAsMessageBoxes final : public IPageWindow
{
public:
    explicit PagesAsMessageBoxes(IDialogBackend& backend) : m_backend(backend) {}
    int32_t Ask(const PageRequest& request) override { return m_backend.ShowPage(request); }
    void Show(const PageRequest& request) override
    {
        if (!request.enabled)
            std::fprintf(stderr, "page: %s: %s (disabled)\n", request.title.c_str(),
                         ButtonLine(request).c_str());
    }

private:
    // Held by reference, so the back-end must outlive this window.
    IDialogBackend& m_backend;
};
} // namespace

std::unique_ptr<IPageWindow> IDialogBackend::OpenPageWindow()
{
    return std::make_unique<PagesAsMessageBoxes>(*this);
}

class ScriptedDialogBackend::PageRecorder final : public IPageWindow
{
public:
    explicit PageRecorder(ScriptedDialogBackend& backend) : m_backend(backend) {}
    int32_t Ask(const PageRequest& request) override
    {
        // Record takes and releases m_lock before ShowPage runs, which ends in Show taking the
        // same non-recursive mutex; recording after the call would also work, but recording inside
        // a held lock would not.
        Record(request, true);
        return m_backend.ShowPage(request);
    }
    void Show(const PageRequest& request) override { Record(request, false); }

private:
    void Record(const PageRequest& request, bool asked)
    {
        // As a nested class it may reach the enclosing back-end's private lock and page list.
        std::lock_guard guard(m_backend.m_lock);
        m_backend.m_pages.push_back({request, asked});
    }
    ScriptedDialogBackend& m_backend;
};

std::unique_ptr<IPageWindow> ScriptedDialogBackend::OpenPageWindow()
{
    return std::make_unique<PageRecorder>(*this);
}

std::vector<ScriptedDialogBackend::PageEvent> ScriptedDialogBackend::PageEvents() const
{
    std::lock_guard guard(m_lock);
    return m_pages;
}

int32_t IDialogBackend::ShowPage(const PageRequest& request)
{
    // A page whose only button closes it asks nothing.
    if (CaptionOf(request, request.defaultId).empty())
        return request.cancelId;
    // The hint tells what OK and Cancel stand for on this page, e.g. "[OK: Run Task]  [Cancel:
    // Close]"; the Cancel part is left out when cancelId names no button.
    std::string hint = "[OK: " + CaptionOf(request, request.defaultId) + "]";
    if (const std::string cancel = CaptionOf(request, request.cancelId); !cancel.empty())
        hint += "  [Cancel: " + cancel + "]";
    const std::string page = OneLine(request.caption) + "\n\n" + request.text + "\n\n" + hint;
    // Asked as OkCancel: OK gives defaultId and every other answer gives cancelId, so a scripted
    // Cancel on the test page returns 2.
    return Show({page, request.title, DialogOkCancel}) == DialogIdOk ? request.defaultId : request.cancelId;
}

void IDialogBackend::ShowLinkMessage(const LinkMessageRequest& request,
                                     const std::function<void(const std::string& link)>& open)
{
    if (request.offered.empty())
    {
        // With no offered link only an OK box is shown and open is never called.
        Show({request.text, request.title, DialogOk});
        return;
    }
    // Yes/No with DefaultButton2, so a run that cannot ask, or a scripted one with an empty queue,
    // answers No and opens nothing.
    const DialogResult answer = Show(
        {request.text + "\n\n" + request.offerQuestion, request.title, DialogYesNo | DialogDefaultButton2});
    // open may be an empty std::function, and is checked before it is called.
    if (answer == DialogIdYes && open)
        open(request.offered);
}
} // namespace tessaly
