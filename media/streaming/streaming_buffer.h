// The byte queue between a decoding thread that appends chunks of PCM and
// the reader that takes bytes from the front in any amounts, across chunk
// boundaries. Every operation is atomic with respect to the others; nothing
// ever blocks waiting for data.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/export.h"

class TESSALY_EXPORT CStreamingBuffer
{
public:
    CStreamingBuffer() = default;
    CStreamingBuffer(const CStreamingBuffer&) = delete;
    CStreamingBuffer& operator=(const CStreamingBuffer&) = delete;

    // Appends a chunk. With takeOwnership the queue keeps `data`, which must
    // come from new[]; otherwise it copies. A null pointer or a length that
    // is not positive adds nothing (and an owned array is freed).
    void Write(uint8_t* data, int32_t length, bool takeOwnership);
    // Copies min(maximum, available) bytes into `to` and returns the count;
    // 0 for a null destination or a maximum that is not positive.
    int32_t Read(uint8_t* to, int32_t maximum);
    int32_t GetAvailable() const;
    // Chunks still queued, a partly read one included; a chunk read to its
    // end is gone at once, with its bytes.
    int32_t GetPacketCount() const;
    void Flush();

private:
    struct Packet
    {
        std::unique_ptr<uint8_t[]> data;
        int32_t offset = 0;
        int32_t length = 0;
    };
    mutable std::mutex m_lock;
    std::deque<Packet> m_packets;
    int32_t m_available = 0;
};
