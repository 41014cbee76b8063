// The Clickpad box's serial protocol: the host's one-byte commands, the key
// tables, and the decoder that turns the state bytes the box sends at its
// character rate into key events (edge detection with debounce, the two-unit
// layouts with their shared voice key), each with its lag: the number of
// bytes that followed it in the same read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace clickpad
{

inline constexpr int32_t kBaudRate = 19200;
inline constexpr int32_t kCharacterRate = 800;
inline constexpr uint8_t kCommandLamps = 0xE0;   // + lamp bits 0 to 4
inline constexpr uint8_t kCommandLevel = 0xA0;   // + complement of the level, low 5 bits
inline constexpr uint8_t kCommandClosing = 0x60; // the host leaves the line
inline constexpr char16_t kVoiceKey = u'^';

enum Configuration : int32_t
{
    ConfigStandard = 0,
    ConfigBRURightOnly = 1,
    ConfigBRULeftOnly = 2,
    ConfigBRUUnique = 3,
    ConfigBRUDuplicate = 4
};

// One key event as the driver hands it on.
struct ClickpadEvent
{
    uint32_t key = 0;     // the 16-bit key character
    uint32_t pressed = 0; // 1 press, 0 release
    uint32_t lag = 0;     // bytes that followed in the same read

    bool operator==(const ClickpadEvent&) const = default;
};

// The lamp command for lamp bits (only the low 5 count).
inline uint8_t LampCommand(uint32_t bits)
{
    return static_cast<uint8_t>(kCommandLamps + (bits & 0x1F));
}
// The trip level clamped to 0 to 31.
int32_t ClampTripLevel(int32_t level);
// The command for a level already clamped: 31 is 0xA0, 0 is 0xBF.
inline uint8_t LevelCommand(int32_t clamped)
{
    return static_cast<uint8_t>(kCommandLevel + ((~clamped) & 0x1F));
}

// The reader's state: the two state bytes, the key tables and their
// debounce counters. Belongs to the reader thread alone.
class ClickpadDecoder
{
public:
    ClickpadDecoder();

    // The decoder reads the configuration before each chunk.
    void SetConfiguration(int32_t configuration) { m_nConfiguration = configuration; }
    // Decodes one read's bytes, appending their events in order.
    void Decode(const uint8_t* bytes, size_t count, std::vector<ClickpadEvent>& events);

private:
    struct KeyEntry
    {
        uint32_t reload;
        uint32_t counter;
        char16_t key;
        uint8_t mask;
    };
    void Compare(uint8_t byte, uint8_t& state, KeyEntry* first, size_t entries, uint32_t lag,
                 std::vector<ClickpadEvent>& events);

    int32_t m_nConfiguration = ConfigStandard;
    uint8_t m_stateFirst = 0;
    uint8_t m_stateSecond = 0;
    std::array<KeyEntry, 8> m_standard;
    std::array<KeyEntry, 16> m_twoUnit;
};

} // namespace clickpad
