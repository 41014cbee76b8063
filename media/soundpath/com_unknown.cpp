// Reference counting of SoundPath's objects.
#include "media/soundpath/com_unknown.h"

namespace SoundPath
{

uint32_t CComUnknown::NonDelegatingAddRef()
{
    std::lock_guard lock(m_countLock);
    return ++m_count;
}

uint32_t CComUnknown::NonDelegatingRelease()
{
    // The new count is copied out of the locked scope so that the delete below runs only after the
    // lock, which is a member of this object, has been released.
    uint32_t count;
    {
        std::lock_guard lock(m_countLock);
        count = m_count ? --m_count : 0;
    }
    if (count == 0)
    {
        delete this;
    }
    return count;
}

dsound::HRESULT CComUnknown::NonDelegatingQueryInterface(const dsound::IID& iid, void** object)
{
    if (!object)
    {
        return dsound::E_POINTER;
    }
    *object = InternalQueryInterface(iid);
    if (!*object)
    {
        return dsound::E_NOINTERFACE;
    }
    // The reference added here belongs to the caller, who releases it through the interface
    // pointer stored in object.
    NonDelegatingAddRef();
    return dsound::S_OK;
}

} // namespace SoundPath
