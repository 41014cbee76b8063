// Display surfaces: pixel memory with a size, pitch and pixel format, locked
// for direct access and filled by blits (copy, stretch, colour fill, source
// colour key, mirroring, clipping by a clipper's rectangles), with palettes
// for 8-bit surfaces and a video-memory budget that surfaces draw on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/display/display_result.h"
#include "platform/display/pixel_format.h"

namespace tessaly::display
{

struct Rect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect&) const = default;
};

// The overlap of two rectangles; empty (all zero) when they do not overlap.
Rect Intersect(const Rect& a, const Rect& b);
bool Contains(const Rect& outer, const Rect& inner);

// Memory that video surfaces are charged against, so that running out of it
// can be tested. Thread-safe.
class VideoMemory
{
public:
    explicit VideoMemory(uint64_t totalBytes) : m_total(totalBytes) {}
    // True when the bytes were free and are now taken.
    bool Reserve(uint64_t bytes);
    void Release(uint64_t bytes);
    uint64_t GetTotal() const { return m_total; }
    uint64_t GetFree() const;

private:
    mutable std::mutex m_lock;
    uint64_t m_total;
    uint64_t m_used = 0;
};

// 256 palette entries shared by the 8-bit surfaces it is set on.
class Palette
{
public:
    explicit Palette(const PaletteTable& entries = {}) : m_entries(entries) {}
    // kErrInvalidParams when the range leaves the 256 entries.
    HResult GetEntries(int start, int count, PaletteEntry* out) const;
    HResult SetEntries(int start, int count, const PaletteEntry* entries);
    const PaletteTable& Table() const { return m_entries; }

private:
    PaletteTable m_entries;
};

// A list of rectangles that blits onto a surface are clipped to.
class Clipper
{
public:
    // An empty list clips everything away.
    void SetClipList(std::vector<Rect> rects)
    {
        m_rects = std::move(rects);
        m_bHasList = true;
    }
    // kErrNoClipList before a list was set.
    HResult GetClipList(std::vector<Rect>& out) const;
    bool HasClipList() const { return m_bHasList; }

private:
    std::vector<Rect> m_rects;
    bool m_bHasList = false;
};

enum class MemoryKind : uint8_t
{
    Default, // video memory while it lasts, else system memory
    System,
    Video,
};

struct SurfaceDesc
{
    int32_t width = 0;
    int32_t height = 0;
    PixelFormat format = PixelFormat::Xrgb8888;
    MemoryKind memory = MemoryKind::Default;
};

// A source colour key: source pixels from low to high (inclusive) are not copied.
struct ColorKey
{
    uint32_t low = 0;
    uint32_t high = 0;
};

enum BltFlags : uint32_t
{
    kBltWait = 0x1,           // wait for a pending flip instead of failing with kErrWasStillDrawing
    kBltColorFill = 0x2,      // fill with BltFx::fillColor (a pixel value); no source
    kBltKeySrc = 0x4,         // the source surface's colour key
    kBltKeySrcOverride = 0x8, // BltFx::srcKey
    kBltMirrorLeftRight = 0x10,
    kBltMirrorUpDown = 0x20,
};

enum BltFastFlags : uint32_t
{
    kBltFastWait = 0x1,
    kBltFastSrcColorKey = 0x2,
};

enum LockFlags : uint32_t
{
    kLockWait = 0x1,
    kLockReadOnly = 0x2,
    kLockWriteOnly = 0x4,
};

enum StatusFlags : uint32_t
{
    kStatusCanBlt = 0x1,
    kStatusIsBltDone = 0x2,
    kStatusCanFlip = 0x4,
    kStatusIsFlipDone = 0x8,
};

struct BltFx
{
    uint32_t fillColor = 0;
    ColorKey srcKey;
};

struct LockedRect
{
    uint8_t* bits = nullptr;
    int32_t pitch = 0;
};

class Surface;

