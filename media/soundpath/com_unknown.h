// The reference-counted base of SoundPath's COM-style objects: one count
// under the object's own lock, deletion at zero, and an interface lookup
// that each class answers for itself.
#pragma once

#include "media/soundpath/direct_sound.h"

#include <mutex>

namespace SoundPath
{

class CComUnknown
{
public:
    CComUnknown() = default;
    CComUnknown(const CComUnknown&) = delete;
    CComUnknown& operator=(const CComUnknown&) = delete;

    // A new object starts with one reference.
    uint32_t NonDelegatingAddRef();
    uint32_t NonDelegatingRelease();
    // E_POINTER for a null `object`; otherwise the class's answer, with a
    // reference added on success and null stored on failure.
    dsound::HRESULT NonDelegatingQueryInterface(const dsound::IID& iid, void** object);

protected:
    virtual ~CComUnknown() = default;
    // The interface pointer for `iid`, or null when the object has none.
    virtual void* InternalQueryInterface(const dsound::IID& iid) = 0;

private:
    std::mutex m_countLock;
    uint32_t m_count = 1;
};

} // namespace SoundPath

// The three IUnknown operations of a class on CComUnknown, for every
// interface it implements at once.
#define SOUNDPATH_IUNKNOWN_FORWARD                                                                           \
    dsound::HRESULT QueryInterface(const dsound::IID& iid, void** object) override                           \
    {                                                                                                        \
        return NonDelegatingQueryInterface(iid, object);                                                     \
    }                                                                                                        \
    uint32_t AddRef() override                                                                               \
    {                                                                                                        \
        return NonDelegatingAddRef();                                                                        \
    }                                                                                                        \
    uint32_t Release() override                                                                              \
    {                                                                                                        \
        return NonDelegatingRelease();                                                                       \
    }
