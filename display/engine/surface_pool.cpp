// The surface pool and its buffers.
#include "display/engine/surface_pool.h"

#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"

using namespace tessaly::display;

// A null manager or surface leaves an empty buffer with a size of 0.
CSurfaceBuffer::CSurfaceBuffer(CSurfaceBufferManager* manager, std::shared_ptr<Surface> surface)
{
    if (!manager || !surface)
        return;
    m_pManager = manager;
    m_pSurface = std::move(surface);
    m_nWidth = m_pSurface->GetWidth();
    m_nHeight = m_pSurface->GetHeight();
}

CSurfaceBuffer::~CSurfaceBuffer()
{
    m_pSurface.reset();
    m_pManager = nullptr;
}

std::shared_ptr<Surface> CSurfaceBuffer::GetSurface() const
{
    std::lock_guard lock(m_lock);
    return m_pSurface;
}

void CSurfaceBuffer::SetSurface(std::shared_ptr<Surface> surface)
{
    std::lock_guard lock(m_lock);
    m_pSurface = std::move(surface);
}

CDisplayDevice* CSurfaceBuffer::GetDisplayDevice() const
{
    // The pool's lock is never taken under the buffer's: its Shutdown takes
    // them the other way round.
    CRef<CSurfaceBufferManager> manager;
    {
        std::lock_guard lock(m_lock);
        // The pool reference is copied under the buffer's lock and then used outside it. A
        // concurrent Clear cannot free the pool during the call.
        manager = m_pManager.Get();
    }
    return manager ? manager->GetDisplayDevice() : nullptr;
}

void CSurfaceBuffer::BltFrom(Surface* source)
{
    // Holding a copy keeps the surface alive through the blit, even if SetSurface or Clear
    // replaces it meanwhile.
    const std::shared_ptr<Surface> surface = GetSurface();
    if (source && surface)
        surface->Blt(nullptr, source, nullptr, kBltWait);
}

void CSurfaceBuffer::ReturnToPool()
{
    CRef<CSurfaceBufferManager> manager;
    {
        std::lock_guard lock(m_lock);
        manager = m_pManager.Get();
    }
    // After Clear, the buffer has no pool, so returning it does nothing.
    if (manager)
        manager->ReturnBuffer(this);
}

void CSurfaceBuffer::Clear()
{
    CRef<CSurfaceBufferManager> manager;
    std::shared_ptr<Surface> surface;
    {
        std::lock_guard lock(m_lock);
        // Zeroing the size and moving both references out breaks the buffer-to-pool link, which
        // ends the cycle ReleaseAll needs to break.
        m_nWidth = 0;
        m_nHeight = 0;
        manager = std::move(m_pManager);
        surface = std::move(m_pSurface);
    }
    // The pool reference may be the last one: it goes after the buffer's lock is left.
}

CSurfaceBufferManager::CSurfaceBufferManager(CRteObject* object, int32_t width, int32_t height,
                                             SurfaceFactory factory)
    : m_nWidth(width), m_nHeight(height)
{
    // Both collections exist before the try block, so ReleaseAll can always walk them when a later
    // step throws.
    m_pAllBuffers.Attach(new CReferencedCollection<CSurfaceBuffer>());
    m_pFreeBuffers.Attach(new CReferencedCollection<CSurfaceBuffer>());
    try
    {
        m_pDisplayDevice = object;
        if (!m_pDisplayDevice)
            ThrowDisplayError(11103);
        m_dThreshold = m_pDisplayDevice->GetRenderingBufferThreshold();
        const int32_t count = m_pDisplayDevice->GetRenderingBufferCount();
        DisplayBackend* directDraw = m_pDisplayDevice->GetDirectDraw();
        if (!directDraw)
            ThrowDisplayError(11103);
        // The size is checked only after the device and back-end checks, so a missing device
        // reports 11103 before a zero size reports 11104.
        if (width == 0 || height == 0)
            ThrowDisplayError(11104);

        SurfaceDesc desc;
        desc.width = width;
        desc.height = height;
        const auto working = m_pDisplayDevice->GetWorkingSurface();
        // Buffers take the working surface's pixel format when there is one, so they can be
        // blitted to it.
        desc.format = working ? working->GetFormat() : PixelFormat::Xrgb8888;
        // On the presentation-target path every off-screen surface lives in
        // system memory; otherwise the back-end chooses.
        desc.memory = m_pDisplayDevice->GetTarget() ? MemoryKind::System : MemoryKind::Default;
        if (!factory)
        {
            // The default factory draws its surfaces from the back-end's video memory budget.
            std::shared_ptr<VideoMemory> budget = directDraw->GetVideoMemory();
            factory = [budget](const SurfaceDesc& d, std::shared_ptr<Surface>& out)
            { return Surface::Create(d, budget, out); };
        }
        for (int32_t i = 0; i < count; ++i)
        {
            std::shared_ptr<Surface> surface;
            // Only the resulting surface is checked, not the factory's return code.
            factory(desc, surface);
            if (!surface)
                ThrowDisplayError(11105);
            CSurfaceBuffer* buffer = new (std::nothrow) CSurfaceBuffer(this, std::move(surface));
            if (!buffer)
                ThrowDisplayError(11103);
            m_pAllBuffers->Add(buffer);
            m_pFreeBuffers->Add(buffer);
            // This drops the reference taken at creation, leaving the two collections as the
            // buffer's holders.
            CReferencedObject::DropReference(buffer);
        }
    }
    catch (...)
    {
        // The buffers made so far hold this pool: break the cycle so that
        // they and their surfaces go now.
        ReleaseAll();
        throw;
    }
}

