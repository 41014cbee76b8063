// The time of the virtual vertical blanks: a discrete-event clock that the
// run's own thread drives, so that a run reads the same times every time
// however the system schedules its threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace tessaly::display
{

class CancelToken;

// Until a driver is set, any thread moves the time: a wait jumps it to what
// is waited for (what unit tests of one thread want). Once the run's thread
// is the driver, time moves only where it reads the time (a step, never past
// the next time another thread waits for) or waits; every other thread's
// wait blocks until the driver's time reaches it, and its readings move
// nothing.
//
// Work the driver hands to another thread (a frame to present) holds the
// time still until that thread is done with it or waits for a time to come,
// so what the worker reads and stamps does not depend on how soon it ran.
// A worker only slowed down (starved of the processor, its pages read back
// from disk, a frame written out as an image on a loaded machine) is waited
// for however long it takes, up to kWorkingLimit: every time the driver
// went on without it would be a time the run records differently. A worker
// stops holding the time when it has slept outside the timeline without
// running at all for kAsleepLimit (it can no longer go on), or has kept the
// driver waiting past kWorkingLimit: a broken worker slows the run down but
// never hangs it. It is waited for again once it has settled.
class VirtualTimeline
{
public:
    static constexpr auto kReadingWait = std::chrono::milliseconds(1);
    static constexpr auto kAsleepLimit = std::chrono::seconds(5);
    static constexpr auto kWorkingLimit = std::chrono::seconds(60);

    explicit VirtualTimeline(int64_t startNs = 0) : m_now(startNs) {}
    VirtualTimeline(const VirtualTimeline&) = delete;
    VirtualTimeline& operator=(const VirtualTimeline&) = delete;

    int64_t Now() const { return m_now.load(std::memory_order_acquire); }

    // The calling thread drives the time from here; ClearDriver gives it back
    // to every thread and lets every blocked wait end.
    void SetDriver();
    void ClearDriver();
    bool IsDriven() const;
    // The driver's readings stand still: a worker has work it is not done
    // with, and has not been let go of as stuck.
    bool IsHeld() const;

    // A reading of the time that moves it on by the step: on the driver (or
    // with no driver) once the workers are settled, up to the next time a
    // thread waits for at most; on any other thread it reads the time as it
    // stands.
    int64_t Step(int64_t stepNs);

    // Blocks until the time is at least t; false when the cancel came first.
    // The driver (or any thread without a driver) moves the time there,
    // stopping at each time another thread waits for until the workers it
    // woke are settled again.
    bool WaitUntil(int64_t t, const CancelToken* cancel);

    // Moves the time to t unless it is there or later already (SetNow moves
    // it anywhere), as a driver's wait would but without settling the
    // workers; waits that end there are woken.
    void AdvanceTo(int64_t t);
    void SetNow(int64_t t);

    // The thread has work from the driver, or has none left. A thread that
    // waits on this timeline while it has work is settled until the time it
    // waits for comes.
    void HoldForWorker(std::thread::id worker);
    void ReleaseWorker(std::thread::id worker);

    // Tests: shorter limits than the ones above.
    void SetStuckLimits(std::chrono::steady_clock::duration asleep, std::chrono::steady_clock::duration working);

private:
    // What the system says of a worker thread: whether it runs or waits
    // to (or for the disk), and the processor time it has had.
    struct Activity
    {
        bool running = false;
        int64_t runNs = -1;
    };
    bool IsDriverLocked() const;
    bool SettledLocked() const;
    // Waits up to the limit (real time) for the workers to settle; true when
    // they did, or when they are stuck (see above).
    bool SettleLocked(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::duration limit);
    // Whether the workers keep the driver waiting for a reason other than
    // being stuck; notes what each has done so far.
    bool WorkersProgressedLocked();
    // The calling thread's system id, kept for when it has work.
    void NoteThreadLocked();
    // Settled workers are waited for again, however long the last took.
    void NoteSettledLocked();
    static std::optional<Activity> ReadActivity(int tid);
    // The earliest time a waiting thread waits for after now; t when none
    // comes before it.
    int64_t NextStopLocked(int64_t t) const;
    void MoveLocked(int64_t t);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::atomic<int64_t> m_now;
    bool m_bDriven = false;
    std::thread::id m_driver;
    // The threads blocked in a wait, and the time each waits for.
    std::map<std::thread::id, int64_t> m_waiting;
    // The threads with work from the driver.
    std::set<std::thread::id> m_workers;
    // The system's id of each thread that used this timeline.
    std::map<std::thread::id, int> m_tids;
    // Since when the workers have kept the driver waiting, since when none
    // of them has been seen to run, and each one's processor time then.
    std::optional<std::chrono::steady_clock::time_point> m_busySince;
    std::chrono::steady_clock::time_point m_quietSince;
    std::map<std::thread::id, int64_t> m_runNs;
    // The workers were taken as stuck: not waited for until they settle.
    bool m_bStuck = false;
    std::chrono::steady_clock::duration m_asleepLimit = kAsleepLimit;
    std::chrono::steady_clock::duration m_workingLimit = kWorkingLimit;
};

} // namespace tessaly::display