// What a surface belongs to when it is part of a flip chain: a pending flip
// makes the back buffer unavailable until the flip has been shown.
class SurfaceOwner
{
public:
    virtual ~SurfaceOwner() = default;
    // kOk when the surface may be written now; with wait, first waits for a
    // pending flip; kErrWasStillDrawing without wait while one is pending.
    virtual HResult SettleFor(const Surface& surface, bool wait) = 0;
    // kOk when no flip is pending, else kErrWasStillDrawing.
    virtual HResult GetFlipStatus() = 0;
};

class Surface
{
public:
    // A surface of the described size and format, or the failure:
    // kErrInvalidParams for a size of 0, above 16384, odd for YV12 or YUY2
    // widths; kErrOutOfVideoMemory when video memory was asked for and the
    // budget has no room; kErrOutOfMemory when system memory cannot be had.
    static HResult Create(const SurfaceDesc& desc, std::shared_ptr<VideoMemory> budget,
                          std::shared_ptr<Surface>& out);
    // The same, with the pixels in storage (a buffer an earlier surface gave
    // back) when it holds enough: memory already in use, which no first
    // touch has to fault in. The storage is taken either way. Unless
    // cleared is false the pixels start at 0; a caller that fills every
    // pixel before anything reads them passes false, so that the storage's
    // old bytes are left for it to overwrite instead of cleared first.
    static HResult Create(const SurfaceDesc& desc, std::shared_ptr<VideoMemory> budget,
                          std::shared_ptr<Surface>& out, std::vector<uint8_t>&& storage, bool cleared = true);
    // The pixel storage of a surface that nothing else holds, for a later
    // Create; empty when it is shared or locked. The caller's hold goes
    // either way.
    static std::vector<uint8_t> TakeStorage(std::shared_ptr<Surface>&& surface);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetPitch() const { return m_pitch; }
    PixelFormat GetFormat() const { return m_format; }
    // Where the surface lives after Create's choice (never Default).
    MemoryKind GetMemory() const { return m_memory; }
    Rect GetRect() const { return {0, 0, m_width, m_height}; }
    size_t GetByteSize() const { return m_bits.size(); }

    // Locks the rectangle (the whole surface without one) for direct access.
    // kErrSurfaceBusy when already locked, kErrInvalidRect for a rectangle
    // outside the surface, kErrWasStillDrawing while a flip is pending. With
    // kLockWait a lock (or blit) of another thread is waited for, at most
    // kHoldWaitLimit; a lock of the calling thread is busy at once.
    HResult Lock(const Rect* rect, uint32_t lockFlags, LockedRect& out);
    // kErrNotLocked when not locked.
    HResult Unlock();
    bool IsLocked() const;
    // How long a waiting lock or blit waits for another thread's hold.
    static constexpr std::chrono::milliseconds kHoldWaitLimit{2000};
    // Threads now waiting for this surface's hold to end; for tests.
    int GetWaitingCount() const;

    // Copies (and stretches) the source rectangle onto the destination
    // rectangle, whole surfaces where a rectangle is null. Both rectangles must
    // lie inside their surfaces (kErrInvalidRect), except that with a clipper
    // attached the destination may leave this surface and is clipped to the
    // clipper's list and the surface. Formats must match, or the source is
    // YV12/YUY2 and this surface 32-bit (converted). kErrSurfaceBusy when
    // either surface is locked by the calling thread, or by another thread
    // without kBltWait (with it, as Lock with kLockWait). Both surfaces are
    // held for the copy, so another thread's lock waits for it in turn.
    HResult Blt(const Rect* dstRect, Surface* src, const Rect* srcRect, uint32_t flags,
                const BltFx* fx = nullptr);
    // An unstretched copy to (x, y) that never clips: kErrBltFastCantClip
    // with a clipper attached, kErrInvalidRect when the copy leaves either surface.
    HResult BltFast(int32_t x, int32_t y, Surface* src, const Rect* srcRect, uint32_t flags);

