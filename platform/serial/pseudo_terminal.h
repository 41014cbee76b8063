// A pseudo-terminal pair as a serial line for simulators and tests: the
// terminal side is opened by path like a port, the peer side plays the
// device at the other end of the cable. Both ends raw, closed on exec.
#pragma once

#include <string>

namespace tessaly::serial
{

struct PseudoTerminal
{
    int peer = -1;   // the simulated far end
    int device = -1; // the terminal side, held so the line exists before a port opens it
    std::string path;
};

// False when no pseudo-terminal could be made.
bool OpenPseudoTerminal(PseudoTerminal& pty);

} // namespace tessaly::serial
