/*
 * Opens a pseudo-terminal pair through the platform helper and keeps both descriptors: the device
 * side only so its path exists, the peer side for the test's traffic. Send writes until every byte
 * is out or a hard error; Receive polls against one deadline, appending chunks until `want` bytes
 * arrive or time runs out. After ClosePeer the peer is -1, so Send and Receive do nothing and
 * SttyAll returns empty.
 */
#include "tests/pty/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/serial/pseudo_terminal.h"

namespace tessaly::test
{

PtyPair::PtyPair()
{
    serial::PseudoTerminal pty;
    // On failure both descriptors stay -1, so IsOpen is false and the destructor closes nothing.
    if (!serial::OpenPseudoTerminal(pty))
        return;
    m_peer = pty.peer;
    m_device = pty.device;
    m_path = pty.path;
}

PtyPair::~PtyPair()
{
    ClosePeer();
    if (m_device >= 0)
        ::close(m_device);
}

void PtyPair::Send(const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (m_peer >= 0 && done < bytes.size())
    {
        const ssize_t n = ::write(m_peer, bytes.data() + done, bytes.size() - done);
        // Partial writes advance `done`; EINTR or EAGAIN retries the remainder.
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            break;
    }
}

std::vector<uint8_t> PtyPair::Receive(size_t want, int timeoutMs)
{
    std::vector<uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_peer >= 0 && out.size() < want)
    {
        // Recomputed on each pass so repeated polls share one deadline: with timeoutMs 100 and 60
        // ms gone, the next poll waits at most 40 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            break;
        pollfd p{m_peer, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        uint8_t buffer[256];
        const ssize_t n = ::read(m_peer, buffer, sizeof buffer);
        // End of file or a read error ends the receive with what arrived so far.
        if (n <= 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

void PtyPair::ClosePeer()
{
    if (m_peer >= 0)
    {
        ::close(m_peer);
        // Marking it closed keeps the destructor from closing the descriptor twice.
        m_peer = -1;
    }
}

std::string PtyPair::SttyAll() const
{
    if (m_peer < 0)
        return {};
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // stty reads the line through its standard input: the peer side,
        // whose settings requests reach the device side's line.
        ::dup2(m_peer, 0);
        ::dup2(out[1], 1);
        ::execlp("stty", "stty", "-a", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    // A failed exec exits 127, so a missing stty yields an empty string.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

} // namespace tessaly::test
