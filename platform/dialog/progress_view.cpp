// Progress windows of the dialog layer: one line on the terminal, and the
// scripted back-end's record of them.
#include <cstdio>
#include <unistd.h>

#include "platform/dialog/dialog.h"

namespace tessaly
{
namespace
{

// Each update returns to the start of the line with a carriage return and overwrites the previous
// line on standard error.
class TerminalProgressView : public IProgressView
{
public:
    explicit TerminalProgressView(std::string_view title) : m_title(title) {}
    ~TerminalProgressView() override
    {
        // The closing newline is written only if something was drawn, so later output starts below
        // the progress line and a view never updated writes nothing.
        if (m_shown)
            std::fputs("\n", stderr);
    }
    void Update(const std::vector<ProgressField>& fields) override
    {
        std::string line = m_title + ": " + ProgressLineText(fields);
        const size_t width = line.size();
        // A shorter line is padded to the previous width to erase the old tail: after "T: 1234" (7
        // chars), "T: 99" (5) gets two spaces. The unpadded width is what is stored.
        if (width < m_lastWidth)
            line.append(m_lastWidth - width, ' ');
        m_lastWidth = width;
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
        m_shown = true;
    }

private:
    std::string m_title;
    size_t m_lastWidth = 0;
    bool m_shown = false;
};

// Used when standard error is not a terminal: updates are dropped.
class SilentProgressView : public IProgressView
{
public:
    void Update(const std::vector<ProgressField>&) override {}
};

} // namespace

// Kept alive by every view it made, so a view may outlive its back-end.
class ScriptedDialogBackend::ProgressRecorder : public IProgressView
{
public:
    ProgressRecorder(std::shared_ptr<ProgressLog> log, std::string title)
        : m_log(std::move(log)), m_title(std::move(title))
    {
        // Creation and destruction bracket the updates in the log as "+ title" and "- title".
        Add("+ " + m_title);
    }
    ~ProgressRecorder() override { Add("- " + m_title); }
    void Update(const std::vector<ProgressField>& fields) override { Add(ProgressLineText(fields)); }

private:
    void Add(std::string event)
    {
        std::lock_guard guard(m_log->lock);
        m_log->events.push_back(std::move(event));
    }
    std::shared_ptr<ProgressLog> m_log;
    std::string m_title;
};

namespace
{

} // namespace

std::string ProgressLineText(const std::vector<ProgressField>& fields)
{
    std::string text;
    for (const ProgressField& f : fields)
    {
        // A field with neither label nor value adds nothing, not even a separator.
        if (f.label.empty() && f.value.empty())
            continue;
        if (!text.empty())
            text += " | ";
        text += f.label;
        // The space goes only between a present label and a present value: {"Line:", "1234"}, {"",
        // "done"} gives "Line: 1234 | done".
        if (!f.label.empty() && !f.value.empty())
            text += ' ';
        text += f.value;
    }
    return text;
}

std::unique_ptr<IProgressView> IDialogBackend::CreateProgressView(std::string_view title)
{
    // Only standard error is checked; standard input plays no part in a progress view.
    if (::isatty(STDERR_FILENO))
        return std::make_unique<TerminalProgressView>(title);
    return std::make_unique<SilentProgressView>();
}

std::unique_ptr<IProgressView> ScriptedDialogBackend::CreateProgressView(std::string_view title)
{
    // Every recorder shares m_progress, so events from all views land in one list in the order
    // they happened.
    return std::make_unique<ProgressRecorder>(m_progress, std::string(title));
}

std::vector<std::string> ScriptedDialogBackend::ProgressEvents() const
{
    // Guards with the log's own mutex, not m_lock, which the recorders never take.
    std::lock_guard guard(m_progress->lock);
    return m_progress->events;
}

} // namespace tessaly
