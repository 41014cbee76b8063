/*
 * Surfaces own a pitched pixel buffer and do pixel access, locking and blits. Create checks the
 * size, works out the pitch and byte count, and may charge a VideoMemory budget that the
 * destructor pays back. Lock, Unlock and every blit take a per-thread hold through Acquire and
 * ReleaseHold, after Settle has let any owning chain catch up. A blit runs Blt or BltFast, then
 * DoBlt (settle and hold), then CopyHeld (check, clip, pick a key), then FillRect or CopyScaled.
 * FailNextBlits and m_busyQueries let tests force errors.
 */
#include "platform/display/surface.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tessaly::display
{

namespace
{

// Create refuses a width or height above this, which keeps w * BytesPerPixel and the pitch small
// inside int32_t for the 1, 2 and 4 byte pixels handled here.
constexpr int32_t kMaxDimension = 16384;

// Rounds up to a multiple of to (which must be positive): AlignUp(13, 4) = 16 / 4 * 4 = 16, and
// AlignUp(16, 4) = 19 / 4 * 4 = 16.
int32_t AlignUp(int32_t value, int32_t to)
{
    return (value + to - 1) / to * to;
}

// Where a destination coordinate takes its source coordinate from: the
// nearest source sample to the destination pixel's centre.
inline int32_t MapCoordinate(int32_t offset, int32_t dstSize, int32_t srcStart, int32_t srcSize)
{
    // Worked case with dstSize 4 and srcSize 2: offsets 0..3 give 2/8, 6/8, 10/8 and 14/8, so 0,
    // 0, 1, 1 past srcStart. The 64-bit product keeps large sizes from overflowing.
    return srcStart + static_cast<int32_t>((int64_t(2 * offset + 1) * srcSize) / (int64_t(2) * dstSize));
}

// Reads through memcpy, so any alignment works. A 4-byte pixel loses its top (unused) byte, so
// colour-key compares and conversions see only 24 bits.
inline uint32_t ReadPacked(const uint8_t* row, int32_t x, int bytes)
{
    switch (bytes)
    {
    case 4:
    {
        uint32_t v;
        std::memcpy(&v, row + size_t(x) * 4, 4);
        return v & 0x00FFFFFF;
    }
    case 2:
    {
        uint16_t v;
        std::memcpy(&v, row + size_t(x) * 2, 2);
        return v;
    }
    default:
        return row[x];
    }
}

// A 4-byte write stores all of v, top byte included; a 2-byte write keeps its low 16 bits.
inline void WritePacked(uint8_t* row, int32_t x, int bytes, uint32_t v)
{
    switch (bytes)
    {
    case 4:
        std::memcpy(row + size_t(x) * 4, &v, 4);
        break;
    case 2:
    {
        const uint16_t s = static_cast<uint16_t>(v);
        std::memcpy(row + size_t(x) * 2, &s, 2);
        break;
    }
    default:
        row[x] = static_cast<uint8_t>(v);
        break;
    }
}

} // namespace

// An empty overlap comes back as a default Rect, so callers need only IsEmpty.
Rect Intersect(const Rect& a, const Rect& b)
{
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.IsEmpty())
        return {};
    return r;
}

