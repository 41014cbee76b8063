// Waitable events of the driver's threads: a manual-reset event backed by an
// eventfd, so that a reader can wait on its transfer, the stop event and the
// sharing socket at once with poll().
#pragma once

#include <cstdint>
#include <initializer_list>
#include <thread>

class TempraEvent
{
public:
    TempraEvent();
    ~TempraEvent();
    TempraEvent(const TempraEvent&) = delete;
    TempraEvent& operator=(const TempraEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when set within timeoutMs (-1: no limit).
    bool Wait(int timeoutMs) const;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// Waits until one of the descriptors is readable. Returns its position in the
// list (the first readable one), -1 on time-out (timeoutMs -1: no limit),
// -2 on a failed wait.
int TempraWaitAny(std::initializer_list<int> fds, int timeoutMs);

// Raises a thread to the highest real-time priority; without the privilege
// the thread keeps its priority.
void TempraRaiseToHighest(std::thread& thread);
