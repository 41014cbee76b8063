// A bounded hand-over of batches from one producer to a fixed number of
// consumers, each of which sees every batch in order: the converter's reader
// fills batches of records while the binary file and the export are written
// on threads of their own. A batch is filled again only when every consumer
// has finished with it, so memory stays at the number of slots however long
// the log is.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tessaly::datafile
{

template <class Batch> class BatchPipeline
{
public:
    BatchPipeline(size_t consumers, size_t slots)
        : m_slots(slots), m_pending(slots, 0), m_cursors(consumers, 0), m_consumers(consumers)
    {
    }
    BatchPipeline(const BatchPipeline&) = delete;
    BatchPipeline& operator=(const BatchPipeline&) = delete;

    // Producer: the batch to fill next, once every consumer is done with what
    // it held before.
    Batch& Fill()
    {
        const size_t slot = m_published % m_slots.size();
        std::unique_lock lock(m_mutex);
        m_consumed.wait(lock, [&] { return m_pending[slot] == 0; });
        return m_slots[slot];
    }
    // Producer: hands the batch Fill gave to every consumer.
    void Publish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_pending[m_published % m_slots.size()] = m_consumers;
            ++m_published;
        }
        m_produced.notify_all();
    }
    // Producer: nothing follows; consumers end after the batches published.
    void Finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_produced.notify_all();
    }

    // Consumer: its next batch, or null when the producer has finished and
    // every batch was seen.
    Batch* Next(size_t consumer)
    {
        std::unique_lock lock(m_mutex);
        m_produced.wait(lock, [&] { return m_cursors[consumer] < m_published || m_finished; });
        if (m_cursors[consumer] == m_published)
            return nullptr;
        return &m_slots[m_cursors[consumer] % m_slots.size()];
    }
    // Consumer: done with the batch Next gave.
    void Done(size_t consumer)
    {
        bool freed = false;
        {
            std::lock_guard lock(m_mutex);
            const size_t slot = m_cursors[consumer]++ % m_slots.size();
            freed = --m_pending[slot] == 0;
        }
        if (freed)
            m_consumed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_produced;
    std::condition_variable m_consumed;
    std::vector<Batch> m_slots;
    std::vector<size_t> m_pending; // consumers yet to finish with each slot
    std::vector<uint64_t> m_cursors;
    uint64_t m_published = 0; // only the producer writes it
    size_t m_consumers;
    bool m_finished = false;
};

} // namespace tessaly::datafile