// An empty inner rectangle can pass, so callers check IsEmpty on their own.
bool Contains(const Rect& outer, const Rect& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool VideoMemory::Reserve(uint64_t bytes)
{
    std::lock_guard lock(m_lock);
    // Written as a subtraction so m_used + bytes cannot overflow; this relies on m_used never
    // passing m_total.
    if (bytes > m_total - m_used)
        return false;
    m_used += bytes;
    return true;
}

void VideoMemory::Release(uint64_t bytes)
{
    std::lock_guard lock(m_lock);
    // Clamped so that a release larger than what is reserved leaves zero rather than wrapping.
    m_used -= std::min(bytes, m_used);
}

uint64_t VideoMemory::GetFree() const
{
    std::lock_guard lock(m_lock);
    return m_total - m_used;
}

HResult Palette::GetEntries(int start, int count, PaletteEntry* out) const
{
    // The range must fit in the 256 entries. A zero count with a null pointer is accepted and
    // copies nothing.
    if (start < 0 || count < 0 || start + count > 256 || (count && !out))
        return kErrInvalidParams;
    std::copy_n(m_entries.begin() + start, count, out);
    return kOk;
}

HResult Palette::SetEntries(int start, int count, const PaletteEntry* entries)
{
    if (start < 0 || count < 0 || start + count > 256 || (count && !entries))
        return kErrInvalidParams;
    std::copy_n(entries, count, m_entries.begin() + start);
    return kOk;
}

HResult Clipper::GetClipList(std::vector<Rect>& out) const
{
    // With no list, CopyHeld passes this error on and the blit fails.
    if (!m_bHasList)
        return kErrNoClipList;
    out = m_rects;
    return kOk;
}

HResult Surface::Create(const SurfaceDesc& desc, std::shared_ptr<VideoMemory> budget,
                        std::shared_ptr<Surface>& out)
{
    // Empty storage has capacity 0, which never covers a positive byte count, so the buffer is
    // always newly zero-filled.
    return Create(desc, std::move(budget), out, {});
}

// Gives back the pixel buffer for a later Create to reuse. It is empty when other owners remain or
// the surface is locked. The caller's pointer is always emptied, and when held goes out of scope
// the destructor still returns any budget charge.
std::vector<uint8_t> Surface::TakeStorage(std::shared_ptr<Surface>&& surface)
{
    std::shared_ptr<Surface> held = std::move(surface);
    std::vector<uint8_t> storage;
    // The last hold: no other thread can reach the surface any more.
    if (held && held.use_count() == 1 && !held->IsLocked())
        storage.swap(held->m_bits);
    return storage;
}

HResult Surface::Create(const SurfaceDesc& desc, std::shared_ptr<VideoMemory> budget,
                        std::shared_ptr<Surface>& out, std::vector<uint8_t>&& storage, bool cleared)
{
    out.reset();
    const int32_t w = desc.width, h = desc.height;
    if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension)
        return kErrInvalidParams;
    // YV12 keeps one chroma sample per 2x2 block and YUY2 one per horizontal pair, so odd sizes
    // would split a block.
    if ((desc.format == PixelFormat::Yv12 && (w % 2 || h % 2)) || (desc.format == PixelFormat::Yuy2 && w % 2))
        return kErrInvalidParams;

    std::shared_ptr<Surface> s(new (std::nothrow) Surface);
    if (!s)
        return kErrOutOfMemory;
    s->m_width = w;
    s->m_height = h;
    s->m_format = desc.format;
    size_t bytes;
    if (desc.format == PixelFormat::Yv12)
    {
        // Chroma rows take half the pitch, still 4-byte aligned.
        s->m_pitch = AlignUp(w, 8);
        bytes = size_t(s->m_pitch) * size_t(h) * 3 / 2;
    }
    else
    {
        // Examples: a 3-pixel Xrgb8888 row needs 12 bytes, already aligned; a 5-pixel 1-byte row
        // pads to 8.
        s->m_pitch = AlignUp(w * BytesPerPixel(desc.format), 4);
        bytes = size_t(s->m_pitch) * size_t(h);
    }

    MemoryKind memory = desc.memory;
    // Any kind other than System becomes Video when there is no budget or the reservation
    // succeeds, and m_charged stays 0 without a budget. When the reservation fails, a Video
    // request fails and any other kind falls back to System memory.
    if (memory != MemoryKind::System)
    {
        if (!budget || budget->Reserve(bytes))
        {
            memory = MemoryKind::Video;
            s->m_budget = std::move(budget);
            s->m_charged = s->m_budget ? bytes : 0;
        }
        else if (memory == MemoryKind::Video)
            return kErrOutOfVideoMemory;
        else
            memory = MemoryKind::System;
    }
    s->m_memory = memory;
    // Reuse happens only when the capacity already covers the size, so the resize cannot
    // reallocate.
    const bool reused = storage.capacity() >= bytes;
    if (reused)
        s->m_bits = std::move(storage);
    try
    {
        // A reused buffer that is not cleared keeps its old pixels. Any other buffer is filled
        // with zeros.
        if (reused && !cleared)
            s->m_bits.resize(bytes);
        else
            s->m_bits.assign(bytes, 0);
    }
    catch (const std::bad_alloc&)
    {
        return kErrOutOfMemory; // the destructor gives the reservation back
    }
    out = std::move(s);
    return kOk;
}

