// The surface pool: equal off-screen surfaces of one display that a frame
// producer (a movie player) circulates: it takes a free buffer, fills it,
// hands it to a display frame, and the frame hands it back when it lets go.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/referenced_collection.h"
#include "common/referenced_object.h"
#include "common/rte_ptr.h"
#include "platform/display/surface.h"

class CDisplayDevice;
class CRteObject;
class CSurfaceBuffer;

class CSurfaceBufferManager : public CReferencedObject
{
public:
    // Makes one buffer surface; the default asks the display's back-end for
    // an off-screen surface of the description against its memory budget.
    using SurfaceFactory = std::function<tessaly::display::HResult(
        const tessaly::display::SurfaceDesc&, std::shared_ptr<tessaly::display::Surface>&)>;

    // Makes the display's rendering-buffer count of buffers, all free.
    // Raises 11103 when the object is not an open display, 11104 for a width
    // or height of 0, 11105 when a surface cannot be had (nothing of the
    // pool is left then).
    CSurfaceBufferManager(CRteObject* object, int32_t width, int32_t height, SurfaceFactory factory = {});
    ~CSurfaceBufferManager() override;

    // The oldest free buffer with a reference for the caller; null when none.
    CSurfaceBuffer* TakeFreeBuffer();
    // Appends the buffer to the free ones; a taker returns each buffer once.
    void ReturnBuffer(CSurfaceBuffer* buffer);
    int32_t GetFreeCount();
    int32_t GetBufferCount();
    // free >= max(1, trunc(all * threshold)).
    bool HasEnoughFreeBuffers();
    double GetThreshold() const { return m_dThreshold; }
    // A producer that must fill the pool first sets 0 for that time.
    void SetThreshold(double threshold) { m_dThreshold = threshold; }
    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }
    CDisplayDevice* GetDisplayDevice();
    // Empties every buffer and drops the collections and the display; the
    // pool then gives and takes nothing.
    void Shutdown();

private:
    void ReleaseAll();

    CRtePtr<CDisplayDevice> m_pDisplayDevice;
    CRef<CReferencedCollection<CSurfaceBuffer>> m_pAllBuffers;
    CRef<CReferencedCollection<CSurfaceBuffer>> m_pFreeBuffers;
    double m_dThreshold = 0.75;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    std::recursive_mutex m_lock;
};

// One pooled surface. It holds its pool and the pool holds it, a cycle that
// only the pool's Shutdown breaks.
class CSurfaceBuffer : public CReferencedObject
{
public:
    // Holds both when both are given; otherwise stays empty.
    CSurfaceBuffer(CSurfaceBufferManager* manager, std::shared_ptr<tessaly::display::Surface> surface);
    ~CSurfaceBuffer() override;

    std::shared_ptr<tessaly::display::Surface> GetSurface() const;
    // Width and height stay what they were.
    void SetSurface(std::shared_ptr<tessaly::display::Surface> surface);
    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }
    // The display whose pool made the buffer; null once the pool let it go.
    CDisplayDevice* GetDisplayDevice() const;
    // The whole source stretched onto the whole buffer; the result is not
    // looked at.
    void BltFrom(tessaly::display::Surface* source);
    // Back to the pool it came from; nothing after the pool shut down.
    void ReturnToPool();
    // Lets go of the pool and the surface.
    void Clear();

private:
    mutable std::mutex m_lock;
    CRef<CSurfaceBufferManager> m_pManager;
    std::shared_ptr<tessaly::display::Surface> m_pSurface;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
};
