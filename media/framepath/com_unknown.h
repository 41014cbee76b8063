// Base of the target and its flip requests: a single count serves all the
// interface parts of an object, which goes away with its last reference;
// each class answers the interface identifiers it carries.
#pragma once

#include <mutex>

#include "media/framepath/dx_target.h"

namespace FramePath
{

class CComUnknown
{
public:
    CComUnknown() = default;
    CComUnknown(const CComUnknown&) = delete;
    CComUnknown& operator=(const CComUnknown&) = delete;

    DxTarget::HRESULT NonDelegatingQueryInterface(const GUID& iid, void** object);
    // A new object starts with one reference.
    uint32_t NonDelegatingAddRef();
    // Deletes the object when the count goes from 1 to 0; a count already at
    // 0 stays there (and deletes nothing twice).
    uint32_t NonDelegatingRelease();

protected:
    virtual ~CComUnknown() = default;
    // E_POINTER for a null out pointer, else E_NOINTERFACE: derived classes
    // answer IUnknown (with their first interface) and their own identifiers
    // and hand the rest to this one.
    virtual DxTarget::HRESULT InternalQueryInterface(const GUID& iid, void** object);

private:
    std::mutex m_countLock;
    uint32_t m_count = 1;
};

// Stores the interface pointer with a reference added through it.
template <class I> DxTarget::HRESULT ReturnInterface(I* object, void** out)
{
    if (!out)
        return DxTarget::E_POINTER;
    *out = object;
    object->AddRef();
    return DxTarget::S_OK;
}

} // namespace FramePath

// The three IUnknown operations of a class on CComUnknown, for every
// interface it implements at once.
#define FRAMEPATH_IUNKNOWN_FORWARD                                                                           \
    DxTarget::HRESULT QueryInterface(const GUID& iid, void** object) override                                \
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