Surface::~Surface()
{
    // Gives back only what Create charged.
    if (m_budget && m_charged)
        m_budget->Release(m_charged);
}

// The next count calls to Blt or BltFast return code before any other check. DoBlt is not counted,
// so BltFast uses up one fault, not two.
void Surface::FailNextBlits(int count, HResult code)
{
    m_failBlits = count;
    m_failCode = code;
}

HResult Surface::CheckBlitFault()
{
    if (m_failBlits > 0)
    {
        --m_failBlits;
        return m_failCode;
    }
    return kOk;
}

HResult Surface::Settle(uint32_t waitFlag, uint32_t flags)
{
    // A surface with no owner settles at once. Otherwise the owner decides, and it waits only when
    // the caller's flags hold waitFlag.
    if (!m_owner)
        return kOk;
    return m_owner->SettleFor(*this, (flags & waitFlag) != 0);
}

HResult Surface::Acquire(bool wait, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock guard(m_holdLock);
    const std::thread::id self = std::this_thread::get_id();
    // A thread that already holds the surface gets busy even when asked to wait, since it would
    // only sit until the deadline waiting on its own hold.
    if (m_bLocked && (!wait || m_holder == self))
        return kErrSurfaceBusy;
    if (m_bLocked)
    {
        ++m_waiting;
        // Returns at the deadline even if the surface is still held; m_waiting is what
        // GetWaitingCount reports.
        m_holdEnded.wait_until(guard, deadline, [this] { return !m_bLocked; });
        --m_waiting;
        if (m_bLocked)
            return kErrSurfaceBusy;
    }
    m_bLocked = true;
    m_holder = self;
    return kOk;
}

void Surface::ReleaseHold()
{
    {
        std::lock_guard guard(m_holdLock);
        m_bLocked = false;
        m_holder = {};
    }
    // Notified after the lock is dropped, so waiters wake without contending for it.
    m_holdEnded.notify_all();
}

bool Surface::IsLocked() const
{
    std::lock_guard guard(m_holdLock);
    return m_bLocked;
}

int Surface::GetWaitingCount() const
{
    std::lock_guard guard(m_holdLock);
    return m_waiting;
}

HResult Surface::Lock(const Rect* rect, uint32_t lockFlags, LockedRect& out)
{
    out = {};
    if (HResult r = Settle(kLockWait, lockFlags); Failed(r))
        return r;
    const Rect area = rect ? *rect : GetRect();
    if (HResult r = Acquire((lockFlags & kLockWait) != 0, std::chrono::steady_clock::now() + kHoldWaitLimit);
        Failed(r))
        return r;
    // The rectangle is checked only once the hold is taken, and a bad one drops the hold again, so
    // a failed Lock never leaves the surface locked.
    if (area.IsEmpty() || !Contains(GetRect(), area))
    {
        ReleaseHold();
        return kErrInvalidRect;
    }
    out.pitch = m_pitch;
    out.bits = m_bits.data() + size_t(area.top) * m_pitch + size_t(area.left) * BytesPerPixel(m_format);
    return kOk;
}

HResult Surface::Unlock()
{
    if (!IsLocked())
        return kErrNotLocked;
    ReleaseHold();
    return kOk;
}

HResult Surface::GetBltStatus(uint32_t flags)
{
    // m_busyQueries counts down: each query made while it is positive uses one and reports still
    // drawing.
    if (!(flags & (kStatusCanBlt | kStatusIsBltDone)))
        return kErrInvalidParams;
    if (m_busyQueries > 0)
    {
        --m_busyQueries;
        return kErrWasStillDrawing;
    }
    return kOk;
}

