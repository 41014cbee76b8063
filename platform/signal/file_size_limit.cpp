/*
 * Sets SIGXFSZ to be ignored, with an empty mask, discarding the previous disposition.
 */
#include "platform/signal/file_size_limit.h"

#include <csignal>

namespace tessaly
{

void IgnoreFileSizeSignal()
{
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace tessaly
