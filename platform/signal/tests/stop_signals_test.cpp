// The stop signals' two ways in a child process of their own: the first
// signal only raises the flag, the same request delivered again a moment
// later (as GNU timeout sends it, to the program and to its process group)
// changes nothing, and a signal well after the first ends the program at
// once with its line on standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <string>

#include "platform/signal/stop_signals.h"

namespace
{

int64_t MonotonicMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct Outcome
{
    int status = 0;
    std::string errors;
};

// Runs `body` in a child with the handlers in and its standard error in a
// pipe; the child's status and what it wrote there.
template <class F> Outcome InChild(F&& body)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(fds[0]);
        ::dup2(fds[1], STDERR_FILENO);
        tessaly::StopSignals signals("stop_signals_test");
        ::_exit(body());
    }
    ::close(fds[1]);
    Outcome out;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.errors.append(buffer, size_t(n));
    ::close(fds[0]);
    EXPECT_EQ(::waitpid(pid, &out.status, 0), pid);
    return out;
}

} // namespace

TEST(StopSignals, TheSameSignalTwiceAtOnceIsOneRequest)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        SCOPED_TRACE(signal);
        // raise() runs the handler before it returns: the second comes
        // after the first was taken, as a group's copy does.
        const Outcome out = InChild(
            [signal]
            {
                ::raise(signal);
                ::raise(signal);
                return tessaly::StopSignals::Caught() == signal ? 0 : 1;
            });
        ASSERT_TRUE(WIFEXITED(out.status)) << out.status;
        EXPECT_EQ(WEXITSTATUS(out.status), 0) << out.errors;
        EXPECT_EQ(out.errors, "");
    }
}

TEST(StopSignals, ASignalWellAfterTheFirstEndsAtOnce)
{
    const Outcome out = InChild(
        []
        {
            ::raise(SIGINT);
            // Past the moment a repeat counts as the same request.
            const int64_t first = MonotonicMs();
            while (MonotonicMs() - first < 1100)
                ::usleep(10000);
            ::raise(SIGTERM);
            return 0; // not reached
        });
    ASSERT_TRUE(WIFEXITED(out.status)) << out.status;
    EXPECT_EQ(WEXITSTATUS(out.status), 128 + SIGTERM);
    EXPECT_EQ(out.errors,
              "stop_signals_test: second signal, ending at once; the files written so far are kept\n");
}
