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
// What a command line with DISPLAY set to the server writes to its
// standard output.
std::string OutputOnDisplay(const XvfbServer& server, const std::string& command);

// Moves the server's pointer to x, y and, once the server reports it there,
// makes the xdotool steps (a click of button 1 unless told; none when
// empty). xdotool's exit status, or -1 (with the pointer's place on
// standard error) when the pointer did not get there within 30 s.
// Every test that points at something goes through here: xdotool's own
// `mousemove --sync` waits some fifteen seconds before it returns when the
// pointer already stands where it is sent (the screen's middle, where Xvfb
// puts it, or the place of the click before).
int PointAt(const XvfbServer& server, int x, int y, const std::string& steps = "click 1");

} // namespace tessaly::display::test_support
