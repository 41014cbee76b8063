// ClipRender's entry points: the class factory of its two renderers, looked
// up by name by the modules that load the library from their own folder.
#include <atomic>

#include "media/cliprender/renderers.h"
#include "platform/export.h"

using namespace SoundPath;

namespace cliprender
{
namespace
{
// Count of live objects, raised by ObjectCreated and lowered by ObjectDestroyed; CanUnload
// requires it to be zero.
std::atomic<int32_t> g_objects{0};
// Net count of LockServer calls; unlocks are not matched against locks, so it can go below zero,
// which CanUnload treats as unlocked.
std::atomic<int32_t> g_locks{0};

class CClassFactory final : public CComUnknown, public IClassFactory
{
public:
    // The factory counts as a live object, so a factory the caller still holds keeps the library
    // from unloading.
    explicit CClassFactory(const GUID& clsid) : m_clsid(clsid) { ObjectCreated(); }
    TESSALY_COM_IUNKNOWN_FORWARD

    HRESULT CreateInstance(void* outer, const GUID& iid, void** object) override
    {
        if (!object)
            return kE_POINTER;
        *object = nullptr;
        if (outer)
            return kCLASS_E_NOAGGREGATION;
        // Any other id makes the sound renderer; DllGetClassObject only builds factories for the
        // two known ids.
        if (m_clsid == CLSID_FramePathRenderer)
            return CreateFramePathRenderer(iid, object);
        return CreateSoundPathRenderer(iid, object);
    }
    HRESULT LockServer(bool lock) override
    {
        ServerLock(lock);
        return kS_OK;
    }

protected:
    ~CClassFactory() override { ObjectDestroyed(); }
    HRESULT InternalQueryInterface(const GUID& iid, void** out) override
    {
        if (iid == IID_IClassFactory || iid == IID_IUnknown)
            return ReturnInterface(static_cast<IClassFactory*>(this), out);
        return CComUnknown::InternalQueryInterface(iid, out);
    }

private:
    GUID m_clsid;
};
} // namespace

void ObjectCreated()
{
    ++g_objects;
}
void ObjectDestroyed()
{
    --g_objects;
}
void ServerLock(bool lock)
{
    g_locks += lock ? 1 : -1;
}
bool CanUnload()
{
    return g_objects.load() == 0 && g_locks.load() <= 0;
}

} // namespace cliprender

extern "C" TESSALY_EXPORT HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** object)
{
    if (!object)
        return kE_POINTER;
    *object = nullptr;
    if (!(clsid == CLSID_FramePathRenderer) && !(clsid == CLSID_SoundPathRenderer))
        return kCLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new cliprender::CClassFactory(clsid);
    const HRESULT hr = factory->NonDelegatingQueryInterface(iid, object);
    // This drops the function's own hold on the factory, so only a successful query's reference to
    // the caller keeps it alive.
    factory->NonDelegatingRelease();
    return hr;
}

extern "C" TESSALY_EXPORT HRESULT DllCanUnloadNow()
{
    // S_FALSE tells the loader to keep the library loaded.
    return cliprender::CanUnload() ? kS_OK : kS_FALSE;
}
