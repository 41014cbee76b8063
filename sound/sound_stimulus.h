// What SoundOut and SoundIn share: a runnable input object with a
// collection of buffers, the active one of which does the playing or
// recording; every run step is forwarded to it.
#pragma once

#include <cstdint>

#include "common/rte_ptr.h"
#include "core/runtime/runnable_input.h"
#include "sound/tonekit_strings.h"

template <class TBuffer, class TCollection> class TSoundStimulus : public CRteRunnableInputObject
{
public:
    TSoundStimulus() { m_pBuffers.Attach(new TCollection()); }

    void DoSetup() override { Active()->DoSetup(); }
    void DoPreAction() override { Active()->DoPreAction(); }
    void DoAction() override { Active()->DoAction(); }
    void DoPostAction() override { Active()->DoPostAction(); }
    void DoFinish() override { Active()->DoFinish(); }
    void DoNextOnset() override
    {
        Active()->DoNextOnset();
        CRteRunnableInputObject::DoNextOnset();
    }

    // The collection with a reference added (null when there is none).
    TCollection* GetBuffers()
    {
        TCollection* buffers = m_pBuffers.Get();
        if (buffers)
            buffers->AddRef();
        return buffers;
    }
    int32_t GetActiveBuffer() const { return m_nActiveBuffer; }
    // 18007 outside 1 to the collection's count; the old value stays.
    void SetActiveBuffer(int32_t index)
    {
        const uint32_t count = m_pBuffers ? m_pBuffers->GetCount() : 0;
        if (index < 1 || static_cast<uint32_t>(index) > count)
            throw tonekit::SoundError(18007);
        m_nActiveBuffer = index;
    }

protected:
    ~TSoundStimulus() override = default;
    void Shutdown() override
    {
        m_pBuffers = nullptr;
        CRteRunnableInputObject::Shutdown();
    }

    // The active buffer with a reference: 10041 outside the collection,
    // 18006 when the item is of another kind.
    CRtePtr<TBuffer> Active() const
    {
        if (!m_pBuffers || m_nActiveBuffer < 1)
            throw tonekit::SoundError(10041);
        CRteObject* item = m_pBuffers->GetItem(static_cast<uint32_t>(m_nActiveBuffer));
        CRtePtr<TBuffer> buffer;
        buffer = item;
        item->Release();
        if (!buffer)
            throw tonekit::SoundError(18006);
        return buffer;
    }
    // The active buffer, or null, without an error.
    CRtePtr<TBuffer> RequestActive() const
    {
        CRtePtr<TBuffer> buffer;
        if (!m_pBuffers || m_nActiveBuffer < 1)
            return buffer;
        CRteObject* item = m_pBuffers->RequestItem(static_cast<uint32_t>(m_nActiveBuffer));
        buffer = item;
        if (item)
            item->Release();
        return buffer;
    }
    void AddBuffer(TBuffer* buffer) { m_pBuffers->Add(buffer, ""); }

private:
    int32_t m_nActiveBuffer = 1;
    CRtePtr<TCollection> m_pBuffers;
};
