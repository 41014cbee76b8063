// Named threads over std::thread and pthread names.
#include "platform/thread/thread.h"

#include <pthread.h>

namespace tessaly
{

std::string ThreadNameForSystem(const std::string& name)
{
    constexpr size_t kMaxBytes = 15; // the kernel's 16 bytes include the terminator
    if (name.size() <= kMaxBytes)
        return name;
    size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut; // never split a UTF-8 sequence
    return name.substr(0, cut);
}

Thread::Thread(std::string name, std::function<void()> body) : m_name(std::move(name))
{
    m_thread = std::thread(
        [systemName = ThreadNameForSystem(m_name), body = std::move(body)]()
        {
            pthread_setname_np(pthread_self(), systemName.c_str());
            body();
        });
}

Thread::~Thread()
{
    Join();
    if (m_thread.joinable())
        m_thread.detach(); // destroyed by its own body: it cannot wait for itself
}

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other)
    {
        Join();
        if (m_thread.joinable())
            m_thread.detach(); // only when this is the thread itself: it cannot wait for itself
        m_name = std::move(other.m_name);
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

void Thread::Join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

std::string CurrentThreadName()
{
    char buffer[64] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0)
        return {};
    return buffer;
}

} // namespace tessaly
