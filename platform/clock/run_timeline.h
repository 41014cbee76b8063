// The run's own time when it is virtual (the display's vertical blanks in
// virtual time): a discrete-event time that moves only as the run's thread
// reads and waits. A worker that must keep in step with it, such as the sound
// output, joins it: the time then waits at every time the worker waits for
// until the worker has done that time's work and waits again, so what it
// produces lies on the run's time however fast or slow the machine is.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

namespace tessaly
{

// One worker's place on the run's time; it leaves when destroyed (from any
// thread).
class IRunTimelineWaiter
{
public:
    virtual ~IRunTimelineWaiter() = default;
    // Blocks until the run's time reaches `t` (ns, as Now counts); false when
    // Cancel came first or the run's time has been let go, after which the
    // worker paces itself on the real clock.
    virtual bool WaitUntil(int64_t t) = 0;
    // Ends the wait, and every later one, at once; from any thread.
    virtual void Cancel() = 0;
};

class IRunTimeline
{
public:
    virtual ~IRunTimeline() = default;
    // The run's time in ns.
    virtual int64_t Now() = 0;
    // The thread joins as a worker (the time waits for it from here); null
    // when the time has been let go already.
    virtual std::unique_ptr<IRunTimelineWaiter> Join(std::thread::id worker) = 0;
};

} // namespace tessaly
