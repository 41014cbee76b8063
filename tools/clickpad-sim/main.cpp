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

} // namespace

int main(int argc, char** argv)
{
    int port = 1;
    if (argc > 1)
        port = std::atoi(argv[1]);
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
