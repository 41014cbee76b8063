/*
 * Shows the closing message of a run and lets the user open the links in it. FindLinks pulls
 * "http", "https" and "file" addresses out of the text in order, IsLinkAllowed keeps web links and
 * file links that resolve inside the allowed folder, and DoModal hands the kept links to the
 * dialog backend with OpenLink as the click handler. OpenLink runs xdg-open through the
 * replaceable launcher, SpawnAndWait unless SetLauncher changes it, and turns a failure into a
 * message box.
 */
#include "launcher/message_dlg.h"

#include "launcher/launcher_utils.h"
#include "launcher/messages.h"
#include "platform/dialog/dialog.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace trialplayer
{

std::string ToDisplayText(const std::string& text)
{
    // "\r\r\n" must go first: replacing "\r\n" first would leave "\r\n" behind from "\r\r\n".
    std::string out = ReplaceAll(text, "\r\r\n", "\n");
    out = ReplaceAll(out, "\r\n", "\n");
    return out;
}

int SpawnAndWait(const std::vector<std::string>& argv)
{
    // The pointers borrow the strings of `argv`, which outlive the spawn and wait.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0)
    {
        // posix_spawnp returns its error number instead of setting errno, so it is copied there
        // for the -1 case.
        errno = rc;
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A process ended by a signal reports 128 plus the signal number, as shells do: SIGKILL (9)
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CMessageDlg::CMessageDlg(const std::string& parentTitle, std::string text, const std::string& title,
                         std::string allowedFolder)
    : m_text(std::move(text)), m_allowedFolder(std::move(allowedFolder)), m_launcher(SpawnAndWait)
{
    m_title = !title.empty() ? title : !parentTitle.empty() ? parentTitle : "Tessalite";
}

std::vector<std::string> CMessageDlg::FindLinks() const
{
    std::vector<std::pair<size_t, std::string>> found;
    for (const char* scheme : {"http://", "https://", "file://"})
    {
        for (size_t at = m_text.find(scheme); at != std::string::npos; at = m_text.find(scheme, at + 1))
        {
            // A link runs to the first space, tab, line break, quote or angle bracket, or to the
            // end of the text.
            size_t end = m_text.find_first_of(" \t\r\n'\"<>", at);
            found.emplace_back(at,
                               m_text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        }
    }
    // Sorting by position puts the links of all three schemes back in text order.
    std::sort(found.begin(), found.end());
    std::vector<std::string> links;
    for (auto& [at, link] : found)
        links.push_back(std::move(link));
    return links;
}

bool CMessageDlg::IsLinkAllowed(const std::string& decodedLink) const
{
    if (decodedLink.rfind("http://", 0) == 0 || decodedLink.rfind("https://", 0) == 0)
        return true;
    if (decodedLink.rfind("file://", 0) != 0 || m_allowedFolder.empty())
        return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(NormalizeSeparators(decodedLink.substr(7)), ec);
    const fs::path allowed = fs::weakly_canonical(NormalizeSeparators(m_allowedFolder), ec);
    if (ec)
        return false;
    const fs::path rel = target.lexically_relative(allowed);
    // A target outside the folder starts its relative path with "..", and a different root gives
    // an empty path. The folder itself gives "." and is allowed.
    return !rel.empty() && *rel.begin() != "..";
}

bool CMessageDlg::OpenLink(const std::string& link)
{
    const std::string decoded = UrlDecode(link);
    if (decoded.empty())
        return false;
    int stringId = 0;
    int code = 0;
    if (!IsLinkAllowed(decoded))
        stringId = 2109;
    else
    {
        errno = 0;
        // xdg-open's exit status: 2 a file that does not exist, 3 no tool
        // to open it with, 1 and 4 other failures.
        int status = m_launcher({"xdg-open", decoded});
        if (status == 0)
            return true;
        code = status < 0 ? errno : status;
        // A status below 0 means the program could not be started, and errno then holds the
        // reason. Otherwise the exit status picks the message: 2 gives 2106, 3 gives 2108, and any
        // other gives 2103 with the status as its code.
        stringId = status < 0 ? 2110 : status == 2 ? 2106 : status == 3 ? 2108 : 2103;
    }
    std::string reason =
        stringId == 2103 ? LoadResourceMessage(2103, code, decoded) : LoadResourceMessage(stringId);
    tessaly::ShowMessageBox(LoadResourceMessage(2114, reason), m_title, tessaly::DialogOk);
    return false;
}

int CMessageDlg::DoModal()
{
    // The output folder is what the user most likely wants to open.
    tessaly::LinkMessageRequest request;
    request.text = ToDisplayText(m_text);
    request.title = m_title;
    // Links that may not be opened are neither shown as links nor offered.
    for (const std::string& candidate : FindLinks())
    {
        const std::string decoded = UrlDecode(candidate);
        if (!IsLinkAllowed(decoded))
            continue;
        request.links.push_back(candidate);
        // The first file link replaces an offered web link, and later links replace nothing. For
        // the links http A, file B and file C, B is offered.
        if (decoded.rfind("file://", 0) == 0 && request.offered.rfind("file://", 0) != 0)
            request.offered = candidate;
        if (request.offered.empty())
            request.offered = candidate;
    }
    if (!request.offered.empty())
        request.offerQuestion = "Open " + UrlDecode(request.offered) + " now?";
    tessaly::GetDialogBackend()->ShowLinkMessage(request,
                                                 [this](const std::string& link) { OpenLink(link); });
    // The result is Ok whatever the user chose in the dialog.
    return tessaly::DialogIdOk;
}

} // namespace trialplayer
