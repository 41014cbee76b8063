// The steerable presentation target of the display tests.
#include "display/engine/tests/support/fake_target.h"

namespace displaytest
{

// Points at the target that the scope's factory made most recently; the destructor clears it when
// that target goes, so a test reading it afterwards finds null.
FakeTarget* FakeTarget::last = nullptr;

DxTarget::HRESULT FakeFlipRequest::QueryInterface(const GUID& iid, void** object)
{
    if (!object)
        return DxTarget::E_POINTER;
    // Both the base id and the flip-request id give the same object, with a reference added for
    // the caller to Release; any other id clears the out pointer.
    if (iid == DxTarget::IID_IUnknown || iid == DxTarget::IID_IFlipRequest)
    {
        *object = static_cast<DxTarget::IFlipRequest*>(this);
        AddRef();
        return DxTarget::S_OK;
    }
    *object = nullptr;
    return DxTarget::E_NOINTERFACE;
}

DxTarget::HRESULT FakeTarget::QueryInterface(const GUID& iid, void** object)
{
    if (!object)
        return DxTarget::E_POINTER;
    if (iid == DxTarget::IID_IUnknown || iid == DxTarget::IID_IDxTarget)
    {
        *object = static_cast<DxTarget::IDxTarget*>(this);
        AddRef();
        return DxTarget::S_OK;
    }
    *object = nullptr;
    return DxTarget::E_NOINTERFACE;
}

FakeTarget::~FakeTarget()
{
    // Each request in history holds the one reference that Flip kept for the target, and the clock
    // and source hold the references Initialize and SetSourceSurface took.
    for (FakeFlipRequest* r : history)
        r->Release();
    if (clock)
        clock->Release();
    if (source)
        source->Release();
    if (last == this)
        last = nullptr;
}

DxTarget::Boolean FakeTarget::Initialize(DxTarget::IClock* c, DxTarget::HMONITOR, DxTarget::HWND w, int32_t,
                                         int32_t, int32_t)
{
    // Only the window and clock are kept; the monitor and the three integers are ignored.
    window = w;
    clock = c;
    if (clock)
        clock->AddRef();
    return true;
}

void FakeTarget::SetSourceSurface(DxTarget::IUnknown* surface)
{
    // The new surface gains its reference before the old one loses its own, so handing in the
    // current surface again never drops it to zero in between.
    if (surface)
        surface->AddRef();
    if (source)
        source->Release();
    source = surface;
}

DxTarget::IFlipRequest* FakeTarget::Flip()
{
    // In Starved mode a request counts as taken up only once the test sets its presented time, so
    // a second Flip is refused and counted until then; the first Flip is always accepted.
    if (mode == Mode::Starved && !history.empty() && history.back()->presented == 0)
    {
        ++refused;
        return nullptr;
    }
    auto* r = new FakeFlipRequest();
    // Without a clock every time reads 1, never 0.
    const int64_t now = clock ? clock->GetTimeMicrosec() : 1;
    ++flips;
    r->request = now;
    r->start = r->rendered = r->presentCall = r->presentReturn = now;
    // Request and present statistics carry the count before this flip, and presented statistics
    // carry this flip: the third flip gives 2, 2, 3.
    for (int i = 0; i < 3; ++i)
        r->stats[i].presentCount = static_cast<uint32_t>(flips - (i == 2 ? 0 : 1));
    switch (mode)
    {
    case Mode::Shown:
        // With a request at 1000 and the default 16667, presented is 17667 and the blank lies
        // blankBeforePresented earlier.
        r->presented = now + presentedAfter;
        r->blank = now + presentedAfter - blankBeforePresented;
        r->estimated = estimated;
        r->gpuDone = now;
        break;
    case Mode::Occluded:
        r->presented = now + 1;
        r->suspect = true;
        break;
    // Presented stays 0, so the request never completes.
    case Mode::Never:
        break;
    case Mode::Starved:
        r->start = r->rendered = r->presentCall = r->presentReturn = 0;
        break;
    }
    // The new request starts with the reference that history keeps, and this adds the caller's.
    r->AddRef();
    history.push_back(r);
    return r;
}

DxTarget::IFlipRequest* FakeTarget::GetFlipRequest(int32_t index)
{
    // An index outside the history gives null; otherwise the caller gets its own reference.
    if (index < 0 || static_cast<size_t>(index) >= history.size())
        return nullptr;
    history[static_cast<size_t>(index)]->AddRef();
    return history[static_cast<size_t>(index)];
}

FakeTargetScope::FakeTargetScope()
{
    // Each device opened in the scope builds a new target through this factory, and the old
    // factory is kept so the destructor can put it back.
    m_previous = CDxTargetClient::SetFactoryForTesting(
        []() -> DxTarget::IUnknown*
        {
            FakeTarget::last = new FakeTarget();
            return FakeTarget::last;
        });
}

FakeTargetScope::~FakeTargetScope()
{
    CDxTargetClient::SetFactoryForTesting(m_previous);
}

} // namespace displaytest
