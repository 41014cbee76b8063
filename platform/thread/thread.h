// A named thread that is joined when its owner goes away.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace tessaly
{

class Thread
{
public:
    Thread() = default;
    // Starts body on a new thread named name (the system keeps at most 15
    // bytes of it, cut on a character boundary). The body must not let an
    // exception escape, as with std::thread.
    Thread(std::string name, std::function<void()> body);
    // Joins the thread when it is still running.
    ~Thread();

    Thread(Thread&&) noexcept = default;
    // Joins the thread this object held before taking the other one.
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Waits for the body to return; does nothing when no thread runs or when
    // called from the thread itself (which cannot wait for itself).
    void Join();
    bool IsJoinable() const { return m_thread.joinable(); }
    std::thread::id GetId() const { return m_thread.get_id(); }
    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
    std::thread m_thread;
};

// The system's name for the calling thread (empty when it cannot be read).
std::string CurrentThreadName();

// The longest prefix of name that fits the system's thread names.
std::string ThreadNameForSystem(const std::string& name);

} // namespace tessaly
