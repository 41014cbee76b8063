/*
 * Accepted chunks become Packets, owned or copied, and are appended under the lock with their
 * length added to m_available. Read copies from the front packet, moves its offset on and pops the
 * packet once it is consumed, then subtracts what it copied. m_available thus stays the sum of
 * unread bytes across the queue, and Flush clears both together.
 */
#include "media/streaming/streaming_buffer.h"

#include <algorithm>
#include <cstring>

void CStreamingBuffer::Write(uint8_t* data, int32_t length, bool takeOwnership)
{
    // Taken before the early return so that an owned array is freed even when the chunk is
    // rejected.
    std::unique_ptr<uint8_t[]> owned(takeOwnership ? data : nullptr);
    if (data == nullptr || length <= 0)
        return;
    Packet packet;
    if (takeOwnership)
        packet.data = std::move(owned);
    else
    {
        packet.data = std::make_unique<uint8_t[]>(static_cast<size_t>(length));
        std::memcpy(packet.data.get(), data, static_cast<size_t>(length));
    }
    packet.length = length;
    std::lock_guard lock(m_lock);
    m_packets.push_back(std::move(packet));
    m_available += length;
}

int32_t CStreamingBuffer::Read(uint8_t* to, int32_t maximum)
{
    if (to == nullptr || maximum <= 0)
        return 0;
    std::lock_guard lock(m_lock);
    int32_t total = 0;
    while (total < maximum && !m_packets.empty())
    {
        Packet& front = m_packets.front();
        // For example, with packets of 4 and 6 bytes and a maximum of 7, the loop takes 4, pops
        // that packet, then takes 3 of the 6.
        const int32_t n = std::min(maximum - total, front.length - front.offset);
        std::memcpy(to + total, front.data.get() + front.offset, static_cast<size_t>(n));
        front.offset += n;
        total += n;
        if (front.offset >= front.length)
            m_packets.pop_front();
    }
    m_available -= total;
    return total;
}

int32_t CStreamingBuffer::GetAvailable() const
{
    std::lock_guard lock(m_lock);
    return m_available;
}

int32_t CStreamingBuffer::GetPacketCount() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int32_t>(m_packets.size());
}

void CStreamingBuffer::Flush()
{
    std::lock_guard lock(m_lock);
    m_packets.clear();
    m_available = 0;
}
