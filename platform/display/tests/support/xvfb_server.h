// A private X server for tests: Xvfb started on a free display number it
// picks itself, stopped by its process id.
#pragma once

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

// Runs a command line with DISPLAY set to the server; its exit status.
int RunOnDisplay(const XvfbServer& server, const std::string& command);

} // namespace tessaly::display::test_support