HResult Surface::GetFlipStatus(uint32_t flags)
{
    if (!(flags & (kStatusCanFlip | kStatusIsFlipDone)))
        return kErrInvalidParams;
    if (!m_owner)
        return kErrNotFlippable;
    if (m_busyQueries > 0)
    {
        --m_busyQueries;
        return kErrWasStillDrawing;
    }
    return m_owner->GetFlipStatus();
}

HResult Surface::GetColorKey(ColorKey& out) const
{
    if (!m_colorKey)
        return kErrNoColorKey;
    out = *m_colorKey;
    return kOk;
}

HResult Surface::GetPalette(std::shared_ptr<Palette>& out) const
{
    // out is set even when no palette is attached, to null in that case.
    out = m_palette;
    return m_palette ? kOk : kErrNoPaletteAttached;
}

HResult Surface::SetPalette(std::shared_ptr<Palette> palette)
{
    // Only Pal8 surfaces take a palette; for any other format the current one stays.
    if (m_format != PixelFormat::Pal8)
        return kErrInvalidPixelFormat;
    m_palette = std::move(palette);
    return kOk;
}

uint32_t Surface::GetPixel(int32_t x, int32_t y) const
{
    // Reading outside the surface returns 0 rather than failing.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    const uint8_t* row = m_bits.data() + size_t(y) * m_pitch;
    switch (m_format)
    {
    // Luma plane first, then the V plane, then the U plane, each chroma row cp bytes. The result
    // packs Y in bits 0-7, U in 8-15 and V in 16-23. Example with w 4 and h 2: pitch 8, ySize 16,
    // cp 4; pixel (3, 1) has c = 1, so V sits at 17 and U at 16 + 4 + 1 = 21.
    case PixelFormat::Yv12:
    {
        const size_t ySize = size_t(m_pitch) * m_height;
        const int32_t cp = m_pitch / 2;
        const size_t c = size_t(y / 2) * cp + x / 2;
        const uint8_t v = m_bits[ySize + c];
        const uint8_t u = m_bits[ySize + size_t(cp) * (m_height / 2) + c];
        return row[x] | (uint32_t(u) << 8) | (uint32_t(v) << 16);
    }
    case PixelFormat::Yuy2:
    {
        // Each pair is Y0 U Y1 V; an odd x takes byte 2. Example: x = 5 reads the pair at byte 8
        // and takes its Y from pair[2].
        const uint8_t* pair = row + size_t(x / 2) * 4;
        return pair[(x % 2) * 2] | (uint32_t(pair[1]) << 8) | (uint32_t(pair[3]) << 16);
    }
    default:
        return ReadPacked(row, x, BytesPerPixel(m_format));
    }
}

void Surface::SetPixel(int32_t x, int32_t y, uint32_t value)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    uint8_t* row = m_bits.data() + size_t(y) * m_pitch;
    switch (m_format)
    {
    // Setting one pixel rewrites the chroma it shares with the rest of its 2x2 block.
    case PixelFormat::Yv12:
    {
        const size_t ySize = size_t(m_pitch) * m_height;
        const int32_t cp = m_pitch / 2;
        const size_t c = size_t(y / 2) * cp + x / 2;
        row[x] = value & 0xFF;
        m_bits[ySize + c] = (value >> 16) & 0xFF;
        m_bits[ySize + size_t(cp) * (m_height / 2) + c] = (value >> 8) & 0xFF;
        break;
    }
    case PixelFormat::Yuy2:
    {
        // Likewise, the U and V written here apply to both pixels of the pair.
        uint8_t* pair = row + size_t(x / 2) * 4;
        pair[(x % 2) * 2] = value & 0xFF;
        pair[1] = (value >> 8) & 0xFF;
        pair[3] = (value >> 16) & 0xFF;
        break;
    }
    default:
        WritePacked(row, x, BytesPerPixel(m_format), value);
        break;
    }
}

