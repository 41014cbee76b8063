/*
 * Implements a flip request's write-once times, its lock-guarded statistics and its timing-suspect
 * test.
 */
#include "media/framepath/flip_request.h"

namespace FramePath
{

bool CFlipRequest::Set(Time which, int64_t value)
{
    int64_t expected = 0;
    // The compare-exchange against 0 makes each time write-once: a later Set fails and keeps the
    // first value.
    return m_times[size_t(which)].compare_exchange_strong(expected, value, std::memory_order_acq_rel);
}

void CFlipRequest::SetStatistics(Statistics which, const DxTarget::FrameStatistics& value)
{
    std::lock_guard lock(m_lock);
    m_statistics[size_t(which)] = value;
}

DxTarget::FrameStatistics CFlipRequest::CopyStatistics(Statistics which)
{
    std::lock_guard lock(m_lock);
    return m_statistics[size_t(which)];
}

const DxTarget::FrameStatistics* CFlipRequest::Read(Statistics which)
{
    // Entering the lock orders the read after the presentation thread's write.
    std::lock_guard lock(m_lock);
    return &m_statistics[size_t(which)];
}

DxTarget::Boolean CFlipRequest::IsTimingSuspect()
{
    const int64_t request = Get(Time::Request);
    // A request is suspect when it is marked, has no request time, or has a presented or blank
    // time not after its request time. An unset time of 0 therefore counts as suspect.
    return m_bSuspect.load(std::memory_order_acquire) || request == 0 || Get(Time::Presented) <= request ||
           Get(Time::VerticalBlank) <= request;
}

DxTarget::HRESULT CFlipRequest::InternalQueryInterface(const GUID& iid, void** object)
{
    if (iid == DxTarget::IID_IUnknown || iid == DxTarget::IID_IFlipRequest)
        return ReturnInterface<DxTarget::IFlipRequest>(this, object);
    return CComUnknown::InternalQueryInterface(iid, object);
}

} // namespace FramePath
