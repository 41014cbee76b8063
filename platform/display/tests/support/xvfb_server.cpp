/*
 * Starts a private Xvfb in a forked child and learns which display it took from a pipe passed
 * through -displayfd. Stop sends SIGTERM and reaps the child. The helper functions run shell
 * commands with DISPLAY set to that server, and PointAt uses them to move the pointer and poll
 * until the server reports it there.
 */
#include "platform/display/tests/support/xvfb_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessaly::display::test_support
{

bool XvfbServer::Start(int width, int height, std::string& error)
{
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
    {
        error = "Xvfb is not installed (setup installs xvfb)";
        return false;
    }
    // Both pipe ends close on exec, so Xvfb sees only the duplicate made in the child.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        error = "pipe failed";
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        ::close(fds[0]);
        ::close(fds[1]);
        error = "fork failed";
        return false;
    }
    if (pid == 0)
    {
        // Xvfb writes the display number it chose to this descriptor.
        const int out = ::dup(fds[1]);
        // A duplicate made by dup does not keep the close-on-exec flag, so this descriptor
        // survives execl and its number goes on Xvfb's command line.
        const std::string fd = std::to_string(out);
        // Xvfb's own output goes to /dev/null rather than into the test log.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The pid is stored before the wait so that Stop can kill and reap the child if no display
    // number arrives.
    m_pid = pid;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Up to 100 polls of 100 ms, about 10 s in all, stopping as soon as a full line has been read.
    for (int waited = 0; waited < 100 && number.find('\n') == std::string::npos; ++waited)
    {
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[16];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        // Zero means end of file: the parent's write end is already closed, so no writer is left
        // and there is nothing more to wait for.
        if (n <= 0)
            break;
        number.append(buf, size_t(n));
    }
    ::close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos)
    {
        Stop();
        error = "Xvfb did not report its display";
        return false;
    }
    // For example, the text "7\n" gives ":7".
    m_display = ":" + number.substr(0, number.find('\n'));
    return true;
}

void XvfbServer::Stop()
{
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGTERM);
        int status;
        // Retried only when a signal interrupts the wait, so the child is reaped rather than left
        // as a zombie.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        // Resetting the pid makes a second Stop, such as the destructor's, only clear the display.
        m_pid = -1;
    }
    m_display.clear();
}

int RunOnDisplay(const XvfbServer& server, const std::string& command)
{
    const std::string line = "DISPLAY=" + server.GetDisplay() + " " + command;
    const int status = std::system(line.c_str());
    // A command ended by a signal gives -1 rather than an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string OutputOnDisplay(const XvfbServer& server, const std::string& command)
{
    std::string result;
    // Standard error is dropped, and a failed popen gives an empty string.
    FILE* pipe = ::popen(("DISPLAY=" + server.GetDisplay() + " " + command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        result += buffer;
    ::pclose(pipe);
    return result;
}

int PointAt(const XvfbServer& server, int x, int y, const std::string& steps)
{
    const std::string place = std::to_string(x) + " " + std::to_string(y);
    // The move is not synchronous (see the header); the server's own
    // answer says when the pointer is there.
    if (const int moved = RunOnDisplay(server, "xdotool mousemove " + place); moved != 0)
        return moved;
    // The start of what getmouselocation --shell prints once the pointer is there, e.g.
    // "X=10\nY=20\n".
    const std::string there = "X=" + std::to_string(x) + "\nY=" + std::to_string(y) + "\n";
    // Generous: on a machine busy on every core each look starts a process.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string location = OutputOnDisplay(server, "xdotool getmouselocation --shell");
    // rfind from position 0 is a prefix test, since further lines follow the two coordinates.
    while (location.rfind(there, 0) != 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            std::fprintf(stderr, "the pointer did not reach %s; the server has it at:\n%s\n", place.c_str(),
                         location.c_str());
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        location = OutputOnDisplay(server, "xdotool getmouselocation --shell");
    }
    // The steps run only after the pointer has been seen in place; with no steps the result is 0.
    return steps.empty() ? 0 : RunOnDisplay(server, "xdotool " + steps + " >/dev/null");
}

} // namespace tessaly::display::test_support
