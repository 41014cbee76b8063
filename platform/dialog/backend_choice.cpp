// Which back-end asks the dialogs of this process: a window where a display
// server answers, the terminal where standard input is one, the default
// answers otherwise; TESSALY_DIALOGS forces one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/dialog/dialog.h"
#include "platform/module/module.h"

namespace tessaly
{
namespace
{

// Joined to ThisModuleFolder() in LoadWindowBackend, so the full path is opened rather than a bare
// name.
constexpr const char* kWindowLibrary = "TessalyDialogs.so";
// The poll limit applies to each address ConnectTcp tries, so a host that resolves to several
// addresses can wait a multiple of it.
constexpr int kConnectTimeoutMs = 1000;

// Reports whether something accepts a connection at the socket name; the connection is closed at
// once. An abstract name relies on the zeroed address for its leading NUL and counts no
// terminator, while a path name counts its trailing NUL, also taken from the zeroed buffer.
bool ConnectUnix(const std::string& path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    // The name plus its leading NUL must be strictly shorter than sun_path, which leaves room for
    // a path name's terminator.
    if (path.empty() || path.size() + offset >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // For example, "/tmp/.X11-unix/X0" is 17 bytes: abstract gives offset + 1 + 17 and path gives
    // offset + 17 + 1, the same size but with the NUL first rather than last.
    const socklen_t length =
        socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

// A TCP connection within the time limit, so that an unreachable host does
// not hold up the program's start.
bool ConnectTcp(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool ok = false;
    // Stops at the first address that connects; each socket is closed either way, since only
    // reachability matters.
    for (addrinfo* a = found; a && !ok; a = a->ai_next)
    {
        // Non-blocking, so connect returns EINPROGRESS instead of waiting for the system's own
        // timeout; poll then bounds the wait.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            ok = true;
        else if (errno == EINPROGRESS)
        {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof(error);
            // Writability only says the attempt finished and SO_ERROR tells success from refusal;
            // a poll timeout, which returns 0, counts as unreachable.
            ok = ::poll(&p, 1, kConnectTimeoutMs) == 1 &&
                 ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return ok;
}

bool X11Reachable(const std::string& display)
{
    // [host]:number[.screen]
    const size_t colon = display.rfind(':');
    // Splits at the last colon and needs at least one character after it, so "host:" or ":" alone
    // is rejected.
    if (colon == std::string::npos || colon + 1 >= display.size())
        return false;
    const std::string host = display.substr(0, colon);
    char* end = nullptr;
    const long number = std::strtol(display.c_str() + colon + 1, &end, 10);
    // Rejects text with no digits and numbers whose port 6000 + number would pass 65535; ":1.0"
    // parses as 1 with ".0" ignored, giving socket X1 or TCP port 6001.
    if (end == display.c_str() + colon + 1 || number < 0 || number > 65535 - 6000)
        return false;
    // An empty host or "unix" means the local socket, tried first in the abstract namespace and
    // then as a file.
    if (host.empty() || host == "unix")
    {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        return ConnectUnix(socket, true) || ConnectUnix(socket, false);
    }
    return ConnectTcp(host, int(6000 + number));
}

bool WaylandReachable(const std::string& name, const char* runtimeDir)
{
    // Callers pass a non-empty name, since IsDisplayServerReachable checks *waylandDisplay, so
    // front() is valid. An absolute name is the socket path itself; otherwise it is relative to a
    // runtime directory that must be absolute.
    if (name.front() == '/')
        return ConnectUnix(name, false);
    if (!runtimeDir || runtimeDir[0] != '/')
        return false;
    return ConnectUnix(std::string(runtimeDir) + "/" + name, false);
}

} // namespace

bool IsDisplayServerReachable(const char* x11Display, const char* waylandDisplay, const char* runtimeDir)
{
    // Wayland is tried before X11, and either one answering is enough.
    if (waylandDisplay && *waylandDisplay && WaylandReachable(waylandDisplay, runtimeDir))
        return true;
    return x11Display && *x11Display && X11Reachable(x11Display);
}

DialogBackendKind ChooseDialogBackendKind(const DialogEnvironment& environment, std::string* warning)
{
    const std::string& forced = environment.forced;
    if (forced == "window")
        return DialogBackendKind::Window;
    if (forced == "terminal")
        return DialogBackendKind::Terminal;
    if (forced == "scripted")
        return DialogBackendKind::Unattended;
    // Matching is case-sensitive; an unknown value writes a warning only when the caller gave
    // somewhere to put it, then falls through to the automatic choice.
    if (!forced.empty() && forced != "auto" && warning)
        *warning =
            "TESSALY_DIALOGS=" + forced + " is not one of window, terminal, scripted or auto: chosen as auto";
    if (environment.displayReachable)
        return DialogBackendKind::Window;
    if (environment.stdinIsTerminal)
        return DialogBackendKind::Terminal;
    return DialogBackendKind::Unattended;
}

DialogEnvironment ReadDialogEnvironment()
{
    DialogEnvironment environment;
    // An unset variable leaves forced empty, which the choice treats like "auto".
    if (const char* forced = std::getenv("TESSALY_DIALOGS"))
        environment.forced = forced;
    // A forced kind needs no look at the display server.
    if (environment.forced.empty() || environment.forced == "auto")
        environment.displayReachable = IsDisplayServerReachable(
            std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
    // Read even when a kind is forced, though ChooseDialogBackendKind then ignores it.
    environment.stdinIsTerminal = ::isatty(STDIN_FILENO) != 0;
    return environment;
}

DialogResult UnattendedDialogBackend::Show(const DialogRequest& request)
{
    // Answers at once with the style's default and logs the question and the answer on stderr, so
    // an unattended run leaves a trace.
    const DialogResult answer = DialogDefaultAnswer(request.style);
    std::fprintf(stderr, "dialog: %s: %s -> %s (no one to ask: default answer)\n", request.caption.c_str(),
                 request.text.c_str(), DialogButtonLabel(answer));
    return answer;
}

namespace
{
using WindowEntry = IDialogBackend* (*)(std::string* reason);

// The window back-end of the process: the library is loaded once and never
// unloaded (its drawing libraries register types that must outlive it).
IDialogBackend* LoadWindowBackend(std::string& reason)
{
    // Function-local statics behind one mutex: the first caller loads, and later callers get the
    // cached back-end or the cached reason without trying again.
    static std::mutex lock;
    static Module library;
    static IDialogBackend* backend = nullptr;
    static std::string failure;
    std::lock_guard guard(lock);
    // A recorded failure makes every later call fail the same way without loading again.
    if (backend || !failure.empty())
    {
        reason = failure;
        return backend;
    }
    const std::filesystem::path path = ThisModuleFolder() / kWindowLibrary;
    if (!library.Open(path))
        failure = "cannot load " + path.string() + ": " + library.GetError();
    else if (auto entry = library.SymbolAs<WindowEntry>(kWindowDialogEntry))
    {
        // The entry may fill failure itself; a null back-end with an empty reason gets a generic
        // one, so the cache check above still sees a failure.
        backend = entry(&failure);
        if (!backend && failure.empty())
            failure = "no window can be shown";
    }
    else
        failure = path.string() + " has no " + kWindowDialogEntry;
    reason = failure;
    return backend;
}
} // namespace

std::shared_ptr<IDialogBackend> CreateDialogBackend(DialogBackendKind kind)
{
    switch (kind)
    {
    case DialogBackendKind::Window:
    {
        std::string reason;
        if (IDialogBackend* window = LoadWindowBackend(reason))
            // The library keeps its back-end for the life of the process.
            return std::shared_ptr<IDialogBackend>(window, [](IDialogBackend*) {});
        // The fallback message prints once per process, though each failed Window request still
        // gets a new terminal back-end.
        static std::once_flag told;
        std::call_once(
            told,
            [&] { std::fprintf(stderr, "dialogs: no window: %s; asked on the terminal\n", reason.c_str()); });
        return std::make_shared<TerminalDialogBackend>();
    }
    case DialogBackendKind::Terminal:
        return std::make_shared<TerminalDialogBackend>();
    case DialogBackendKind::Unattended:
        break;
    }
    // Reached by Unattended and by any value outside the listed cases.
    return std::make_shared<UnattendedDialogBackend>();
}

} // namespace tessaly
