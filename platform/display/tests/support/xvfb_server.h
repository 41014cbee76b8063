// A private X server for tests: Xvfb started on a free display number it
// picks itself, stopped by its process id.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tessaly::display::test_support
{

class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer() { Stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb with one screen of the size; false with the reason in
    // error when Xvfb is missing or did not come up within 10 s.
    bool Start(int width, int height, std::string& error);
    void Stop();
    // ":N" while running.
    const std::string& GetDisplay() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// Sets an environment variable for a scope and puts the old value back.
struct EnvScope
{
    EnvScope(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvScope()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;
    const char* m_name;
    std::optional<std::string> m_old;
};

// Runs a command line with DISPLAY set to the server; its exit status.
int RunOnDisplay(const XvfbServer& server, const std::string& command);

} // namespace tessaly::display::test_support