CSurfaceBufferManager::~CSurfaceBufferManager() = default;

void CSurfaceBufferManager::ReleaseAll()
{
    // Each collection is moved out of its member before it is walked. Afterwards every query sees
    // null and reports nothing free, and returned buffers are not taken back.
    for (CRef<CReferencedCollection<CSurfaceBuffer>>* list : {&m_pAllBuffers, &m_pFreeBuffers})
    {
        CRef<CReferencedCollection<CSurfaceBuffer>> collection = std::move(*list);
        if (!collection)
            continue;
        const uint32_t count = collection->GetCount();
        // The collections are 1-based.
        for (uint32_t i = 1; i <= count; ++i)
        {
            CRef<CSurfaceBuffer> buffer;
            buffer.Attach(collection->GetItem(i));
            if (buffer)
                buffer->Clear();
        }
        collection->RemoveAll();
    }
    m_pDisplayDevice = nullptr;
}

// The buffer stays in the all-buffers list while it is out, so that list keeps it alive.
CSurfaceBuffer* CSurfaceBufferManager::TakeFreeBuffer()
{
    std::lock_guard lock(m_lock);
    if (!m_pFreeBuffers || m_pFreeBuffers->GetCount() == 0)
        return nullptr;
    CSurfaceBuffer* buffer = m_pFreeBuffers->GetItem(1u);
    m_pFreeBuffers->Remove(1);
    return buffer;
}

void CSurfaceBufferManager::ReturnBuffer(CSurfaceBuffer* buffer)
{
    std::lock_guard lock(m_lock);
    if (buffer && m_pAllBuffers && m_pFreeBuffers)
        m_pFreeBuffers->Add(buffer);
}

int32_t CSurfaceBufferManager::GetFreeCount()
{
    std::lock_guard lock(m_lock);
    return m_pFreeBuffers ? static_cast<int32_t>(m_pFreeBuffers->GetCount()) : 0;
}

int32_t CSurfaceBufferManager::GetBufferCount()
{
    std::lock_guard lock(m_lock);
    return m_pAllBuffers ? static_cast<int32_t>(m_pAllBuffers->GetCount()) : 0;
}

bool CSurfaceBufferManager::HasEnoughFreeBuffers()
{
    std::lock_guard lock(m_lock);
    const int32_t all = m_pAllBuffers ? static_cast<int32_t>(m_pAllBuffers->GetCount()) : 0;
    const int32_t free = m_pFreeBuffers ? static_cast<int32_t>(m_pFreeBuffers->GetCount()) : 0;
    // The threshold is truncated, but at least one buffer must be free. With 8 buffers and 0.25, 2
    // must be free. With 2 buffers and 0.25, needed is 0, so 1 is required.
    const int32_t needed = static_cast<int32_t>(static_cast<double>(all) * m_dThreshold);
    return free >= std::max(1, needed);
}

CDisplayDevice* CSurfaceBufferManager::GetDisplayDevice()
{
    std::lock_guard lock(m_lock);
    return m_pDisplayDevice.Get();
}

void CSurfaceBufferManager::Shutdown()
{
    // The pool lock is held while ReleaseAll takes each buffer's lock in Clear. This is why
    // buffers never take the pool lock under their own.
    std::lock_guard lock(m_lock);
    ReleaseAll();
}
