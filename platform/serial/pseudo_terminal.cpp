#include "platform/serial/pseudo_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace tessaly::serial
{

bool OpenPseudoTerminal(PseudoTerminal& pty)
{
    char name[256] = {};
    int peer = -1;
    int device = -1;
    if (::openpty(&peer, &device, name, nullptr, nullptr) != 0)
        return false;
    // The line's settings live on the terminal side; raw, so that bytes
    // pass unchanged both ways until a port sets its own.
    termios t{};
    if (::tcgetattr(peer, &t) == 0)
    {
        ::cfmakeraw(&t);
        ::tcsetattr(peer, TCSANOW, &t);
    }
    ::fcntl(peer, F_SETFD, FD_CLOEXEC);
    ::fcntl(device, F_SETFD, FD_CLOEXEC);
    pty.peer = peer;
    pty.device = device;
    pty.path = name;
    return true;
}

} // namespace tessaly::serial
