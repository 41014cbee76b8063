// A presentation target that a test steers: its flip requests are shown at
// once, completed as occluded, or never presented at all, and its close can
// be made to hang. Installed in place of the target library for one scope.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "display/engine/dx_target_client.h"

namespace displaytest
{

// The reference count of a fake interface object, which goes with its last
// reference.
template <class I> class CountedFake : public I
{
public:
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t count = --m_count;
        if (count == 0)
            delete this;
        return count;
    }

protected:
    virtual ~CountedFake() = default;

private:
    std::atomic<uint32_t> m_count{1};
};

class FakeFlipRequest final : public CountedFake<DxTarget::IFlipRequest>
{
public:
    DxTarget::HRESULT QueryInterface(const GUID& iid, void** object) override;
    int64_t GetRequestTime() override { return request; }
    int64_t GetStartTime() override { return start; }
    int64_t GetRenderedTime() override { return rendered; }
    int64_t GetPresentCallTime() override { return presentCall; }
    int64_t GetPresentReturnTime() override { return presentReturn; }
    int64_t GetPresentedTime() override { return presented; }
    int64_t GetVerticalBlankTime() override { return blank; }
    const DxTarget::FrameStatistics* GetRequestStatistics() override { return &stats[0]; }
    const DxTarget::FrameStatistics* GetPresentStatistics() override { return &stats[1]; }
    const DxTarget::FrameStatistics* GetPresentedStatistics() override { return &stats[2]; }
    DxTarget::Boolean IsTimingSuspect() override { return suspect; }
    int64_t GetGpuDoneTime() override { return gpuDone; }
    DxTarget::Boolean IsVerticalBlankTimeEstimated() override { return estimated; }

    std::atomic<int64_t> request{0}, start{0}, rendered{0}, presentCall{0}, presentReturn{0}, presented{0},
        blank{0}, gpuDone{0};
    DxTarget::FrameStatistics stats[3];
    bool suspect = false;
    bool estimated = false;

private:
    ~FakeFlipRequest() override = default;
};

class FakeTarget final : public CountedFake<DxTarget::IDxTarget>
{
public:
    enum class Mode
    {
        // Shown at the given times.
        Shown,
        // Done, but not seen on screen (the window was covered).
        Occluded,
        // Never done.
        Never,
        // Taken up only when the test says so (its times set by hand), as
        // by a starved presenting thread; a request not yet presented is
        // the target's own, and it refuses the next flip meanwhile.
        Starved,
    };
    Mode mode = Mode::Shown;
    // The times a shown request gets, relative to its request time.
    int64_t presentedAfter = 16667;
    // How long before its presented time a shown request's blank was, and
    // whether the target calls that time an estimate.
    int64_t blankBeforePresented = 0;
    bool estimated = false;
    bool closes = true;
    std::vector<FakeFlipRequest*> history;
    int32_t flips = 0;
    int32_t refused = 0;
    // What the target was handed.
    DxTarget::IClock* clock = nullptr;
    DxTarget::IUnknown* source = nullptr;
    DxTarget::HWND window = nullptr;
    int32_t priority = 2;

    DxTarget::HRESULT QueryInterface(const GUID& iid, void** object) override;
    DxTarget::Boolean IsFlipPending() override { return false; }
    DxTarget::Boolean IsFlipRendered() override { return true; }
    DxTarget::IFlipRequest* Flip() override;
    void Redraw() override {}
    void SetSourceSurface(DxTarget::IUnknown* surface) override;
    DxTarget::Boolean Initialize(DxTarget::IClock* c, DxTarget::HMONITOR, DxTarget::HWND, int32_t, int32_t,
                                 int32_t) override;
    void Close() override { m_bClosed = closes; }
    DxTarget::Boolean IsClosed() override { return m_bClosed; }
    DxTarget::IFlipRequest* GetFlipRequest(int32_t index) override;
    DxTarget::IFlipRequest* GetCurrentFlipRequest() override { return nullptr; }
    uint32_t GetFlipRequestCount() override { return static_cast<uint32_t>(history.size()); }
    uint32_t GetFlipRequestHistoryLength() override { return 100; }
    void SetFlipRequestHistoryLength(int32_t) override {}
    int64_t GetVerticalBlankTime(int32_t) override { return 0; }
    uint32_t GetVerticalBlankCount() override { return 0; }
    uint32_t GetVerticalBlankHistoryLength() override { return 0; }
    void SetVerticalBlankHistoryLength(int32_t) override {}
    int32_t GetErrorStage() override { return 0; }
    int32_t GetErrorNumber() override { return 0; }
    DxTarget::BSTR GetErrorText() override { return nullptr; }
    DxTarget::HRESULT GetErrorResult() override { return 0; }
    uint32_t GetOption() override { return 0; }
    void SetOption(uint32_t) override {}
    int32_t GetPresentThreadPriority() override { return priority; }
    void SetPresentThreadPriority(int32_t p) override { priority = p; }
    void SetDebug(DxTarget::IDebug*) override {}
    void SetContextValue(DxTarget::IContextValue*) override {}

    static FakeTarget* last;

private:
    ~FakeTarget() override;
    bool m_bClosed = false;
};

// Devices opened while it lives get a new FakeTarget (FakeTarget::last).
class FakeTargetScope
{
public:
    FakeTargetScope();
    ~FakeTargetScope();

private:
    CDxTargetClient::TargetFactory m_previous;
};

} // namespace displaytest
