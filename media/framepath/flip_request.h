// One presentation request: the times of each step of showing one frame and
// the frame statistics read along the way. Each time is written once and
// read atomically, so a reader on another thread sees it either 0 or final.
#pragma once

#include <atomic>
#include <mutex>

#include "common/com_unknown.h"
#include "media/framepath/dx_target.h"

namespace FramePath
{

class CFlipRequest final : public CComUnknown, public DxTarget::IFlipRequest
{
public:
    enum class Time
    {
        Request,
        Start,
        Rendered,
        PresentCall,
        PresentReturn,
        GpuDone,
        Presented,
        VerticalBlank,
        Count,
    };
    enum class Statistics
    {
        Request,
        Present,
        Presented,
        Count,
    };

    CFlipRequest() = default;

    TESSALY_COM_IUNKNOWN_FORWARD

    int64_t GetRequestTime() override { return Get(Time::Request); }
    int64_t GetStartTime() override { return Get(Time::Start); }
    int64_t GetRenderedTime() override { return Get(Time::Rendered); }
    int64_t GetPresentCallTime() override { return Get(Time::PresentCall); }
    int64_t GetPresentReturnTime() override { return Get(Time::PresentReturn); }
    int64_t GetPresentedTime() override { return Get(Time::Presented); }
    int64_t GetVerticalBlankTime() override { return Get(Time::VerticalBlank); }
    const DxTarget::FrameStatistics* GetRequestStatistics() override { return Read(Statistics::Request); }
    const DxTarget::FrameStatistics* GetPresentStatistics() override { return Read(Statistics::Present); }
    const DxTarget::FrameStatistics* GetPresentedStatistics() override { return Read(Statistics::Presented); }
    DxTarget::Boolean IsTimingSuspect() override;
    int64_t GetGpuDoneTime() override { return Get(Time::GpuDone); }
    DxTarget::Boolean IsVerticalBlankTimeEstimated() override
    {
        return m_bEstimated.load(std::memory_order_acquire);
    }

    int64_t Get(Time which) const { return m_times[size_t(which)].load(std::memory_order_acquire); }
    // Sets a time that is still 0; false (nothing changed) when it was set.
    bool Set(Time which, int64_t value);
    void SetStatistics(Statistics which, const DxTarget::FrameStatistics& value);
    DxTarget::FrameStatistics CopyStatistics(Statistics which);
    // The frame was not seen on screen as asked (occluded, failed or past its
    // deadline): its times describe the attempt, not an onset.
    void MarkSuspect() { m_bSuspect.store(true, std::memory_order_release); }
    // Set before the vertical-blank time, so that a reader who sees that
    // time sees this too.
    void MarkEstimated() { m_bEstimated.store(true, std::memory_order_release); }

protected:
    DxTarget::HRESULT InternalQueryInterface(const GUID& iid, void** object) override;

private:
    const DxTarget::FrameStatistics* Read(Statistics which);

    std::atomic<int64_t> m_times[size_t(Time::Count)] = {};
    DxTarget::FrameStatistics m_statistics[size_t(Statistics::Count)];
    std::mutex m_lock;
    std::atomic<bool> m_bSuspect{false};
    std::atomic<bool> m_bEstimated{false};
};

} // namespace FramePath
