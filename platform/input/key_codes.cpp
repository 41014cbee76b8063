#include "platform/input/key_codes.h"

#include <array>
#include <utility>

namespace tessaly::input
{

namespace
{

// Linux key codes past the main block whose scan code is an extended one.
constexpr std::pair<uint32_t, uint8_t> kLinuxExtended[] = {
    {96, 0x9C},  // keypad Enter
    {97, 0x9D},  // right Control
    {98, 0xB5},  // keypad /
    {99, 0xB7},  // SysRq / Print Screen
    {100, 0xB8}, // right Alt
    {102, 0xC7}, // Home
    {103, 0xC8}, // Up
    {104, 0xC9}, // Page Up
    {105, 0xCB}, // Left
    {106, 0xCD}, // Right
    {107, 0xCF}, // End
    {108, 0xD0}, // Down
    {109, 0xD1}, // Page Down
    {110, 0xD2}, // Insert
    {111, 0xD3}, // Delete
    {119, 0xC5}, // Pause
    {125, 0xDB}, // left Windows
    {126, 0xDC}, // right Windows
    {127, 0xDD}, // menu
    {183, 0x64}, // F13
    {184, 0x65}, // F14
    {185, 0x66}, // F15
};

// SDL scan code (a USB usage) to Linux key code, 0 for none.
constexpr std::array<uint8_t, 232> MakeSdlToLinux()
{
    std::array<uint8_t, 232> t{};
    // Letters a to z (usages 4 to 29).
    constexpr uint8_t letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    for (int i = 0; i < 26; ++i)
        t[4 + i] = letters[i];
    // Digits 1 to 9 and 0 (usages 30 to 39) are keys 2 to 11.
    for (int i = 0; i < 10; ++i)
        t[30 + i] = uint8_t(2 + i);
    constexpr std::pair<uint8_t, uint8_t> rest[] = {
        {40, 28},   {41, 1},   {42, 14},  {43, 15},  {44, 57},   {45, 12},  {46, 13},  {47, 26},   {48, 27},
        {49, 43},   {50, 43},  {51, 39},  {52, 40},  {53, 41},   {54, 51},  {55, 52},  {56, 53},   {57, 58},
        {58, 59},   {59, 60},  {60, 61},  {61, 62},  {62, 63},   {63, 64},  {64, 65},  {65, 66},   {66, 67},
        {67, 68},   {68, 87},  {69, 88},  {70, 99},  {71, 70},   {72, 119}, {73, 110}, {74, 102},  {75, 104},
        {76, 111},  {77, 107}, {78, 109}, {79, 106}, {80, 105},  {81, 108}, {82, 103}, {83, 69},   {84, 98},
        {85, 55},   {86, 74},  {87, 78},  {88, 96},  {89, 79},   {90, 80},  {91, 81},  {92, 75},   {93, 76},
        {94, 77},   {95, 71},  {96, 72},  {97, 73},  {98, 82},   {99, 83},  {100, 86}, {104, 183}, {105, 184},
        {106, 185}, {224, 29}, {225, 42}, {226, 56}, {227, 125}, {228, 97}, {229, 54}, {230, 100}, {231, 126},
    };
    for (auto [usage, key] : rest)
        t[usage] = key;
    return t;
}

constexpr auto kSdlToLinux = MakeSdlToLinux();

} // namespace

uint8_t ScanCodeFromLinuxKey(uint32_t key)
{
    // The main block (Escape to F12) has the same numbers in both sets.
    if (key >= 1 && key <= 88)
        return uint8_t(key);
    for (auto [linux, scan] : kLinuxExtended)
        if (linux == key)
            return scan;
    return 0;
}

uint8_t ScanCodeFromSdlScancode(uint32_t scancode)
{
    if (scancode >= kSdlToLinux.size())
        return 0;
    return ScanCodeFromLinuxKey(kSdlToLinux[scancode]);
}

} // namespace tessaly::input
