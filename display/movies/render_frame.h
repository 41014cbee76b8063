// A decoded picture on its way from a decoder to the scheduling side: its
// surface and its times; and the frame source through which the scheduling
// side takes such pictures from a producer's bounded queue.
#pragma once

#include <cstdint>
#include <memory>

#include "display/engine/media_types.h"
#include "platform/display/surface.h"

// {3DBCFF4D-CB47-4D7C-A81C-F8A03E9FA65A}
extern const GUID IID_IRenderFrame;

// Never changes after construction, so it needs no lock of its own.
class CRenderFrame : public CComUnknown
{
public:
    // Times in 100-ns units; the media times are those of the stream's own
    // time line.
    CRenderFrame(std::shared_ptr<tessaly::display::Surface> surface, int64_t start, int64_t stop,
                 int64_t mediaStart, int64_t mediaStop);

    std::shared_ptr<tessaly::display::Surface> GetSurface() const { return m_pSurface; }
    int64_t GetStartTime() const { return m_tStart; }
    int64_t GetStopTime() const { return m_tStop; }
    int64_t GetMediaStartTime() const { return m_tMediaStart; }
    int64_t GetMediaStopTime() const { return m_tMediaStop; }

protected:
    HRESULT InternalQueryInterface(const GUID& iid, void** out) override;

private:
    std::shared_ptr<tessaly::display::Surface> m_pSurface;
    int64_t m_tStart;
    int64_t m_tStop;
    int64_t m_tMediaStart;
    int64_t m_tMediaStop;
};

// The producing side as the scheduling side sees it.
class IFramePathRenderer
{
public:
    // The oldest queued frame (the caller owns a reference), or null when
    // none is queued; taking one may restart the producer.
    virtual CRenderFrame* GetNextFrame() = 0;
    virtual int32_t GetQueuedFrameCount() = 0;
    // False once the producer has delivered its last frame.
    virtual bool IsStreaming() = 0;
    virtual int32_t GetResumeThreshold() = 0;
    virtual void SetResumeThreshold(int32_t count) = 0;
    virtual int32_t GetQueueLimit() = 0;
    virtual void SetQueueLimit(int32_t count) = 0;

protected:
    ~IFramePathRenderer() = default;
};
