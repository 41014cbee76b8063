// The display device's answers to the frame hosts' passes: its readiness,
// back buffer and flip requests; frames a flip shows listen to the request
// for the time they reached the screen.
#include "core/runtime/runnable_input.h"
#include "display/engine/blit_clip.h"
#include "display/engine/display_device.h"
#include "display/engine/display_frame.h"
#include "display/engine/display_frame_host.h"
#include "display/engine/flip_request.h"

using namespace tessaly::display;

namespace
{

class CDeviceFrameHostDisplay final : public IFrameHostDisplay
{
public:
    explicit CDeviceFrameHostDisplay(CDisplayDevice* device) : m_pDevice(device) {}

    bool IsFlipping() override { return m_pDevice && m_pDevice->GetFlippingEnabled(); }
    bool IsReadyToFlip() override { return m_pDevice && m_pDevice->IsReadyToFlip(); }

    bool HasPendingFlip() override
    {
        if (!m_pDevice)
            return false;
        CRef<CFlipRequest> pending;
        pending.Attach(m_pDevice->GetPendingFlip());
        return static_cast<bool>(pending);
    }

    bool IsBackBufferCurrent() override { return m_pDevice && m_pDevice->IsBackBufferCurrent(); }

    void UpdateBackBuffer() override
    {
        if (m_pDevice)
            m_pDevice->UpdateBackBuffer();
    }

    uint64_t GetNextRefreshTime() override { return m_pDevice ? m_pDevice->GetNextRefreshTime() : 0; }
    double GetRefreshDuration() override { return m_pDevice ? m_pDevice->GetCalculatedRefreshDuration() : 0; }

    bool RequestFlip(const std::vector<CDisplayFrame*>& shown) override
    {
        if (!m_pDevice)
            return false;
        CRef<CFlipRequest> request;
        request.Attach(m_pDevice->Flip());
        if (!request)
            return false;
        for (CDisplayFrame* frame : shown)
        {
            auto* listener = new CFlipRequestNotifyDisplayFrame(frame, request.Get());
            request->AddListener(listener);
            CReferencedObject::DropReference(listener);
        }
        return true;
    }

    void WaitForVerticalBlank() override
    {
        if (m_pDevice)
            m_pDevice->WaitForVerticalBlank(0, 0, false);
    }

    // The rectangle of the back buffer onto the screen, at the same place
    // (scaled into the window when windowed), cut to the screen.
    void CopyToScreen(const Rect& r) override
    {
        if (!m_pDevice)
            return;
        const auto primary = m_pDevice->GetPrimarySurface();
        const auto back = m_pDevice->GetFlipSurface();
        if (!primary || !back)
            return;
        Rect src = Intersect(r, back->GetRect());
        Rect dst = m_pDevice->DisplayToWindowRect(src);
        if (src.IsEmpty() || !ClipBlitToBounds(dst, src, primary->GetRect()))
            return;
        primary->Blt(&dst, back.get(), &src, kBltWait);
        m_pDevice->ShowFrontBuffer();
    }

    // The display window has no child windows of its own on this platform.
    void PaintChildWindows(Surface*) override {}

    // The stimulus the display runs now (the last one that started): while
    // it waits to be released early its target onset, afterwards whether its
    // onset has been taken yet.
    Stimulus GetCurrentStimulus() override
    {
        Stimulus answer;
        if (!m_pDevice)
            return answer;
        CRtePtr<CRteObject> current;
        current.Attach(m_pDevice->GetCurrentStimDisplay());
        auto* stimulus = dynamic_cast<CRteRunnableInputObject*>(current.Get());
        if (!stimulus)
            return answer;
        answer.present = true;
        answer.absorbingPreRelease = stimulus->GetAbsorbingPreRelease();
        if (answer.absorbingPreRelease)
            answer.adjustedTargetOnsetMicro =
                uint64_t(stimulus->GetAdjustedTargetOnsetTime(stimulus->GetTargetOnsetTime())) * 1000u;
        answer.onsetTime = stimulus->GetOnsetTime();
        return answer;
    }

private:
    CDisplayDevice* m_pDevice;
};

} // namespace

std::shared_ptr<IFrameHostDisplay> MakeDeviceFrameHostDisplay(CDisplayDevice* device)
{
    return std::make_shared<CDeviceFrameHostDisplay>(device);
}
