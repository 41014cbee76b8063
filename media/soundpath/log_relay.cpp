// Packing log messages into blocks for the registered callback.
#include "media/soundpath/log_relay.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace SoundPath
{

namespace
{

// Relays each log message to one registered callback by packing a header and three terminated
// UTF-16 texts into a single malloc'd block. A callback that returns zero keeps the block and
// later frees it through FreeLogItem. g_callback holds the current callback as an atomic, so
// registering and relaying from different threads read whole values; while it is null, messages
// are dropped.
std::atomic<LogCallback> g_callback{nullptr};

size_t Length(const char16_t* text)
{
    size_t n = 0;
    while (text[n])
    {
        ++n;
    }
    return n;
}

} // namespace

LogCallback RegisterLogCallback(LogCallback callback)
{
    g_callback = callback;
    return callback;
}

void RelayLog(const char16_t* first, const char16_t* second, uint32_t firstNumber, uint32_t secondNumber,
              const char16_t* message)
{
    // It is read once, so each message goes to a single callback even if another is registered
    // meanwhile.
    const LogCallback callback = g_callback.load();
    if (!callback)
    {
        return;
    }
    static const char16_t empty[1] = {0};
    const char16_t* texts[3] = {first ? first : empty, second ? second : empty, message ? message : empty};
    size_t lengths[3];
    size_t total = kLogHeaderSize;
    for (int i = 0; i < 3; ++i)
    {
        // Each length counts the terminator; with a 40-byte header, three empty texts make a
        // 46-byte block.
        lengths[i] = Length(texts[i]) + 1;
        total += 2 * lengths[i];
    }
    // totalSize is 32 bits wide, so a larger block is dropped instead of sent.
    if (total > 0xFFFFFFFFu)
    {
        return;
    }
    auto* block = static_cast<uint8_t*>(std::malloc(total));
    if (!block)
    {
        return;
    }
    auto* item = reinterpret_cast<LogItem*>(block);
    auto* at = reinterpret_cast<char16_t*>(block + kLogHeaderSize);
    char16_t* placed[3];
    for (int i = 0; i < 3; ++i)
    {
        placed[i] = at;
        std::memcpy(at, texts[i], 2 * lengths[i]);
        at += lengths[i];
    }
    item->secondNumber = secondNumber;
    item->totalSize = static_cast<uint32_t>(total);
    item->firstText = placed[0];
    item->secondText = placed[1];
    item->firstNumber = firstNumber;
    item->message = placed[2];
    if (callback(item) != 0)
    {
        std::free(block);
    }
}

void FreeLogItem(LogItem* item)
{
    std::free(item);
}

} // namespace SoundPath