    // Status of the last blit (kStatusCanBlt, kStatusIsBltDone) or flip
    // (kStatusCanFlip, kStatusIsFlipDone): kOk or kErrWasStillDrawing.
    // Flip status on a surface of no flip chain: kErrNotFlippable.
    HResult GetBltStatus(uint32_t flags);
    HResult GetFlipStatus(uint32_t flags);

    // kErrNoColorKey when none is set.
    HResult GetColorKey(ColorKey& out) const;
    void SetColorKey(std::optional<ColorKey> key) { m_colorKey = key; }

    // kErrNoPaletteAttached when none is set.
    HResult GetPalette(std::shared_ptr<Palette>& out) const;
    // kErrInvalidPixelFormat for a surface that is not 8-bit.
    HResult SetPalette(std::shared_ptr<Palette> palette);
    void SetClipper(std::shared_ptr<Clipper> clipper) { m_clipper = std::move(clipper); }
    std::shared_ptr<Clipper> GetClipper() const { return m_clipper; }

    // One pixel as a value of the surface's format (YUV: Y, U, V packed);
    // 0 outside the surface. For tests, dumps and colour conversion.
    uint32_t GetPixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, uint32_t value);
    // The colour at (x, y) through the format and palette.
    uint32_t GetPixelColor(int32_t x, int32_t y) const;
    // The colour's pixel value on this surface (nearest palette entry for 8-bit).
    uint32_t ColorToSurfacePixel(uint32_t colorRef) const;

    // Raw memory, for back-ends and converters that own the surface's use.
    uint8_t* Bits() { return m_bits.data(); }
    const uint8_t* Bits() const { return m_bits.data(); }

    // Fault injection for tests: the next count blits (Blt and BltFast) fail
    // with the code; the next count status queries answer kErrWasStillDrawing.
    void FailNextBlits(int count, HResult code);
    void BusyNextStatusQueries(int count) { m_busyQueries = count; }

    // Flip chains only.
    void SetOwner(SurfaceOwner* owner) { m_owner = owner; }
    void SwapBitsWith(Surface& other) { m_bits.swap(other.m_bits); }

private:
    Surface() = default;
    HResult CheckBlitFault();
    HResult DoBlt(const Rect* dstRect, Surface* src, const Rect* srcRect, uint32_t flags, const BltFx* fx,
                  bool waitForHold);
    HResult CopyHeld(const Rect* dstRect, Surface* src, const Rect* srcRect, uint32_t flags, const BltFx* fx);
    // Takes the surface's hold (a lock, or a blit's use of it) for the
    // calling thread: at once when free; kErrSurfaceBusy when the calling
    // thread holds it or, without wait, another does; with wait, when
    // another thread still holds it at the deadline.
    HResult Acquire(bool wait, std::chrono::steady_clock::time_point deadline);
    void ReleaseHold();
    HResult Settle(uint32_t waitFlag, uint32_t flags);
    HResult FillRect(const Rect& dst, const std::vector<Rect>& clips, uint32_t pixel);
    void CopyScaled(const Rect& dst, const Surface& src, const Rect& srcRect, const Rect& clip,
                    uint32_t flags, const ColorKey* key);

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_pitch = 0;
    PixelFormat m_format = PixelFormat::Xrgb8888;
    MemoryKind m_memory = MemoryKind::System;
    std::vector<uint8_t> m_bits;
    std::shared_ptr<VideoMemory> m_budget;
    uint64_t m_charged = 0;
    // The hold: a lock of Lock, a drawing context or a blit in progress,
    // from any thread (a presentation thread reads the surface it shows
    // while the script thread composes the next frame into it).
    mutable std::mutex m_holdLock;
    std::condition_variable m_holdEnded;
    bool m_bLocked = false;
    std::thread::id m_holder;
    int m_waiting = 0;
    std::optional<ColorKey> m_colorKey;
    std::shared_ptr<Palette> m_palette;
    std::shared_ptr<Clipper> m_clipper;
    SurfaceOwner* m_owner = nullptr;
    int m_failBlits = 0;
    HResult m_failCode = kOk;
    int m_busyQueries = 0;
};

} // namespace tessaly::display