uint32_t Surface::GetPixelColor(int32_t x, int32_t y) const
{
    // The palette table is passed only when one is attached.
    return PixelToColor(m_format, GetPixel(x, y), m_palette ? &m_palette->Table() : nullptr);
}

uint32_t Surface::ColorToSurfacePixel(uint32_t colorRef) const
{
    return ColorToPixel(m_format, colorRef, m_palette ? &m_palette->Table() : nullptr);
}

HResult Surface::FillRect(const Rect& dst, const std::vector<Rect>& clips, uint32_t pixel)
{
    // The pixel is already in the surface's format. CopyHeld sends no YUV surface here, so the
    // byte width alone picks the store. Clips that overlap fill their shared part more than once
    // with the same value.
    const int bytes = BytesPerPixel(m_format);
    for (const Rect& clip : clips)
    {
        const Rect area = Intersect(dst, clip);
        for (int32_t y = area.top; y < area.bottom; ++y)
        {
            uint8_t* row = m_bits.data() + size_t(y) * m_pitch;
            if (bytes == 1)
                std::memset(row + area.left, int(pixel & 0xFF), size_t(area.Width()));
            else if (bytes == 4)
                std::fill_n(reinterpret_cast<uint32_t*>(row) + area.left, size_t(area.Width()), pixel);
            else
                for (int32_t x = area.left; x < area.right; ++x)
                    WritePacked(row, x, bytes, pixel);
        }
    }
    return kOk;
}

