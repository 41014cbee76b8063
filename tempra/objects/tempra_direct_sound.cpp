#include "tempra/objects/tempra_direct_sound.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "core/object/rte_object.h"
#include "media/soundpath/sample_ops.h"

using namespace dsound;

namespace
{

constexpr uint32_t kMixFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
constexpr uint32_t kSecondaryFlags =
    DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
constexpr int kStartWaitMs = 5000;
// The stream's first position: 0 means "none" in the buffers' history.
constexpr uint64_t kFirstPosition = 4;
// 192 bytes per millisecond of 48 kHz 16-bit stereo.
constexpr uint64_t kBytesPerMillisecond = 4 * 48000 / 1000;
constexpr double kBytesPerMicrosecond = kBytesPerMillisecond / 1000.0;

// The mixer's reads must keep off every byte the application holds, also
// where a held region wraps past the buffer's end or lies inside the read.
bool RangesOverlap(uint32_t a, uint32_t aLength, uint32_t b, uint32_t bLength, uint32_t size)
{
    auto parts = [size](uint32_t at, uint32_t length, uint64_t(&out)[2][2])
    {
        const uint64_t end = uint64_t(at) + length;
        out[0][0] = at;
        out[0][1] = std::min<uint64_t>(end, size);
        out[1][0] = 0;
        out[1][1] = end > size ? std::min<uint64_t>(end - size, size) : 0;
    };
    uint64_t x[2][2], y[2][2];
    parts(a, aLength, x);
    parts(b, bLength, y);
    for (auto& p : x)
        for (auto& q : y)
            if (p[0] < p[1] && q[0] < q[1] && p[0] < q[1] && q[0] < p[1])
                return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- the box's played position

void CTempraPlayedPosition::Reported(uint64_t position, bool dropped)
{
    const uint64_t now = m_clock();
    std::lock_guard lock(m_lock);
    m_nPosition = position;
    m_nTime = now;
    if (dropped || m_nEnd < position)
        m_nEnd = position;
}

void CTempraPlayedPosition::Sent(uint64_t end)
{
    const uint64_t now = m_clock();
    std::lock_guard lock(m_lock);
    if (PlayedAt(now) >= m_nEnd)
    {
        m_nPosition = m_nEnd;
        m_nTime = now;
    }
    m_nEnd = std::max(m_nEnd, end);
}

uint64_t CTempraPlayedPosition::Played()
{
    const uint64_t now = m_clock();
    std::lock_guard lock(m_lock);
    return PlayedAt(now);
}

uint64_t CTempraPlayedPosition::Heard()
{
    std::lock_guard lock(m_lock);
    return m_nPosition;
}

uint64_t CTempraPlayedPosition::PlayedAt(uint64_t now) const
{
    // Whole frames, as the box plays them.
    const uint64_t elapsed = now > m_nTime ? now - m_nTime : 0;
    const auto bytes = static_cast<uint64_t>(static_cast<double>(elapsed) * kBytesPerMicrosecond) / 4 * 4;
    return std::min(m_nPosition + bytes, std::max(m_nEnd, m_nPosition));
}

// ---------------------------------------------------------------- secondary buffer

CDirectSoundBuffer::CDirectSoundBuffer(std::shared_ptr<CTempraPlayedPosition> played)
    : m_pPlayed(std::move(played)), m_older(CDirectSoundTempra::kDefaultMixBytes),
      m_newer(CDirectSoundTempra::kDefaultMixBytes), m_work(CDirectSoundTempra::kDefaultMixBytes),
      m_nCapacity(CDirectSoundTempra::kDefaultMixBytes)
{
    m_tail.reserve(2 * CDirectSoundTempra::kDefaultMixBytes);
}

::HRESULT CDirectSoundBuffer::InternalQueryInterface(const GUID& iid, void** out)
{
    if (iid == IID_IDirectSoundBuffer)
        return ReturnInterface(static_cast<IDirectSoundBuffer*>(this), out);
    if (iid == IID_IDirectSoundBufferEnd)
        return ReturnInterface(static_cast<IDirectSoundBufferEnd*>(this), out);
    if (iid == IID_IDirectSoundBufferReadAheadLimit)
        return ReturnInterface(static_cast<IDirectSoundBufferReadAheadLimit*>(this), out);
    if (iid == IID_IUnknown)
        return ReturnInterface(static_cast<CComUnknown*>(this), out);
    if (out)
        *out = nullptr;
    return E_NOINTERFACE;
}

void CDirectSoundBuffer::Wake()
{
    if (m_pWake)
        m_pWake->Set();
}

HRESULT CDirectSoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write)
{
    std::lock_guard lock(m_lock);
    if (!play)
    {
        if (!write)
            return E_POINTER;
        *write = m_nWriteCursor;
        return S_OK;
    }
    EndIfPlayedOut();
    uint32_t p = m_nCursorBase;
    // While the buffer plays its cursor is where the box is in the stream;
    // one read once to its end stays there.
    if (m_nCursorStream != 0 && m_nStopPosition == 0 && m_pPlayed)
        p = OffsetAt(m_nEndStream != 0 ? std::min(CursorStream(), m_nEndStream) : CursorStream());
    *play = p;
    if (write)
        *write = m_nWriteCursor;
    return S_OK;
}

uint32_t CDirectSoundBuffer::OffsetAt(uint64_t position) const
{
    if (m_nSize == 0)
        return m_nCursorBase;
    // The buffer is read on without a break from where its play began:
    // an earlier position is that far back from the base, but never before
    // that start; past the buffer's end the box goes on from its beginning,
    // as the mixer reads every buffer cyclically.
    if (position >= m_nCursorStream)
        return static_cast<uint32_t>((uint64_t(m_nCursorBase) + (position - m_nCursorStream)) % m_nSize);
    const uint64_t back = (m_nCursorStream - std::max(position, m_nFirstStream)) % m_nSize;
    return static_cast<uint32_t>((uint64_t(m_nCursorBase) + m_nSize - back) % m_nSize);
}

uint64_t CDirectSoundBuffer::CursorStream()
{
    // The box's reports come after the clock, and a box that plays slower
    // than the clock is behind it: a report may put the box before where
    // the cursor already was. The cursor waits there for the box instead
    // of going back: an application that refills a ring behind the cursor
    // takes a cursor gone back over the ring's start for one a lap ahead,
    // and what it already refilled was read before the cursor passed it.
    m_nGivenStream = std::max(m_nGivenStream, m_pPlayed->Played());
    return m_nGivenStream;
}

HRESULT CDirectSoundBuffer::GetFrequency(uint32_t*)
{
    return E_NOTIMPL;
}

HRESULT CDirectSoundBuffer::GetStatus(uint32_t* status)
{
    std::lock_guard lock(m_lock);
    EndIfPlayedOut();
    return SoundPath::ReadValue(static_cast<int32_t>(m_nStatus), reinterpret_cast<int32_t*>(status));
}

HRESULT CDirectSoundBuffer::Initialize(IDirectSound* device, const DSBUFFERDESC* desc)
{
    if (!device || !desc)
        return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    m_data.clear();
    m_data.shrink_to_fit();
    if (desc->dwBufferBytes == 0)
        return E_FAIL;
    SetFormat(desc->lpwfxFormat);
    try
    {
        m_data.resize(desc->dwBufferBytes);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    m_nSize = desc->dwBufferBytes;
    m_nFlags = desc->dwFlags;
    return S_OK;
}

bool CDirectSoundBuffer::Conflicts(uint32_t offset, uint32_t bytes) const
{
    const uint64_t start = offset, end = uint64_t(offset) + bytes;
    for (const LOCK_RANGE_T& held : m_locks)
    {
        const uint64_t o = held.offset, e = uint64_t(held.offset) + held.length;
        if ((start >= o && start <= e) || (end >= o && end <= e))
            return true;
    }
    return false;
}

HRESULT CDirectSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1, void** part2,
                                 uint32_t* size2, uint32_t flags)
{
    std::lock_guard lock(m_lock);
    return LockHeld(offset, bytes, part1, size1, part2, size2, flags);
}

HRESULT CDirectSoundBuffer::LockHeld(uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1,
                                     void** part2, uint32_t* size2, uint32_t flags)
{
    if (flags & DSBLOCK_FROMWRITECURSOR)
        offset = m_nWriteCursor;
    if (flags & DSBLOCK_ENTIREBUFFER)
    {
        bytes = m_nSize;
        offset = 0;
    }
    if (!part1 || !size1 || !part2 || !size2)
        return E_POINTER;
    *part1 = *part2 = nullptr;
    *size1 = *size2 = 0;
    if (bytes > m_nSize || offset > m_nSize)
        return E_INVALIDARG;
    if (Conflicts(offset, bytes))
        return E_UNEXPECTED;
    try
    {
        m_locks.push_back({offset, bytes});
    }
    catch (const std::bad_alloc&)
    {
        return E_UNEXPECTED;
    }
    *part1 = m_data.data() + offset;
    *size1 = std::min(bytes, m_nSize - offset);
    if (bytes > *size1)
    {
        *part2 = m_data.data();
        *size2 = bytes - *size1;
    }
    return S_OK;
}

HRESULT CDirectSoundBuffer::Unlock(void* part1, uint32_t size1, void* part2, uint32_t size2)
{
    std::lock_guard lock(m_lock);
    return UnlockHeld(part1, size1, part2, size2);
}

HRESULT CDirectSoundBuffer::UnlockHeld(void* part1, uint32_t size1, void*, uint32_t size2)
{
    if (!part1)
        return E_POINTER;
    const auto at = reinterpret_cast<uintptr_t>(part1), base = reinterpret_cast<uintptr_t>(m_data.data());
    if (at < base || at - base > m_nSize)
        return E_INVALIDARG;
    const auto offset = static_cast<uint32_t>(at - base);
    const uint32_t length = size1 + size2;
    if (!Conflicts(offset, length))
        return E_INVALIDARG;
    auto it = std::find_if(m_locks.begin(), m_locks.end(),
                           [&](const LOCK_RANGE_T& r) { return r.offset == offset && r.length == length; });
    if (it != m_locks.end())
        m_locks.erase(it);
    return S_OK;
}

HRESULT CDirectSoundBuffer::Play(uint32_t, uint32_t, uint32_t flags)
{
    {
        std::lock_guard lock(m_lock);
        EndIfPlayedOut();
        // Played again, the buffer is heard from the box's position on:
        // the last sound's tail would sound under its start.
        DropTail();
        m_bLooping = (flags & DSBPLAY_LOOPING) != 0;
        // Looped, a buffer read to its end goes on from its start; else it
        // stays at its end until its position is set.
        if (m_bLooping)
        {
            m_bReadToEnd = false;
            m_nEndStream = 0;
        }
        m_nStatus = DSBSTATUS_PLAYING;
    }
    Wake();
    return S_OK;
}

HRESULT CDirectSoundBuffer::SetCurrentPosition(uint32_t position)
{
    std::lock_guard lock(m_lock);
    if (position <= m_nSize)
    {
        m_nReadOffset = m_nCursorBase = m_nWriteCursor = position;
        m_nCursorStream = m_nGivenStream = 0;
        m_nStopPosition = m_nOlderPosition = m_nNewerPosition = 0;
        m_bReadToEnd = false;
        m_nEndStream = 0;
    }
    return S_OK;
}

HRESULT CDirectSoundBuffer::SetFrequency(uint32_t)
{
    return E_NOTIMPL;
}

HRESULT CDirectSoundBuffer::Stop()
{
    {
        std::lock_guard lock(m_lock);
        EndIfPlayedOut();
        // A stop cuts what the box still holds; stopping a buffer that
        // already ended by itself leaves its tail to play out.
        if (m_nStatus & DSBSTATUS_PLAYING)
        {
            m_bStoppedWhilePlaying = true;
            DropTail();
        }
        m_nStatus = 0;
    }
    Wake();
    return S_OK;
}

HRESULT CDirectSoundBuffer::StopAtEnd(uint32_t end)
{
    {
        std::lock_guard lock(m_lock);
        if (end > m_nSize)
            return E_INVALIDARG;
        EndIfPlayedOut();
        if (!(m_nStatus & DSBSTATUS_PLAYING))
            return S_OK;
        KeepTail(end);
        m_bStoppedWhilePlaying = true;
        m_nStatus = 0;
    }
    // The queued block goes on past the sound's end: it is mixed again,
    // from the box's position, with the tail and silence after it.
    Wake();
    return S_OK;
}

HRESULT CDirectSoundBuffer::SetReadAheadLimit(uint32_t microseconds)
{
    bool playing;
    {
        std::lock_guard lock(m_lock);
        playing = (m_nStatus & DSBSTATUS_PLAYING) && m_nReadAheadLimit != microseconds;
        m_nReadAheadLimit = microseconds;
    }
    // A buffer that plays gets the block it allows from the box's position
    // on; one that does not disturbs nothing.
    if (playing)
        Wake();
    return S_OK;
}

uint32_t CDirectSoundBuffer::PlayingReadAheadLimit()
{
    std::lock_guard lock(m_lock);
    EndIfPlayedOut();
    return (m_nStatus & DSBSTATUS_PLAYING) ? m_nReadAheadLimit : 0;
}

void CDirectSoundBuffer::KeepTail(uint32_t end)
{
    DropTail();
    if (m_nCursorStream == 0 || m_nSize == 0 || !m_pPlayed)
        return;
    // The cursor the caller saw when it found the end: the end is that
    // far back from it, and never before the play began.
    const uint64_t played = CursorStream();
    const uint64_t back = (uint64_t(OffsetAt(played)) + m_nSize - end % m_nSize) % m_nSize;
    if (played < m_nFirstStream + back)
        return;
    KeepTailTo(played - back);
}

void CDirectSoundBuffer::KeepTailTo(uint64_t tailEnd)
{
    // What the box has not heard yet lies in the history: the last blocks
    // mixed, the box plays nothing before them.
    const uint64_t start = m_nOlderPosition != 0 ? m_nOlderPosition : m_nNewerPosition;
    if (start == 0 || tailEnd <= start)
        return;
    // Into the room kept for it: the sound's end is found in the run's
    // loop, which allocates nothing while blocks stay at their usual size.
    try
    {
        m_tail.reserve(tailEnd - start);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    if (m_nOlderPosition != 0)
    {
        const uint64_t n = std::min<uint64_t>({m_nNewerPosition - start, m_nOlderLength, tailEnd - start});
        m_tail.insert(m_tail.end(), m_older.begin(), m_older.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (start + m_tail.size() >= m_nNewerPosition)
    {
        const uint64_t from = start + m_tail.size() - m_nNewerPosition;
        const uint64_t n = std::min<uint64_t>(tailEnd - start - m_tail.size(),
                                              m_nNewerLength > from ? m_nNewerLength - from : 0);
        m_tail.insert(m_tail.end(), m_newer.begin() + static_cast<std::ptrdiff_t>(from),
                      m_newer.begin() + static_cast<std::ptrdiff_t>(from + n));
    }
    if (m_tail.empty())
        return;
    m_nTailStart = start;
    m_nTailEnd = start + m_tail.size();
}

void CDirectSoundBuffer::DropTail()
{
    std::lock_guard lock(m_lock);
    m_tail.clear();
    m_nTailStart = m_nTailEnd = 0;
}

void CDirectSoundBuffer::NewStream()
{
    std::lock_guard lock(m_lock);
    DropTail();
    m_nGivenStream = 0;
    if (m_nEndStream != 0)
        m_nEndStream = kFirstPosition;
}

void CDirectSoundBuffer::EndIfPlayedOut()
{
    if (m_bLooping || m_nEndStream == 0 || !(m_nStatus & DSBSTATUS_PLAYING) || !m_pPlayed ||
        CursorStream() < m_nEndStream)
        return;
    KeepTailTo(m_nEndStream);
    m_bStoppedWhilePlaying = true;
    m_nStatus = 0;
}

uint32_t CDirectSoundBuffer::FillTail(uint8_t* destination, uint64_t position, uint32_t count)
{
    std::lock_guard lock(m_lock);
    if (m_nTailEnd == 0)
        return 0;
    // Kept until the box says it played it: until then an abort may drop
    // it from the box again.
    if (m_pPlayed && m_pPlayed->Heard() >= m_nTailEnd)
    {
        DropTail();
        return 0;
    }
    const uint32_t len = count * m_nBytesPerUnit;
    const uint64_t from = std::max(position, m_nTailStart), to = std::min(position + len, m_nTailEnd);
    if (from >= to)
        return 0;
    std::memset(destination, 0, len);
    std::memcpy(destination + (from - position), m_tail.data() + (from - m_nTailStart), to - from);
    SoundPath::ApplyVolume(destination, destination, len, 2, &m_format, m_volume);
    SoundPath::ApplyPan(destination, len, &m_format, m_pan);
    return count;
}

HRESULT CDirectSoundBuffer::Restore()
{
    return E_NOTIMPL;
}

bool CDirectSoundBuffer::IsPlaying()
{
    std::lock_guard lock(m_lock);
    EndIfPlayedOut();
    return (m_nStatus & DSBSTATUS_PLAYING) != 0;
}

void CDirectSoundBuffer::TakeStop(uint64_t streamPosition)
{
    std::lock_guard lock(m_lock);
    if (!m_bStoppedWhilePlaying)
        return;
    // A sound stopped at its end is heard to its end.
    if (m_nTailEnd != 0)
        streamPosition = m_nTailEnd;
    if (m_nCursorStream != 0)
    {
        // What the box heard last, exactly: the position the mixer takes
        // the stop at is the one the box reported.
        m_nCursorBase = OffsetAt(streamPosition);
        m_nCursorStream = streamPosition;
        m_nStopPosition = streamPosition;
        // Played again, the cursor goes on from where the box heard it.
        m_nGivenStream = 0;
    }
    m_bStoppedWhilePlaying = false;
}

bool CDirectSoundBuffer::Read(uint8_t* destination, uint32_t bytes)
{
    std::lock_guard lock(m_lock);
    return ReadHeld(destination, bytes);
}

bool CDirectSoundBuffer::ReadHeld(uint8_t* destination, uint32_t bytes)
{
    if (m_nSize == 0)
        return false;
    // A read longer than the buffer (a short sound looped, a large block)
    // goes round it as often as it needs: the whole buffer once, from the
    // read offset on, then that again.
    const uint32_t once = std::min(bytes, m_nSize);
    for (const LOCK_RANGE_T& held : m_locks)
        if (RangesOverlap(m_nReadOffset, once, held.offset, held.length, m_nSize))
            return false;
    void *part1, *part2;
    uint32_t size1, size2;
    if (Failed(LockHeld(m_nReadOffset, once, &part1, &size1, &part2, &size2, 0)))
        return false;
    std::memcpy(destination, part1, size1);
    if (size2 > 0)
        std::memcpy(destination + size1, part2, size2);
    UnlockHeld(part1, size1, part2, size2);
    for (uint32_t done = once; done < bytes; done += once)
        std::memcpy(destination + done, destination, std::min(once, bytes - done));
    m_nCursorBase = m_nReadOffset;
    m_nReadOffset = static_cast<uint32_t>((uint64_t(m_nReadOffset) + bytes) % m_nSize);
    m_nWriteCursor = static_cast<uint32_t>((uint64_t(m_nWriteCursor) + bytes) % m_nSize);
    return true;
}

uint32_t CDirectSoundBuffer::Fill(uint8_t* destination, uint64_t position, uint32_t count)
{
    std::lock_guard lock(m_lock);
    const uint32_t len = count * m_nBytesPerUnit;
    if (len > m_work.size())
        m_work.resize(len);
    std::memset(m_work.data(), 0, len);
    uint32_t f = count;
    // A buffer played again continues exactly where the box stopped
    // hearing it: its history moves to the new stream position.
    if (m_nStopPosition != 0)
    {
        const uint64_t d = position - m_nStopPosition;
        if (m_nOlderPosition != 0)
            m_nOlderPosition += d;
        if (m_nNewerPosition != 0)
            m_nNewerPosition += d;
        if (m_nCursorStream != 0)
            m_nFirstStream = m_nCursorStream += d;
        if (m_nEndStream != 0)
            m_nEndStream += d;
        m_nStopPosition = 0;
    }
    const uint64_t x = m_nOlderPosition != 0 ? m_nOlderPosition : m_nNewerPosition;
    uint64_t cur = position;
    if (position < x)
    {
        // The box is further behind than the history reaches: the block
        // starts with the history's start and the rest stays silent. A box
        // more than a block behind leaves nothing to take, and the count
        // must not wrap into a read past the block.
        cur = x;
        const uint64_t gap = (x - position) * m_nBytesPerUnit;
        f = gap >= count ? 0 : count - static_cast<uint32_t>(gap);
    }
    uint32_t n = 0;
    if (m_nOlderPosition != 0 && cur < m_nNewerPosition && f > 0)
    {
        const uint64_t from = cur - m_nOlderPosition;
        if (from < m_nOlderLength)
        {
            n = static_cast<uint32_t>(std::min<uint64_t>({m_nNewerPosition - cur, f, m_nOlderLength - from}));
            std::memcpy(m_work.data(), m_older.data() + from, n);
            f -= n;
        }
    }
    uint32_t m = 0;
    const uint64_t next = cur + n;
    // Only what each block held: a block larger than the last (the mix size
    // raised while the sound plays) reads on from the buffer after it.
    if (m_nNewerPosition != 0 && f > 0 && next >= m_nNewerPosition &&
        next < m_nNewerPosition + m_nNewerLength)
    {
        const uint64_t from = next - m_nNewerPosition;
        m = static_cast<uint32_t>(std::min<uint64_t>(m_nNewerLength - from, f));
        std::memcpy(m_work.data() + n, m_newer.data() + from, m);
        f -= m;
    }
    uint32_t want = f * m_nBytesPerUnit;
    // Not looped, the buffer is read once, to its end: silence after it.
    if (!m_bLooping && m_nSize > 0)
    {
        if (!m_bReadToEnd && m_nReadOffset >= m_nSize)
        {
            m_bReadToEnd = true;
            m_nEndStream = position + n + m;
        }
        want = m_bReadToEnd ? 0 : std::min(want, m_nSize - m_nReadOffset);
    }
    bool readOn = false;
    if (want > 0 && m_nSize > 0 && ReadHeld(m_work.data() + n + m, want))
    {
        readOn = true;
        if (!m_bLooping && m_nReadOffset == 0)
        {
            m_bReadToEnd = true;
            m_nEndStream = position + n + m + want;
        }
        const uint32_t back = (n + m) % m_nSize;
        m_nCursorBase = m_nCursorBase >= back ? m_nCursorBase - back : m_nCursorBase + m_nSize - back;
        // The block's first byte, wherever its data came from, is what the
        // box plays at the block's position.
        if (m_nCursorStream == 0)
            m_nFirstStream = position;
        m_nCursorStream = position;
    }
    std::memcpy(destination, m_work.data(), len);
    SoundPath::ApplyVolume(destination, destination, len, 2, &m_format, m_volume);
    SoundPath::ApplyPan(destination, len, &m_format, m_pan);
    if (len > m_nCapacity)
    {
        m_older.resize(len);
        m_newer.resize(len);
        m_nCapacity = len;
    }
    if (n == 0)
    {
        std::swap(m_older, m_newer);
        std::swap(m_newer, m_work);
        m_nOlderPosition = m_nNewerPosition;
        m_nNewerPosition = cur;
        m_nOlderLength = m_nNewerLength;
        m_nNewerLength = len;
    }
    else if (readOn)
    {
        // Begun in the older block and read on past the newer (a block
        // larger than the last), the block holds all the newer held and
        // more: it is the newer now. Else a block mixed again before the
        // box takes this one would read on past what this one read.
        std::swap(m_newer, m_work);
        m_nNewerPosition = cur;
        m_nNewerLength = n + m + want;
    }
    return count;
}

// ---------------------------------------------------------------- emulation object

// The box's emulation answers with the capability record's own size, as
// the box's sound has always done.
CDirectSoundTempra::CDirectSoundTempra(CRteObject* owner, ITempraSoundStream* stream, TempraSoundClock clock)
    : CEmulatedDirectSoundDevice(sizeof(DSBCAPS)),
      m_pPlayed(std::make_shared<CTempraPlayedPosition>(std::move(clock))), m_pOwner(owner),
      m_pStream(stream), m_blockA(kDefaultMixBytes), m_blockB(kDefaultMixBytes)
{
    if (m_pOwner)
        m_pOwner->AddRef();
}

CDirectSoundTempra::~CDirectSoundTempra()
{
    Detach();
    m_buffers.RemoveAll();
}

::HRESULT CDirectSoundTempra::InternalQueryInterface(const GUID& iid, void** out)
{
    // The object's identity is its own, not one of its interfaces.
    if (iid == IID_IUnknown)
        return CComUnknown::InternalQueryInterface(iid, out);
    return CEmulatedDirectSoundDevice::InternalQueryInterface(iid, out);
}

HRESULT CDirectSoundTempra::GetReadAhead(uint32_t* microseconds)
{
    if (!microseconds)
        return E_POINTER;
    std::lock_guard lock(m_deviceLock);
    const uint32_t bytes = std::max(m_nCurrentMixSize, m_nRequestedMixSize) + kMostBoxBufferBytes;
    // Rounded up.
    *microseconds =
        static_cast<uint32_t>((uint64_t(bytes) * 1000 + kBytesPerMillisecond - 1) / kBytesPerMillisecond);
    return S_OK;
}

HRESULT CDirectSoundTempra::CreateSecondary(const DSBUFFERDESC* desc, IDirectSoundBuffer** out)
{
    CDirectSoundBuffer* buffer = new (std::nothrow) CDirectSoundBuffer(m_pPlayed);
    if (!buffer)
        return E_OUTOFMEMORY;
    buffer->SetWakeEvent(&m_wake);
    if (Failed(buffer->Initialize(static_cast<IDirectSound*>(this), desc)))
    {
        buffer->Release();
        return E_FAIL;
    }
    m_buffers.Add(buffer);
    *out = buffer;
    return S_OK;
}

HRESULT CDirectSoundTempra::SetFormat(const WAVEFORMATEX* format)
{
    std::lock_guard lock(m_deviceLock);
    const HRESULT hr = StoreFormat(format);
    if (Failed(hr))
        return hr;
    // The format stays stored: a box found later plays it.
    return m_pStream ? S_OK : E_NOT_FOUND;
}

void CDirectSoundTempra::Detach()
{
    StopPrimary();
    CRteObject* owner;
    {
        std::lock_guard lock(m_deviceLock);
        m_pStream = nullptr;
        owner = m_pOwner;
        m_pOwner = nullptr;
    }
    if (owner)
        owner->Release();
}

HRESULT CDirectSoundTempra::Play(uint32_t, uint32_t, uint32_t)
{
    {
        std::lock_guard lock(m_deviceLock);
        if (m_playing == 1 || m_thread.joinable() || !m_pStream)
            return E_FAIL;
        m_pStream->StartStream();
        m_playing = 0;
        m_started.Reset();
        m_stop.Reset();
        m_exited.Reset();
    }
    m_bThreadRunning.store(true);
    m_thread = std::thread([this] { MixerThread(); });
    TempraRaiseToHighest(m_thread);
    const int which = TempraWaitAny({m_started.Fd(), m_exited.Fd()}, kStartWaitMs);
    if (which == 0)
    {
        std::lock_guard lock(m_deviceLock);
        m_playing = 1;
        return S_OK;
    }
    // A mixer that did not start is not left behind, and the caller is not
    // told that the sound runs.
    m_stop.Set();
    m_thread.join();
    return E_FAIL;
}

HRESULT CDirectSoundTempra::Stop()
{
    return StopPrimary();
}

HRESULT CDirectSoundTempra::StopPrimary()
{
    if (m_thread.joinable())
    {
        m_stop.Set();
        m_exited.Wait(kStartWaitMs);
        m_thread.join();
    }
    std::lock_guard lock(m_deviceLock);
    if (m_playing == 1 && m_pStream)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_pStream->StopStream();
    }
    m_playing = 0;
    return S_OK;
}

HRESULT CDirectSoundTempra::GetAudioBuffer(uint8_t* samples, uint32_t bytes, uint32_t* written, void*)
{
    if (!samples)
        return E_POINTER;
    if (bytes == 0)
        return E_INVALIDARG;
    if (written)
        *written = 0;
    std::lock_guard lock(m_deviceLock);
    SoundPath::SilencePcm16(samples, bytes, &m_format);
    bool first = true;
    std::vector<uint8_t> scratch;
    const std::vector<CDirectSoundBuffer*> buffers = m_buffers.Snapshot();
    for (CDirectSoundBuffer* buffer : buffers)
    {
        if (buffer->IsPlaying())
        {
            if (first)
            {
                buffer->Read(samples, bytes);
                first = false;
            }
            else
            {
                scratch.assign(bytes, 0);
                if (buffer->Read(scratch.data(), bytes))
                    SoundPath::MixPcm16(samples, scratch.data(), bytes, &m_format);
            }
        }
        buffer->Release();
    }
    if (!buffers.empty())
    {
        SoundPath::ApplyVolume(samples, samples, bytes, 2, &m_format, m_volume);
        SoundPath::ApplyPan(samples, bytes, &m_format, m_pan);
    }
    if (written)
        *written = bytes;
    return S_OK;
}

uint32_t CDirectSoundTempra::GetCurrentMixSize()
{
    std::lock_guard lock(m_deviceLock);
    return m_nCurrentMixSize;
}

void CDirectSoundTempra::SetRequestedMixSize(uint32_t bytes)
{
    std::lock_guard lock(m_deviceLock);
    m_nRequestedMixSize = bytes;
}

bool CDirectSoundTempra::IsIdle()
{
    std::lock_guard lock(m_deviceLock);
    return m_bIdle;
}

void CDirectSoundTempra::SetIdle(bool idle)
{
    std::lock_guard lock(m_deviceLock);
    m_bIdle = idle;
    m_wake.Set();
}

bool CDirectSoundTempra::IsPlaying()
{
    std::lock_guard lock(m_deviceLock);
    return m_nBuffersMixed > 0;
}

// ---------------------------------------------------------------- the mixer

int32_t CDirectSoundTempra::MixBlock(uint64_t position)
{
    std::lock_guard lock(m_deviceLock);
    // Reset first, so that a change made while this block is mixed wakes
    // the thread once more, and a block that cannot be mixed does not
    // leave the thread woken for ever.
    m_wake.Reset();
    if (!m_pStream)
        return -2;
    m_nBuffersMixed = 0;
    const std::vector<CDirectSoundBuffer*> buffers = m_buffers.Snapshot();
    if (const uint32_t block = BlockBytes(buffers); block != m_nCurrentMixSize)
    {
        m_nCurrentMixSize = block;
        m_nBlockBytes = m_nCurrentMixSize;
        m_blockA.assign(m_nBlockBytes, 0);
        m_blockB.assign(m_nBlockBytes, 0);
    }
    const uint32_t length = m_nBlockBytes;
    SoundPath::SilencePcm16(m_blockA.data(), length, &m_format);
    if (buffers.empty())
        return m_bIdle ? 4 : m_pStream->PostStreamTransfer(m_blockA.data(), length);
    for (CDirectSoundBuffer* buffer : buffers)
    {
        buffer->TakeStop(position);
        // A buffer that ended by itself still plays what the box has not
        // heard of it.
        uint8_t* into = m_nBuffersMixed == 0 ? m_blockA.data() : m_blockB.data();
        const uint32_t k = buffer->IsPlaying() ? buffer->Fill(into, position, length)
                                               : buffer->FillTail(into, position, length);
        if (k > 0)
        {
            if (m_nBuffersMixed > 0)
                SoundPath::MixPcm16(m_blockA.data(), m_blockB.data(), k, &m_format);
            ++m_nBuffersMixed;
        }
        buffer->Release();
    }
    if (m_bIdle && m_nBuffersMixed == 0)
        return 4;
    SoundPath::ApplyVolume(m_blockA.data(), m_blockA.data(), length, 2, &m_format, m_volume);
    SoundPath::ApplyPan(m_blockA.data(), length, &m_format, m_pan);
    return m_pStream->PostStreamTransfer(m_blockA.data(), length);
}

uint32_t CDirectSoundTempra::BlockBytes(const std::vector<CDirectSoundBuffer*>& buffers)
{
    // A streaming ring sized for a smaller block than the script asked for
    // later is read no further ahead than it holds: the box gets smaller
    // blocks while it plays, and the block asked for again once it has
    // stopped. A ring loaded after the change is sized for the new block.
    uint32_t bytes = m_nRequestedMixSize;
    for (CDirectSoundBuffer* buffer : buffers)
        if (const uint32_t limit = buffer->PlayingReadAheadLimit(); limit != 0)
        {
            // The box holds up to its buffer's bytes beyond the block.
            const uint64_t most = uint64_t(limit) * kBytesPerMillisecond / 1000;
            const uint64_t block = most > kMostBoxBufferBytes ? most - kMostBoxBufferBytes : 0;
            bytes = static_cast<uint32_t>(std::min<uint64_t>(
                bytes, std::max<uint64_t>(block / kMixUnitBytes * kMixUnitBytes, kLeastMixBytes)));
        }
    return bytes;
}

void CDirectSoundTempra::MixerThread()
{
    ITempraSoundStream* stream;
    {
        std::lock_guard lock(m_deviceLock);
        stream = m_pStream;
    }
    if (stream)
        stream->ResetStreamPosition();
    for (CDirectSoundBuffer* buffer : m_buffers.Snapshot())
    {
        buffer->NewStream();
        buffer->Release();
    }
    uint64_t position = kFirstPosition;
    m_pPlayed->Reported(position, true);
    uint32_t pendingBytes = 0;
    int32_t r = MixBlock(position);
    auto posted = [&](int32_t result)
    {
        // Only a write that was taken is waited for; without one the thread
        // waits for the next change instead of for a completion that never
        // comes.
        if (result >= 0 && result != 4 && stream && stream->GetStreamTransferEvent())
        {
            pendingBytes = GetCurrentMixSize();
            m_pPlayed->Sent(position + pendingBytes);
        }
        else
            pendingBytes = 0;
    };
    // Stream positions count from 4: the byte after the last frame the box
    // played, so that nothing heard is heard twice.
    auto boxPosition = [&](uint64_t& at)
    {
        uint64_t frames = 0;
        if (stream->GetStreamPosition(frames) < 0)
            return false;
        at = kFirstPosition + 4 * frames;
        return true;
    };
    posted(r);
    m_started.Set();
    for (;;)
    {
        TempraEvent* done = pendingBytes > 0 ? stream->GetStreamTransferEvent() : nullptr;
        const int which = done ? TempraWaitAny({m_stop.Fd(), m_wake.Fd(), done->Fd()}, -1)
                               : TempraWaitAny({m_stop.Fd(), m_wake.Fd()}, -1);
        // A wait that fails would fail again at once: the mixer ends rather
        // than spin a core at the highest priority.
        if (which == 0 || which < 0)
            break;
        if (which == 2)
        {
            position += pendingBytes;
            stream->FinishStreamTransfer();
            // Once a block: the play cursors follow what the box says it
            // played, not only the clock.
            if (uint64_t played = 0; boxPosition(played))
                m_pPlayed->Reported(played, false);
        }
        else if (pendingBytes > 0)
        {
            stream->AbortStreamTransfer();
            uint64_t played = kFirstPosition;
            boxPosition(played);
            position = played;
            m_pPlayed->Reported(position, true);
            stream->FinishStreamTransfer();
        }
        pendingBytes = 0;
        posted(MixBlock(position));
    }
    if (pendingBytes > 0)
    {
        stream->AbortStreamTransfer();
        stream->FinishStreamTransfer();
    }
    m_bThreadRunning.store(false);
    m_exited.Set();
}
