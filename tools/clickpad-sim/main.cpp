// tessaly-clickpad-sim: a simulated Clickpad box on a pseudo-terminal, for a
// person to point ClickpadKit at. It prints the terminal and the variable
// that leads a COM port there, then takes commands on standard input:
//   press N / release N   key N (1 to 8; bit N-1 of the state byte)
//   voice / novoice       the voice key (bit 5 of the two-unit layout)
//   state HH              the whole state byte, in hexadecimal
//   tap N [MS]            press key N for MS milliseconds (100 by default)
//   show                  the commands the host sent so far
//   unplug / quit
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/signal/file_size_limit.h"
#include "tools/clickpad-sim/clickpad_box.h"

namespace
{

void Show(const tessaly::sim::ClickpadBox& box)
{
    std::cout << "commands:";
    for (uint8_t c : box.GetCommands())
    {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %02X", c);
        std::cout << hex;
    }
    std::cout << "\nlamps: " << box.GetLamps() << "  trip level: " << box.GetTripLevel()
              << "  closed: " << (box.HasClosed() ? "yes" : "no") << std::endl;
}

constexpr const char* kClickpadUsage =
    "usage: tessaly-clickpad-sim [PORT]\n"
    "A simulated Clickpad box on a pseudo-terminal. It prints the terminal and the\n"
    "line that leads COM port PORT (a whole number from 1, default 1) there:\n"
    "  export TESSALY_COM<PORT>=<terminal>\n"
    "then takes commands on standard input:\n"
    "  press N, release N   key N (1 to 8)\n"
    "  voice, novoice       the voice key\n"
    "  state HH             the whole state byte, in hexadecimal\n"
    "  tap N [MS]           press key N for MS milliseconds (default 100)\n"
    "  show                 the commands the host sent so far\n"
    "  unplug, quit\n";

// The port number of the argument, or 0 when it is not a whole number from 1.
int ParsePort(const std::string& text)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoi(text);
}

} // namespace

int main(int argc, char** argv)
{
    tessaly::IgnoreFileSizeSignal();
    int port = 1;
    if (argc > 1)
    {
        const std::string arg = argv[1];
        if (arg == "--help" || arg == "-h")
        {
            std::cout << kClickpadUsage;
            return 0;
        }
        port = argc == 2 ? ParsePort(arg) : 0;
        if (port < 1)
        {
            std::cerr << "tessaly-clickpad-sim: "
                      << (argc == 2 ? "not a COM port number: " + arg : "one port at most") << "\n"
                      << kClickpadUsage;
            return 2;
        }
    }
    tessaly::sim::ClickpadBox box;
    if (!box.IsRunning())
    {
        std::cerr << "tessaly-clickpad-sim: no pseudo-terminal could be opened\n";
        return 2;
    }
    std::cout << "Clickpad box on " << box.DevicePath() << "\n"
              << "export TESSALY_COM" << port << "=" << box.DevicePath() << std::endl;
    std::string line;
    while (std::getline(std::cin, line))
    {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        int n = 0;
        if (verb == "press" && in >> n && n >= 1 && n <= 8)
            box.Press(n - 1);
        else if (verb == "release" && in >> n && n >= 1 && n <= 8)
            box.Release(n - 1);
        else if (verb == "voice")
            box.Press(5);
        else if (verb == "novoice")
            box.Release(5);
        else if (verb == "state")
        {
            std::string hex;
            in >> hex;
            box.SetState(static_cast<uint8_t>(std::stoul(hex, nullptr, 16) & 0xFF));
        }
        else if (verb == "tap" && in >> n && n >= 1 && n <= 8)
        {
            int ms = 100;
            in >> ms;
            box.Press(n - 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            box.Release(n - 1);
        }
        else if (verb == "show")
            Show(box);
        else if (verb == "unplug")
            box.Unplug();
        else if (verb == "quit")
            break;
        else if (!verb.empty())
            std::cout << "unknown: " << line << std::endl;
    }
    Show(box);
    return 0;
}
