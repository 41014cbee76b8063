// Flip requests and their listeners.
#include "display/engine/flip_request.h"

#include <vector>

#include "display/engine/display_frame.h"

CFlipRequest::CFlipRequest()
{
    m_pListeners.Attach(new CReferencedCollection<CFlipRequestNotifyBase>());
}

void CFlipRequest::AddListener(CFlipRequestNotifyBase* listener)
{
    if (listener)
        m_pListeners->Add(listener);
}

void CFlipRequest::RemoveListener(CFlipRequestNotifyBase* listener)
{
    const uint32_t count = m_pListeners->GetCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRef<CFlipRequestNotifyBase> item;
        item.Attach(m_pListeners->GetItem(i));
        if (item.Get() == listener)
        {
            m_pListeners->Remove(i);
            return;
        }
    }
}

void CFlipRequest::Notify(int32_t state)
{
    // The listeners there are when it starts, each held while it runs: one
    // that leaves while it is told (a display frame does at completion)
    // makes none of the others miss their turn.
    std::vector<CRef<CFlipRequestNotifyBase>> listeners;
    const uint32_t count = m_pListeners->GetCount();
    listeners.reserve(count);
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRef<CFlipRequestNotifyBase> listener;
        listener.Attach(m_pListeners->GetItem(i));
        if (listener)
            listeners.push_back(std::move(listener));
    }
    for (const auto& listener : listeners)
        listener->OnFlipRequest(this, state);
}

CFlipRequestNotifyDisplayFrame::CFlipRequestNotifyDisplayFrame(CRteObject* object, CFlipRequest* request)
{
    m_pFrame = dynamic_cast<CDisplayFrame*>(object);
    if (m_pFrame)
        m_pFrame->AddRef();
    m_pRequest = request;
}

CFlipRequestNotifyDisplayFrame::~CFlipRequestNotifyDisplayFrame()
{
    if (m_pFrame)
        m_pFrame->Release();
}

void CFlipRequestNotifyDisplayFrame::OnFlipRequest(CFlipRequest* request, int32_t state)
{
    if (!m_pFrame || request != m_pRequest || state != CFlipRequest::StateCompleted)
        return;
    m_pFrame->SetTimeDisplayed(request->m_tCompleted);
    // Leaving may drop the request's last reference to this listener: hold
    // it until the frame and the request are let go.
    CRef<CFlipRequestNotifyDisplayFrame> self(this);
    request->RemoveListener(this);
    CDisplayFrame* frame = m_pFrame;
    m_pFrame = nullptr;
    frame->Release();
    m_pRequest = nullptr;
}
