// The script's reads of a line device (serial port, socket) as the fuzz
// targets of those devices run them: one byte each, those that take a count
// followed by it as a signed byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/rte_exception.h"

namespace fuzz
{

// What the reads write into, in each shape the devices take.
struct LineReadBuffer
{
    char chars[300] = {};
    std::vector<int16_t> elements = std::vector<int16_t>(300);
    std::string text;

    operator char*() { return chars; }
    operator uint8_t*() { return reinterpret_cast<uint8_t*>(chars); }
    operator int16_t*() { return elements.data(); }
    operator std::string&() { return text; }
};

// Runs the reads of data[at..size) on the device pick(read) chooses.
template <class Pick> void RunLineReads(const uint8_t* data, size_t size, size_t at, Pick pick)
{
    LineReadBuffer buffer;
    for (; at < size; ++at)
    {
        const uint8_t read = data[at];
        auto& device = pick(read);
        const int32_t count = at + 1 < size ? static_cast<int8_t>(data[at + 1]) : 0;
        try
        {
            switch (read % 8)
            {
            case 0:
                (void)device.Peek(buffer);
                break;
            case 1:
                (void)device.ReadByte(buffer);
                break;
            case 2:
                ++at;
                (void)device.ReadBytes(buffer, count);
                break;
            case 3:
            {
                int16_t value = 0;
                (void)device.ReadInteger(&value);
                break;
            }
            case 4:
            {
                int32_t value = 0;
                (void)device.ReadLong(&value);
                break;
            }
            case 5:
                ++at;
                (void)device.ReadString(buffer, count);
                break;
            case 6:
                ++at;
                device.SetInputMaxCount(count * 40);
                break;
            default:
                (void)device.GetInputCount();
                break;
            }
        }
        catch (const CRteException&)
        {
            // A read the device refuses: the error the script would see.
        }
    }
}

} // namespace fuzz