void Surface::CopyScaled(const Rect& dst, const Surface& src, const Rect& srcRect, const Rect& clip,
                         uint32_t flags, const ColorKey* key)
{
    // clip is already inside both dst and the surface. dst and srcRect may differ in size, in
    // which case the copy scales to the nearest sample.
    const bool mirrorX = flags & kBltMirrorLeftRight, mirrorY = flags & kBltMirrorUpDown;
    const int32_t dw = dst.Width(), dh = dst.Height(), sw = srcRect.Width(), sh = srcRect.Height();
    const bool straight = !mirrorX && !mirrorY && dw == sw && dh == sh && !key;
    const int bytes = BytesPerPixel(m_format);

    // An unscaled, unkeyed, same-format copy is one memcpy per row, with the source shifted by
    // where clip sits within dst.
    if (straight && src.m_format == m_format && !IsYuv(m_format))
    {
        const size_t rowBytes = size_t(clip.Width()) * bytes;
        for (int32_t y = clip.top; y < clip.bottom; ++y)
        {
            const int32_t sy = srcRect.top + (y - dst.top);
            const int32_t sx = srcRect.left + (clip.left - dst.left);
            std::memcpy(m_bits.data() + size_t(y) * m_pitch + size_t(clip.left) * bytes,
                        src.m_bits.data() + size_t(sy) * src.m_pitch + size_t(sx) * bytes, rowBytes);
        }
        return;
    }

    // Where each destination column takes its source column from, once per blit.
    std::vector<int32_t> columns(size_t(clip.Width()));
    for (int32_t x = clip.left; x < clip.right; ++x)
    {
        // With mirroring the offset is reversed: with dw 4, the first destination column reads as
        // offset 3.
        const int32_t rx = mirrorX ? dw - 1 - (x - dst.left) : x - dst.left;
        columns[size_t(x - clip.left)] = MapCoordinate(rx, dw, srcRect.left, sw);
    }
    // CopyHeld lets a YUV source reach an RGB destination only as Xrgb8888, and the pixel is
    // written as 0x00RRGGBB.
    const bool convert = IsYuv(src.m_format) && !IsYuv(m_format);
    const int srcBytes = BytesPerPixel(src.m_format);
    const bool packed32 = !convert && !IsYuv(m_format) && bytes == 4;
    for (int32_t y = clip.top; y < clip.bottom; ++y)
    {
        int32_t ry = y - dst.top;
        if (mirrorY)
            ry = dh - 1 - ry;
        const int32_t sy = MapCoordinate(ry, dh, srcRect.top, sh);
        uint8_t* row = m_bits.data() + size_t(y) * m_pitch;
        const uint8_t* srcRow = src.m_bits.data() + size_t(sy) * src.m_pitch;
        if (packed32)
        {
            // The common case of 32-bit surfaces without per-pixel dispatch.
            auto* out = reinterpret_cast<uint32_t*>(row) + clip.left;
            const auto* in = reinterpret_cast<const uint32_t*>(srcRow);
            const int32_t n = clip.Width();
            if (key && key->high < key->low)
            {
                // An empty key range keys nothing out.
                for (int32_t i = 0; i < n; ++i)
                    out[i] = in[columns[size_t(i)]];
            }
            else if (key)
            {
                // One unsigned compare tests the range; the select keeps
                // the loop free of branches.
                const uint32_t low = key->low, span = key->high - key->low;
                for (int32_t i = 0; i < n; ++i)
                {
                    const uint32_t v = in[columns[size_t(i)]];
                    const bool keyed = ((v & 0x00FFFFFF) - low) <= span;
                    // A keyed-out pixel leaves the destination as it was. Example with low 0x10
                    // and high 0x20: v 0x08 wraps far past span and is copied, while v 0x15 gives
                    // 5 and is kept out.
                    out[i] = keyed ? out[i] : v;
                }
            }
            else
                for (int32_t i = 0; i < n; ++i)
                    out[i] = in[columns[size_t(i)]];
            continue;
        }
        for (int32_t x = clip.left; x < clip.right; ++x)
        {
            const int32_t sx = columns[size_t(x - clip.left)];
            if (convert)
            {
                const uint32_t yuv = src.GetPixel(sx, sy);
                uint8_t r, g, b;
                YuvToRgb(yuv & 0xFF, (yuv >> 8) & 0xFF, (yuv >> 16) & 0xFF, r, g, b);
                WritePacked(row, x, bytes, (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
                continue;
            }
            // A YUV destination is reached only from the same format, and it copies pixel by pixel
            // so chroma lands in its own planes.
            if (IsYuv(m_format))
            {
                SetPixel(x, y, src.GetPixel(sx, sy));
                continue;
            }
            const uint32_t v = ReadPacked(srcRow, sx, srcBytes);
            if (key && v >= key->low && v <= key->high)
                continue;
            WritePacked(row, x, bytes, v);
        }
    }
}

HResult Surface::Blt(const Rect* dstRect, Surface* src, const Rect* srcRect, uint32_t flags, const BltFx* fx)
{
    if (HResult r = CheckBlitFault(); Failed(r))
        return r;
    // A pending fault wins over every other check. The hold is waited for only when kBltWait is
    // set.
    return DoBlt(dstRect, src, srcRect, flags, fx, (flags & kBltWait) != 0);
}

HResult Surface::DoBlt(const Rect* dstRect, Surface* src, const Rect* srcRect, uint32_t flags,
                       const BltFx* fx, bool waitForHold)
{
    if (HResult r = Settle(kBltWait, flags); Failed(r))
        return r;
    // Both surfaces are held in one order (by address), so two threads
    // blitting between the same two surfaces never wait for each other.
    Surface* other = src && src != this ? src : nullptr;
    Surface* first = other && other < this ? other : this;
    Surface* second = other ? (first == this ? other : this) : nullptr;
    const auto deadline = std::chrono::steady_clock::now() + kHoldWaitLimit;
    if (HResult r = first->Acquire(waitForHold, deadline); Failed(r))
        return r;
    // If the second hold fails, the first is given back so neither surface stays locked.
    if (second)
        if (HResult r = second->Acquire(waitForHold, deadline); Failed(r))
        {
            first->ReleaseHold();
            return r;
        }
    const HResult result = CopyHeld(dstRect, src, srcRect, flags, fx);
    if (second)
        second->ReleaseHold();
    first->ReleaseHold();
    return result;
}

HResult Surface::CopyHeld(const Rect* dstRect, Surface* src, const Rect* srcRect, uint32_t flags,
                          const BltFx* fx)
{

    // With a clipper, dst may reach past the surface and is cut down to the clip list; without one
    // it must lie inside. A clip list that misses the surface draws nothing and still returns kOk.
    const Rect dst = dstRect ? *dstRect : GetRect();
    if (dst.IsEmpty())
        return kErrInvalidRect;
    std::vector<Rect> clips;
    if (m_clipper)
    {
        std::vector<Rect> list;
        if (HResult r = m_clipper->GetClipList(list); Failed(r))
            return r;
        for (const Rect& c : list)
        {
            const Rect in = Intersect(c, GetRect());
            if (!in.IsEmpty())
                clips.push_back(in);
        }
    }
    else
    {
        if (!Contains(GetRect(), dst))
            return kErrInvalidRect;
        clips.push_back(GetRect());
    }

    if (flags & kBltColorFill)
    {
        // A colour fill needs fx and ignores src.
        if (!fx)
            return kErrInvalidParams;
        if (IsYuv(m_format))
            return kErrUnsupported;
        return FillRect(dst, clips, fx->fillColor);
    }

    if (!src)
        return kErrInvalidParams;
    const Rect from = srcRect ? *srcRect : src->GetRect();
    if (from.IsEmpty() || !Contains(src->GetRect(), from))
        return kErrInvalidRect;
    const bool sameFormat = src->m_format == m_format;
    const bool yuvToRgb = IsYuv(src->m_format) && m_format == PixelFormat::Xrgb8888;
    if (!sameFormat && !yuvToRgb)
        return kErrInvalidPixelFormat;

    ColorKey key;
    const ColorKey* useKey = nullptr;
    // An override key from fx wins over the source's own key. kBltKeySrc with no key set on src
    // fails with GetColorKey's error.
    if (flags & kBltKeySrcOverride)
    {
        if (!fx)
            return kErrInvalidParams;
        key = fx->srcKey;
        useKey = &key;
    }
    else if (flags & kBltKeySrc)
    {
        if (HResult r = src->GetColorKey(key); Failed(r))
            return r;
        useKey = &key;
    }
    if (useKey && IsYuv(src->m_format))
        return kErrUnsupported;

    // A copy within one surface reads from a snapshot, so overlapping
    // rectangles copy as if through a separate buffer.
    std::shared_ptr<Surface> snapshot;
    const Surface* source = src;
    if (src == this)
    {
        // The snapshot uses system memory with no budget, so a self-copy never draws on the video
        // budget; its zeroed buffer is replaced by a full copy of the pixels.
        SurfaceDesc d{m_width, m_height, m_format, MemoryKind::System};
        if (HResult r = Create(d, nullptr, snapshot); Failed(r))
            return r;
        snapshot->m_bits = m_bits;
        source = snapshot.get();
    }
    for (const Rect& clip : clips)
    {
        const Rect area = Intersect(dst, clip);
        if (!area.IsEmpty())
            CopyScaled(dst, *source, from, area, flags, useKey);
    }
    return kOk;
}

HResult Surface::BltFast(int32_t x, int32_t y, Surface* src, const Rect* srcRect, uint32_t flags)
{
    if (HResult r = CheckBlitFault(); Failed(r))
        return r;
    if (!src)
        return kErrInvalidParams;
    // BltFast cannot clip, so any clipper refuses it. The destination is the source size placed at
    // (x, y) and must fit, so the copy never scales.
    if (m_clipper)
        return kErrBltFastCantClip;
    if (HResult r = Settle(kBltFastWait, flags); Failed(r))
        return r;
    const Rect from = srcRect ? *srcRect : src->GetRect();
    if (from.IsEmpty() || !Contains(src->GetRect(), from))
        return kErrInvalidRect;
    const Rect dst{x, y, x + from.Width(), y + from.Height()};
    if (!Contains(GetRect(), dst))
        return kErrInvalidRect;
    uint32_t bltFlags = 0;
    if (flags & kBltFastSrcColorKey)
        bltFlags |= kBltKeySrc;
    // The checks above are BltFast's own; the copy is the plain blit's.
    return DoBlt(&dst, src, &from, bltFlags | kBltWait, nullptr, (flags & kBltFastWait) != 0);
}

} // namespace tessaly::display
