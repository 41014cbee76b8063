// The relay of log messages to one registered callback: each message is
// packed into one self-contained block (header, then three UTF-16 texts).
#pragma once

#include <cstdarg>
#include <cstdint>

namespace SoundPath
{

// The block's header; the texts follow it directly. The text fields point
// into the block itself.
struct LogItem
{
    uint32_t secondNumber;
    uint32_t totalSize;
    const char16_t* firstText;
    const char16_t* secondText;
    uint32_t firstNumber;
    const char16_t* message;
};

// Nonzero: done with the block (the relay frees it); zero: the callback
// keeps it and frees it later with LogItemFree.
using LogCallback = int32_t (*)(LogItem* item);

constexpr uint32_t kLogHeaderSize = sizeof(LogItem);
// Characters of a formatted message, its terminator included.
constexpr uint32_t kLogMessageChars = 2048;

LogCallback RegisterLogCallback(LogCallback callback);
// A null text is carried as an empty one.
void RelayLog(const char16_t* first, const char16_t* second, uint32_t firstNumber, uint32_t secondNumber,
              const char16_t* message);
void FreeLogItem(LogItem* item);

} // namespace SoundPath
