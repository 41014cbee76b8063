// The final message of a task run, with the links in its text: web
// addresses and file links into the output folder can be opened.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace trialplayer
{

class CMessageDlg
{
public:
    // Starts a program with an argument vector and gives its exit status,
    // or -1 with errno set when it cannot be started.
    using Launcher = std::function<int(const std::vector<std::string>& argv)>;

    // `title` empty: the parent's title, else "Tessalite". File links open
    // only when they lead into `allowedFolder`.
    CMessageDlg(const std::string& parentTitle, std::string text, const std::string& title,
                std::string allowedFolder);

    // Shows the message. When it holds a link that may be opened, the user
    // is asked whether to open it (default: no).
    int DoModal();

    // The link-click step: decodes the link, opens it through xdg-open
    // ("http", "https" and permitted "file" links only) and shows the
    // failure in a message box. Returns true when it was opened.
    bool OpenLink(const std::string& link);

    // The links of the text, in order.
    std::vector<std::string> FindLinks() const;
    // True when `link` (decoded) may be opened.
    bool IsLinkAllowed(const std::string& decodedLink) const;

    const std::string& GetTitle() const { return m_title; }
    const std::string& GetText() const { return m_text; }
    void SetLauncher(Launcher launcher) { m_launcher = std::move(launcher); }

private:
    std::string m_text;
    std::string m_title;
    std::string m_allowedFolder;
    Launcher m_launcher;
};

// Starts `argv` (searched on PATH) without a shell and waits for it.
int SpawnAndWait(const std::vector<std::string>& argv);

// What the user sees for a text with Windows line breaks: "\r\n" and
// "\r\r\n" become one line break.
std::string ToDisplayText(const std::string& text);

} // namespace trialplayer
