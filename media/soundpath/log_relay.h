// The relay of log messages to one registered callback: each message is
// packed into one self-contained block (header, then three UTF-16 texts).
#pragma once

#include <cstdarg>
#include <cstdint>

namespace SoundPath
{

// The block's header; the texts follow it directly. The text fields point
// into the block itself.
//
// The block goes only to a callback in this process, which reads it through
// these fields; it is never stored or sent anywhere. Its text fields are
// therefore native pointers, and the header is this struct as a 64-bit
// build lays it out: the fields in the order of the 32-bit layout, 8-byte
// pointers and 4 bytes of padding before the message pointer, 40 bytes in
// all, where 32-bit pointers gave 24. The first text starts at
// kLogHeaderSize and totalSize counts this header: texts of 1, 2 and 3
// characters make a block of 58 bytes.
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
