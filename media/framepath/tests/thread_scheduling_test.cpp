// The target's threads tell the caller which scheduling they got, through
// the note the caller's debug object offers, and let go of it as they end.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "media/framepath/tests/support/target_fakes.h"
#include "platform/text/utf.h"

using namespace framepath_test;

namespace
{

struct SchedulingNoteEntry
{
    std::string thread;
    int32_t requested, policy, priority;
};

class SchedulingNoteDebug final : public DxTarget::IDebug, public DxTarget::IThreadSchedulingNote
{
public:
    DxTarget::HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (iid == DxTarget::IID_IThreadSchedulingNote)
        {
            *object = static_cast<DxTarget::IThreadSchedulingNote*>(this);
            AddRef();
            return DxTarget::S_OK;
        }
        if (iid == DxTarget::IID_IDebug)
        {
            *object = static_cast<DxTarget::IDebug*>(this);
            AddRef();
            return DxTarget::S_OK;
        }
        *object = nullptr;
        return DxTarget::E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override { return --m_count; } // owned by the test
    void Print(const char16_t*) override {}
    void NoteThreadScheduling(const char16_t* thread, int32_t requested, int32_t policy, int32_t priority,
                              int32_t) override
    {
        std::lock_guard lock(m_lock);
        m_notes.push_back({tessaly::Utf16ToUtf8(thread), requested, policy, priority});
    }
    std::vector<SchedulingNoteEntry> Notes()
    {
        std::lock_guard lock(m_lock);
        return m_notes;
    }
    uint32_t References() const { return m_count; }

private:
    std::mutex m_lock;
    std::vector<SchedulingNoteEntry> m_notes;
    std::atomic<uint32_t> m_count{1};
};

TEST(ThreadScheduling, EachThreadTellsWhatItGotAndLetsGoOfTheNote)
{
    SchedulingNoteDebug debug;
    {
        TargetRig rig(true);
        rig.target->SetDebug(&debug);
        ASSERT_TRUE(rig.Initialize());
        ASSERT_TRUE(WaitFor([&] { return debug.Notes().size() == 2; }));
        std::vector<SchedulingNoteEntry> notes = debug.Notes();
        std::sort(notes.begin(), notes.end(), [](auto& a, auto& b) { return a.thread < b.thread; });
        EXPECT_EQ(notes[0].thread, "Presentation");
        EXPECT_EQ(notes[1].thread, "Presentation vertical blank");
        for (const SchedulingNoteEntry& note : notes)
        {
            SCOPED_TRACE(note.thread);
            EXPECT_EQ(note.requested, 2);
            // FIFO just above the lowest where the process may use it; else
            // the thread stays at the normal policy.
            if (note.policy == SCHED_FIFO)
                EXPECT_EQ(note.priority, sched_get_priority_min(SCHED_FIFO) + 2);
            else
                EXPECT_EQ(note.policy, SCHED_OTHER);
        }
    }
    // The target and both threads have ended: only the test's own count.
    EXPECT_TRUE(WaitFor([&] { return debug.References() == 1; }));
}

} // namespace
