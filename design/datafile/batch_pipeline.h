// A bounded hand-over of numbered batches from producers to a fixed number of
// consumers, each of which sees every batch in number order: the converter's
// readers fill batches of records while the binary file and the export are
// written on threads of their own. Batch n lives in slot n modulo the number
// of slots and is filled only when every consumer has finished with batch
// n minus that number, so memory stays at the number of slots however long
// the log is. Producers may fill different batches at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

namespace tessaly::datafile
{

template <class Batch> class BatchPipeline
{
public:
    BatchPipeline(size_t consumers, size_t slots)
        : m_slots(slots), m_state(slots), m_cursors(consumers, 0), m_consumers(consumers)
    {
        for (size_t i = 0; i < slots; ++i)
            m_state[i].next = i;
    }
    BatchPipeline(const BatchPipeline&) = delete;
    BatchPipeline& operator=(const BatchPipeline&) = delete;

    // Producer: batch number n to fill, once its slot is free; null when the
    // pipeline ends before n.
    Batch* Fill(uint64_t n)
    {
        SlotState& state = m_state[n % m_slots.size()];
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return n >= m_end || (state.next == n && state.pending == 0); });
        return n >= m_end ? nullptr : &m_slots[n % m_slots.size()];
    }
    // Producer: hands batch n, filled, to every consumer.
    void Publish(uint64_t n)
    {
        {
            std::lock_guard lock(m_mutex);
            SlotState& state = m_state[n % m_slots.size()];
            state.published = true;
            state.pending = m_consumers;
        }
        m_changed.notify_all();
    }
    // No batch numbered count or beyond will be published; consumers end
    // when they reach it, producers waiting for such a batch get null. A
    // later call can only bring the end nearer.
    void End(uint64_t count)
    {
        {
            std::lock_guard lock(m_mutex);
            if (count < m_end)
                m_end = count;
        }
        m_changed.notify_all();
    }

    // Consumer: its next batch, or null at the end.
    Batch* Next(size_t consumer)
    {
        const uint64_t n = m_cursors[consumer];
        SlotState& state = m_state[n % m_slots.size()];
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return n >= m_end || (state.next == n && state.published); });
        return n >= m_end ? nullptr : &m_slots[n % m_slots.size()];
    }
    // Consumer: done with the batch Next gave.
    void Done(size_t consumer)
    {
        bool freed = false;
        {
            std::lock_guard lock(m_mutex);
            const uint64_t n = m_cursors[consumer]++;
            SlotState& state = m_state[n % m_slots.size()];
            if (--state.pending == 0)
            {
                state.published = false;
                state.next = n + m_slots.size();
                freed = true;
            }
        }
        if (freed)
            m_changed.notify_all();
    }

private:
    struct SlotState
    {
        uint64_t next = 0;  // the batch the slot holds or will hold next
        size_t pending = 0; // consumers yet to finish with it
        bool published = false;
    };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Batch> m_slots;
    std::vector<SlotState> m_state;
    std::vector<uint64_t> m_cursors; // each touched only by its consumer
    size_t m_consumers;
    uint64_t m_end = std::numeric_limits<uint64_t>::max();
};

} // namespace tessaly::datafile
