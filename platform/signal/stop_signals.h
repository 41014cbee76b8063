// SIGINT, SIGTERM and SIGHUP while a program runs a script: the first one
// only sets a flag, which the script host reads on every pass of the run
// loop and ends the run as the abort sequence does; a second one ends the
// program at once, unless it comes within a second of the first (the same
// request delivered twice, as GNU timeout does). Data files are written
// through as a run goes, so neither way loses what was written.
#pragma once

#include <csignal>

namespace tessaly
{

class StopSignals
{
public:
    // Installs the handlers; `program` names the program in the line a
    // second signal writes to standard error before it ends the process
    // with status 128 + the signal.
    explicit StopSignals(const char* program);
    // Puts the handlers that were there before back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The flag to hand to the script host: 0, or the first signal caught.
    static const volatile std::sig_atomic_t* Flag();
    // The first signal caught since the handlers went in, or 0.
    static int Caught();
    // "SIGINT", "SIGTERM", "SIGHUP" or "a signal".
    static const char* Name(int signal);

private:
    struct sigaction m_old[3];
};

} // namespace tessaly
