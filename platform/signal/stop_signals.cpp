#include "platform/signal/stop_signals.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace tessaly
{

namespace
{

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_caught = 0;
// When the first signal came (CLOCK_MONOTONIC, ms). One request often
// arrives twice: GNU timeout, a supervisor and a terminal signal both the
// program and its process group, a moment apart. A repeat that soon is the
// same request; only a later one asks to end at once.
std::atomic<int64_t> g_firstAtMs{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "read and written in a signal handler");
constexpr int64_t kSameRequestMs = 1000;

int64_t NowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
// The second signal's line, made before any signal can come: a handler may
// only call what is safe in one.
char g_secondLine[160];
size_t g_secondLength = 0;

void OnSignal(int signal)
{
    if (g_caught != 0)
    {
        if (NowMs() - g_firstAtMs.load() < kSameRequestMs)
            return;
        [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, g_secondLine, g_secondLength);
        ::_exit(128 + signal);
    }
    g_firstAtMs.store(NowMs());
    g_caught = signal;
}

} // namespace

StopSignals::StopSignals(const char* program)
{
    const char* tail = ": second signal, ending at once; the files written so far are kept\n";
    g_secondLength = 0;
    for (const char* part : {program, tail})
    {
        const size_t n = std::min(std::strlen(part), sizeof g_secondLine - g_secondLength);
        std::memcpy(g_secondLine + g_secondLength, part, n);
        g_secondLength += n;
    }
    g_caught = 0;
    struct sigaction action
    {
    };
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &m_old[i]);
}

StopSignals::~StopSignals()
{
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &m_old[i], nullptr);
}

const volatile std::sig_atomic_t* StopSignals::Flag()
{
    return &g_caught;
}

int StopSignals::Caught()
{
    return g_caught;
}

const char* StopSignals::Name(int signal)
{
    switch (signal)
    {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace tessaly
