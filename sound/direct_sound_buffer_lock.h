// A region of an output buffer locked for the life of a local variable and
// unlocked when it goes out of scope, also when the code in between throws.
#pragma once

#include <cstdint>

#include "media/soundpath/direct_sound.h"

// The buffer holds its own reference for the lock's lifetime, so the caller may release it before
// the destructor runs.
class CDirectSoundBufferLock
{
public:
    static constexpr dsound::HRESULT DSERR_BUFFERLOST = static_cast<dsound::HRESULT>(0x88780096u);

    CDirectSoundBufferLock(dsound::IDirectSoundBuffer* buffer, uint32_t offset, uint32_t bytes,
                           bool restoreIfLost, uint32_t flags)
        : m_pBuffer(buffer)
    {
        if (!m_pBuffer)
            return;
        m_pBuffer->AddRef();
        m_hr = m_pBuffer->Lock(offset, bytes, &m_pFirst, &m_nFirst, &m_pSecond, &m_nSecond, flags);
        // Restore and retry happen once only; a second failure leaves the lock failed.
        if (m_hr == DSERR_BUFFERLOST && restoreIfLost)
        {
            m_pBuffer->Restore();
            m_hr = m_pBuffer->Lock(offset, bytes, &m_pFirst, &m_nFirst, &m_pSecond, &m_nSecond, flags);
        }
        // Any nonzero result counts as failure, and the regions are zeroed so a caller that skips
        // Locked() copies nothing.
        if (m_hr != 0)
        {
            m_pFirst = m_pSecond = nullptr;
            m_nFirst = m_nSecond = 0;
        }
    }
    ~CDirectSoundBufferLock()
    {
        // Unlock runs only after a successful Lock, while Release always balances the AddRef.
        if (m_hr == 0 && m_pBuffer)
            m_pBuffer->Unlock(m_pFirst, m_nFirst, m_pSecond, m_nSecond);
        if (m_pBuffer)
            m_pBuffer->Release();
    }
    CDirectSoundBufferLock(const CDirectSoundBufferLock&) = delete;
    CDirectSoundBufferLock& operator=(const CDirectSoundBufferLock&) = delete;

    bool Locked() const { return m_hr == 0; }

    void* m_pFirst = nullptr;
    uint32_t m_nFirst = 0;
    void* m_pSecond = nullptr;
    uint32_t m_nSecond = 0;
    // It starts as a failure code, so a null buffer reads as not locked.
    dsound::HRESULT m_hr = dsound::E_FAIL;

private:
    dsound::IDirectSoundBuffer* m_pBuffer;
};
