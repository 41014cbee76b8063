// Cursors, locks and the mixer's read of an emulated secondary buffer.
#include "media/soundpath/direct_sound_buffer.h"

#include "media/soundpath/sample_ops.h"
#include "platform/sound/sound_output.h"

#include <cstring>

namespace SoundPath
{

using namespace dsound;

void OutputCatchUp::Attach(tessaly::sound::SoundOutput* output)
{
    // Taken under m_mutex, so a CatchUp already running finishes before the pointer changes; a
    // null output makes later CatchUp calls do nothing.
    std::lock_guard lock(m_mutex);
    m_output = output;
}

void OutputCatchUp::CatchUp()
{
    // The mutex is held across the output's CatchUp, so Attach(nullptr) waits until a running
    // catch-up has returned before its caller can close the output.
    std::lock_guard lock(m_mutex);
    if (m_output)
    {
        m_output->CatchUp();
    }
}

void CDirectSoundBuffer::FollowOutput(std::shared_ptr<OutputCatchUp> output)
{
    std::lock_guard lock(m_lock);
    m_output = std::move(output);
}

// The shared pointer is copied under m_lock and used after m_lock is released, as CatchUp
// requires; the copy keeps the object alive if FollowOutput replaces it meanwhile, and ReadForMix
// takes m_lock itself.
void CDirectSoundBuffer::CatchUpOutput()
{
    std::shared_ptr<OutputCatchUp> output;
    {
        std::lock_guard lock(m_lock);
        output = m_output;
    }
    if (output)
    {
        output->CatchUp();
    }
}

::HRESULT CDirectSoundBuffer::InternalQueryInterface(const GUID& iid, void** out)
{
    if (iid == IID_IDirectSoundBuffer)
    {
        return ReturnInterface(static_cast<IDirectSoundBuffer*>(this), out);
    }
    // IDirectSoundNotify is answered only when EnableSystemControls turned on position
    // notification; otherwise the request falls through to the base.
    if (iid == IID_IDirectSoundNotify && m_notifyControl)
    {
        return ReturnInterface(static_cast<IDirectSoundNotify*>(this), out);
    }
    if (iid == IID_IUnknown)
    {
        // IUnknown is reached through the IDirectSoundBuffer base, so every request for it yields
        // the same pointer.
        return ReturnInterface(static_cast<IUnknown*>(static_cast<IDirectSoundBuffer*>(this)), out);
    }
    return CComUnknown::InternalQueryInterface(iid, out);
}

void CDirectSoundBuffer::EnableSystemControls(uint32_t flags)
{
    std::lock_guard lock(m_lock);
    m_frequencyControl = (flags & DSBCAPS_CTRLFREQUENCY) != 0;
    m_notifyControl = (flags & DSBCAPS_CTRLPOSITIONNOTIFY) != 0;
}

HRESULT CDirectSoundBuffer::SetNotificationPositions(uint32_t count, const DSBPOSITIONNOTIFY* positions)
{
    std::lock_guard lock(m_lock);
    // Positions cannot change while the buffer plays (m_status non-zero).
    if (m_status)
    {
        return DSERR_INVALIDCALL;
    }
    if (count && !positions)
    {
        return E_INVALIDARG;
    }
    // Every entry is checked before anything is stored, so a bad entry leaves the previous list in
    // place. A count of 0 clears the list. While m_size is 0, only DSBPN_OFFSETSTOP entries pass.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!positions[i].hEventNotify ||
            (positions[i].dwOffset >= m_size && positions[i].dwOffset != DSBPN_OFFSETSTOP))
        {
            return E_INVALIDARG;
        }
    }
    try
    {
        m_notifications.assign(positions, positions + count);
    }
    catch (...)
    {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CDirectSoundBuffer::NotifyPassed(uint32_t from, uint32_t length)
{
    for (const DSBPOSITIONNOTIFY& n : m_notifications)
    {
        // Distance from `from` forward to the offset, modulo the size, in 64 bits. Size 1000, from
        // 900, length 200: offset 50 gives (50+1000-900)%1000 = 150 < 200, so it fires; offset 500
        // gives 600 and does not. Callers pass a non-zero m_size and a length of at most m_size.
        if (n.dwOffset != DSBPN_OFFSETSTOP && (uint64_t(n.dwOffset) + m_size - from) % m_size < length)
        {
            n.hEventNotify->Set();
        }
    }
}

// Called from StopLocked only when the buffer was playing, so each stop sets these events once.
void CDirectSoundBuffer::NotifyStop()
{
    for (const DSBPOSITIONNOTIFY& n : m_notifications)
    {
        if (n.dwOffset == DSBPN_OFFSETSTOP)
        {
            n.hEventNotify->Set();
        }
    }
}

HRESULT CEmulatedSoundBufferBase::GetCaps(DSBCAPS* caps)
{
    std::lock_guard lock(m_lock);
    if (!caps)
    {
        return E_POINTER;
    }
    // The whole structure is zeroed, whatever the caller's size field holds.
    std::memset(caps, 0, sizeof *caps);
    return S_OK;
}

HRESULT CDirectSoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write)
{
    // The output catches up before the cursors are read, so they match the output's clock. At
    // least one of the two pointers must be given.
    CatchUpOutput();
    std::lock_guard lock(m_lock);
    if (!play && !write)
    {
        return E_POINTER;
    }
    if (play)
    {
        *play = m_playCursor;
    }
    if (write)
    {
        *write = m_writeCursor;
    }
    return S_OK;
}

HRESULT CEmulatedSoundBufferBase::GetFormat(WAVEFORMATEX* format, uint32_t size, uint32_t*)
{
    std::lock_guard lock(m_lock);
    if (!m_hasFormat)
    {
        return E_FAIL;
    }
    if (!format)
    {
        return E_POINTER;
    }
    // The caller's size must cover the extra cbSize bytes (cbSize 22 needs sizeof(WAVEFORMATEX) +
    // 22), but only the fixed structure is copied.
    if (size < sizeof(WAVEFORMATEX) + m_format.cbSize)
    {
        return E_FAIL;
    }
    std::memcpy(format, &m_format, sizeof m_format);
    return S_OK;
}

HRESULT CEmulatedSoundBufferBase::GetVolume(int32_t* volume)
{
    std::lock_guard lock(m_lock);
    return ReadValue(m_volume, volume);
}

HRESULT CEmulatedSoundBufferBase::GetPan(int32_t* pan)
{
    std::lock_guard lock(m_lock);
    return ReadValue(m_pan, pan);
}

HRESULT CDirectSoundBuffer::GetFrequency(uint32_t* frequency)
{
    std::lock_guard lock(m_lock);
    if (!m_frequencyControl)
    {
        return E_NOTIMPL;
    }
    // A stored 0 means the format's own rate, which is reported instead.
    return ReadValue(int32_t(m_frequency ? m_frequency : m_format.nSamplesPerSec),
                     reinterpret_cast<int32_t*>(frequency));
}

bool CDirectSoundBuffer::IsFinishedOneShot() const
{
    // A one-shot buffer whose play cursor reached its size has played through.
    return m_status && !m_looping && m_playCursor >= m_size;
}

uint32_t CDirectSoundBuffer::StatusLocked()
{
    // A finished one-shot is stopped lazily here: its status reads 0, its stop events fire, and
    // its cursors go back to 0. The caller holds m_lock.
    if (IsFinishedOneShot())
    {
        StopLocked();
    }
    return m_status;
}

HRESULT CDirectSoundBuffer::GetStatus(uint32_t* status)
{
    if (!status)
    {
        return E_POINTER;
    }
    CatchUpOutput();
    std::lock_guard lock(m_lock);
    *status = StatusLocked();
    return S_OK;
}

bool CDirectSoundBuffer::IsPlaying()
{
    // The mixer's question, asked while it renders: no catching up here.
    std::lock_guard lock(m_lock);
    // This can stop a finished one-shot, with its stop events, on the mixer's thread.
    return (StatusLocked() & DSBSTATUS_PLAYING) != 0;
}

HRESULT CDirectSoundBuffer::Initialize(IDirectSound* device, const DSBUFFERDESC* desc)
{
    if (!device || !desc)
    {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_lock);
    // The old memory and size go first, so a failed call leaves an empty buffer that ReadForMix
    // reads as 0 bytes.
    m_memory.clear();
    m_memory.shrink_to_fit();
    m_size = 0;
    if (desc->dwBufferBytes == 0)
    {
        return E_FAIL;
    }
    if (desc->lpwfxFormat && m_ownFormat)
    {
        // This SetFormat locks m_lock again, which the recursive mutex allows. Its result is
        // dropped, so an invalid format leaves m_format and m_hasFormat as they were.
        SetFormat(desc->lpwfxFormat);
    }
    else if (desc->lpwfxFormat && IsMixFormat(desc->lpwfxFormat))
    {
        m_format = *desc->lpwfxFormat;
        m_hasFormat = true;
    }
    try
    {
        // Cleared, so a buffer played before it is written is silent.
        m_memory.assign(desc->dwBufferBytes, 0);
        // Room for four held regions, so up to four Lock calls in a row push without allocating.
        m_locks.reserve(4);
    }
    catch (...)
    {
        return E_OUTOFMEMORY;
    }
    // Set only after the allocation succeeds, keeping m_size equal to m_memory's length.
    m_size = desc->dwBufferBytes;
    m_flags = desc->dwFlags;
    m_playCursor = m_writeCursor = 0;
    return S_OK;
}

bool CDirectSoundBuffer::IsRangeLocked(uint32_t start, uint32_t length) const
{
    if (length == 0 || m_size == 0)
    {
        return false;
    }
    // Up to two pieces of the asked region and of each locked one, as
    // half-open intervals within the buffer.
    auto overlaps = [](uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1) { return a0 < b1 && b0 < a1; };
    // Size 1000, start 900, length 200: end 1100, so the pieces are [900,1000) and [0,100). A
    // region locked at 100 does not overlap, because the intervals are half-open.
    const uint64_t end = uint64_t(start) + length;
    const uint32_t firstEnd = static_cast<uint32_t>(end > m_size ? m_size : end);
    const uint32_t wrapEnd = static_cast<uint32_t>(end > m_size ? end - m_size : 0);
    for (const LOCK_RANGE_T& r : m_locks)
    {
        // Lock clamps length1 to m_size - start, so rEnd never passes the buffer's end.
        const uint32_t rEnd = r.start + r.length1;
        if (overlaps(start, firstEnd, r.start, rEnd) || (wrapEnd && overlaps(0, wrapEnd, r.start, rEnd)) ||
            (r.length2 &&
             (overlaps(start, firstEnd, 0, r.length2) || (wrapEnd && overlaps(0, wrapEnd, 0, r.length2)))))
        {
            return true;
        }
    }
    return false;
}

HRESULT CDirectSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* length1,
                                 void** region2, uint32_t* length2, uint32_t flags)
{
    std::lock_guard lock(m_lock);
    // With DSBLOCK_FROMWRITECURSOR the offset argument is ignored; DSBLOCK_ENTIREBUFFER overrides
    // both.
    uint32_t start = (flags & DSBLOCK_FROMWRITECURSOR) ? m_writeCursor : offset;
    if (flags & DSBLOCK_ENTIREBUFFER)
    {
        start = 0;
        bytes = m_size;
    }
    // All four outputs are needed even when nothing wraps. They are cleared first, so every later
    // failure returns null regions and zero lengths.
    if (!region1 || !length1 || !region2 || !length2)
    {
        return E_POINTER;
    }
    *region1 = *region2 = nullptr;
    *length1 = *length2 = 0;
    // A start equal to the size is allowed. The whole region is then the wrapped part: size 1000,
    // start 1000, bytes 300 gives length1 0 and length2 300.
    if (bytes > m_size || start > m_size)
    {
        return E_INVALIDARG;
    }
    // A region overlapping a held one is refused, so held regions with a length never share a
    // byte.
    if (IsRangeLocked(start, bytes))
    {
        return E_UNEXPECTED;
    }
    // Size 1000, start 900, bytes 300: length1 = 100 up to the end, length2 = 200 from the
    // buffer's start.
    LOCK_RANGE_T range{start, bytes < m_size - start ? bytes : m_size - start, 0};
    range.length2 = bytes - range.length1;
    try
    {
        m_locks.push_back(range);
    }
    catch (...)
    {
        return E_OUTOFMEMORY;
    }
    *region1 = m_memory.data() + start;
    *length1 = range.length1;
    if (range.length2)
    {
        *region2 = m_memory.data();
        *length2 = range.length2;
    }
    return S_OK;
}

HRESULT CDirectSoundBuffer::Unlock(void* region1, uint32_t length1, void* region2, uint32_t length2)
{
    std::lock_guard lock(m_lock);
    if (!region1)
    {
        return E_POINTER;
    }
    auto* at = static_cast<uint8_t*>(region1);
    // The buffer's end is accepted as a start, to match a lock that began at the size.
    if (at < m_memory.data() || at > m_memory.data() + m_size)
    {
        return E_INVALIDARG;
    }
    const uint32_t start = static_cast<uint32_t>(at - m_memory.data());
    // The region is found by its start; the caller may pass the lengths it
    // actually wrote, which may be shorter than what it locked.
    for (auto it = m_locks.begin(); it != m_locks.end(); ++it)
    {
        if (it->start != start)
        {
            continue;
        }
        // A rejected Unlock leaves the region held. A given region2 must be the buffer's start,
        // where every wrapped part begins.
        if (length1 > it->length1 || length2 > it->length2 ||
            (region2 && region2 != static_cast<void*>(m_memory.data())))
        {
            return E_INVALIDARG;
        }
        m_locks.erase(it);
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT CDirectSoundBuffer::Play(uint32_t, uint32_t, uint32_t flags)
{
    CatchUpOutput();
    std::lock_guard lock(m_lock);
    // Cursors are left as they are; a one-shot that finished was rewound by StopLocked, so it
    // plays again from 0. Playing again while playing only changes looping.
    m_status = 1;
    m_looping = (flags & DSBPLAY_LOOPING) != 0;
    return S_OK;
}

HRESULT CDirectSoundBuffer::SetCurrentPosition(uint32_t position)
{
    CatchUpOutput();
    std::lock_guard lock(m_lock);
    // A position past the size is ignored but still reports S_OK.
    if (position <= m_size)
    {
        m_playCursor = m_writeCursor = position;
    }
    return S_OK;
}

HRESULT CEmulatedSoundBufferBase::SetFormat(const WAVEFORMATEX* format)
{
    std::lock_guard lock(m_lock);
    return StoreMixFormat(format, m_format, m_hasFormat);
}

HRESULT CEmulatedSoundBufferBase::SetVolume(int32_t volume)
{
    std::lock_guard lock(m_lock);
    const HRESULT hr = StoreLevel(volume, DSBVOLUME_MIN, DSBVOLUME_MAX, m_volume);
    // OnLevelChanged runs only for a stored value, still under m_lock.
    if (hr == S_OK)
    {
        OnLevelChanged();
    }
    return hr;
}

HRESULT CEmulatedSoundBufferBase::SetPan(int32_t pan)
{
    std::lock_guard lock(m_lock);
    const HRESULT hr = StoreLevel(pan, DSBPAN_LEFT, DSBPAN_RIGHT, m_pan);
    if (hr == S_OK)
    {
        OnLevelChanged();
    }
    return hr;
}

HRESULT CDirectSoundBuffer::SetVolume(int32_t volume)
{
    // Catches up before the base takes m_lock, so the new level applies from the output's current
    // clock.
    CatchUpOutput();
    return CEmulatedSoundBufferBase::SetVolume(volume);
}

HRESULT CDirectSoundBuffer::SetPan(int32_t pan)
{
    CatchUpOutput();
    return CEmulatedSoundBufferBase::SetPan(pan);
}

HRESULT CDirectSoundBuffer::SetFrequency(uint32_t frequency)
{
    CatchUpOutput();
    std::lock_guard lock(m_lock);
    if (!m_frequencyControl)
    {
        return E_NOTIMPL;
    }
    if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
    {
        return E_INVALIDARG;
    }
    // A frequency equal to the format's rate is stored as 0. A 22050 Hz buffer set to 22050 and
    // mixed into a matching output is then copied directly, not resampled.
    m_frequency = frequency == m_format.nSamplesPerSec ? 0 : frequency;
    return S_OK;
}

void CDirectSoundBuffer::StopLocked()
{
    if (m_status)
    {
        // The stop events fire only on a change from playing to stopped.
        NotifyStop();
    }
    m_fraction = 0;
    m_status = 0;
    // Stopping rewinds both cursors and the resampling fraction, so Stop then Play starts from the
    // beginning.
    m_playCursor = m_writeCursor = 0;
}

HRESULT CDirectSoundBuffer::Stop()
{
    CatchUpOutput();
    std::lock_guard lock(m_lock);
    StopLocked();
    return S_OK;
}

HRESULT CDirectSoundBuffer::Restore()
{
    return E_NOTIMPL;
}

void CDirectSoundBuffer::KeepOwnFormat()
{
    std::lock_guard lock(m_lock);
    m_ownFormat = true;
}

HRESULT CDirectSoundBuffer::SetFormat(const WAVEFORMATEX* format)
{
    std::lock_guard lock(m_lock);
    if (!m_ownFormat)
    {
        return CEmulatedSoundBufferBase::SetFormat(format);
    }
    if (!format)
    {
        return E_POINTER;
    }
    const uint32_t bits = format->wBitsPerSample;
    // Own formats must be PCM with 1 to 32 channels, 1000 to 384000 Hz, and a block align equal to
    // channels times bytes per sample (stereo 24-bit: 6).
    if (format->wFormatTag != WAVE_FORMAT_PCM || (bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        format->nChannels == 0 || format->nChannels > 32 || format->nSamplesPerSec < 1000 ||
        format->nSamplesPerSec > 384000 || format->nBlockAlign != format->nChannels * bits / 8)
    {
        return E_INVALIDARG;
    }
    m_format = *format;
    // Extra bytes are dropped, so GetFormat then needs only sizeof(WAVEFORMATEX).
    m_format.cbSize = 0;
    m_hasFormat = true;
    return S_OK;
}

uint32_t CDirectSoundBuffer::ReadForMix(uint8_t* destination, uint32_t bytes, const WAVEFORMATEX* output)
{
    std::lock_guard lock(m_lock);
    // A stopped or empty buffer writes nothing into destination.
    if (!m_status || m_size == 0)
    {
        return 0;
    }
    // Conversion happens only when both formats are known and the rate, channel count or width
    // differ, or a frequency is set; otherwise the raw bytes are copied.
    if (m_hasFormat && output &&
        (m_frequency || m_format.nSamplesPerSec != output->nSamplesPerSec ||
         m_format.nChannels != output->nChannels || m_format.wBitsPerSample != output->wBitsPerSample))
    {
        return ReadConverted(destination, bytes, *output);
    }
    const uint32_t startCursor = m_playCursor;
    // A one-shot is cut at its end: size 1000, cursor 900, a block of 256 gives 100 bytes. At
    // cursor 1000 nothing is left, and the buffer stops.
    if (!m_looping && uint64_t(m_playCursor) + bytes > m_size)
    {
        bytes = m_size - m_playCursor;
        if (bytes == 0)
        {
            StopLocked();
            return 0;
        }
    }
    // A looping buffer smaller than the block repeats within it.
    if (IsRangeLocked(m_playCursor, bytes > m_size ? m_size : bytes))
    {
        return 0;
    }
    uint32_t done = 0;
    uint32_t cursor = m_playCursor;
    // Copies in pieces up to the buffer's end. Size 100, looping, cursor 80, 256 bytes: pieces of
    // 20, 100, 100 and 36, ending at 36.
    while (done < bytes)
    {
        const uint32_t part = (bytes - done) < (m_size - cursor) ? (bytes - done) : (m_size - cursor);
        std::memcpy(destination + done, m_memory.data() + cursor, part);
        if (m_hasFormat)
        {
            // Volume and pan are applied to the copy in destination; the buffer's memory is
            // unchanged. A volume of 0 skips ApplyVolume.
            if (m_volume != 0)
            {
                ApplyVolume(destination + done, destination + done, part, 0, &m_format, m_volume);
            }
            ApplyPan(destination + done, part, &m_format, m_pan);
        }
        done += part;
        cursor = (cursor + part) % m_size;
    }
    if (!m_notifications.empty())
    {
        // Notifications cover at most one lap of the buffer, however long the block.
        NotifyPassed(startCursor, bytes > m_size ? m_size : bytes);
    }
    if (m_looping)
    {
        m_playCursor = static_cast<uint32_t>((uint64_t(m_playCursor) + bytes) % m_size);
        m_writeCursor = static_cast<uint32_t>((uint64_t(m_writeCursor) + bytes) % m_size);
    }
    else
    {
        m_playCursor += bytes;
        // A one-shot's write cursor stops at the size; reaching the end then stops the buffer and
        // rewinds both cursors.
        m_writeCursor =
            static_cast<uint32_t>(uint64_t(m_writeCursor) + bytes > m_size ? m_size : m_writeCursor + bytes);
        if (m_playCursor >= m_size)
        {
            StopLocked();
        }
    }
    return bytes;
}

namespace
{

// One sample of the buffer's format as a 16-bit value: 8-bit samples are
// unsigned, wider ones keep their top 16 bits.
int32_t SampleAs16(const uint8_t* at, uint32_t width)
{
    switch (width)
    {
    case 1:
        // 8-bit silence is 128: 255 gives 32512, 0 gives -32768.
        return (int32_t(at[0]) - 128) * 256;
    case 2:
        return int16_t(uint16_t(at[0] | (at[1] << 8)));
    case 3:
        // Little-endian 24-bit: the low byte at[0] is dropped.
        return int16_t(uint16_t(at[1] | (at[2] << 8)));
    default:
        return int16_t(uint16_t(at[2] | (at[3] << 8)));
    }
}

} // namespace

uint32_t CDirectSoundBuffer::ReadConverted(uint8_t* destination, uint32_t bytes, const WAVEFORMATEX& output)
{
    // Linear interpolation between neighbouring source frames, stepping
    // source rate / output rate source frames per output frame in 32.32
    // fixed point, so a run is exactly repeatable. A mono sound goes to
    // every output channel; a sound with more channels than the output
    // gives it its first ones.
    const uint32_t align = m_format.nBlockAlign;
    const uint32_t channels = m_format.nChannels;
    const uint32_t width = m_format.wBitsPerSample / 8;
    const uint32_t outChannels = output.nChannels;
    const uint32_t outAlign = output.nBlockAlign;
    // Layouts the loop cannot step through, and outputs other than interleaved 16-bit, give 0
    // bytes, as a stopped buffer does.
    if (align == 0 || channels == 0 || width == 0 || align != width * channels || m_size < align ||
        output.wBitsPerSample != 16 || outChannels == 0 || outAlign != 2 * outChannels ||
        output.nSamplesPerSec == 0)
    {
        return 0;
    }
    const uint32_t frames = m_size / align;
    const uint32_t rate = m_frequency ? m_frequency : m_format.nSamplesPerSec;
    // 22050 Hz into 44100 Hz gives 2^31, half a source frame per output frame.
    const uint64_t step = (uint64_t(rate) << 32) / output.nSamplesPerSec;
    const uint32_t outFrames = bytes / outAlign;
    // The source frames this block reads, for the lock check.
    const uint64_t reach = ((m_fraction + step * outFrames) >> 32) + 2;
    uint32_t frame = m_playCursor / align;
    if (IsRangeLocked(frame * align, uint32_t(reach >= frames ? m_size : reach * align)))
    {
        return 0;
    }
    const uint8_t* source = m_memory.data();
    uint32_t produced = 0;
    uint64_t consumed = 0;
    for (; produced < outFrames; ++produced)
    {
        // A one-shot can end mid-block; the rest of destination is left unwritten and fewer bytes
        // are returned.
        if (!m_looping && frame >= frames)
        {
            break;
        }
        // The last frame blends toward frame 0 when looping and toward itself when not.
        const uint32_t next = frame + 1 < frames ? frame + 1 : (m_looping ? 0 : frame);
        const int64_t f = static_cast<int64_t>(m_fraction);
        for (uint32_t c = 0; c < outChannels; ++c)
        {
            // An output with more channels than a multi-channel sound repeats the sound's last
            // channel: stereo into four channels gives source channels 0, 1, 1, 1.
            const uint32_t from = (c < channels ? c : (channels == 1 ? 0 : channels - 1)) * width;
            const int64_t a = SampleAs16(source + size_t(frame) * align + from, width);
            const int64_t b = SampleAs16(source + size_t(next) * align + from, width);
            // a = 1000, b = 2000, f = 2^31 gives 1500.
            const int16_t out = static_cast<int16_t>((a * ((int64_t(1) << 32) - f) + b * f) >> 32);
            std::memcpy(destination + size_t(produced) * outAlign + 2 * c, &out, 2);
        }
        m_fraction += step;
        const uint64_t whole = m_fraction >> 32;
        m_fraction &= 0xFFFFFFFFull;
        consumed += whole;
        // For a one-shot the modulo is only a bound; the frame runs past the count and ends the
        // loop.
        frame = static_cast<uint32_t>((uint64_t(frame) + whole) % (m_looping ? frames : 0xFFFFFFFFull));
    }
    const uint32_t delivered = produced * outAlign;
    if (m_volume != 0)
    {
        ApplyVolume(destination, destination, delivered, 0, &output, m_volume);
    }
    ApplyPan(destination, delivered, &output, m_pan);
    // Only whole frames move the cursors; the part-frame stays in m_fraction for the next block.
    const uint64_t movedBytes = consumed * align;
    if (!m_notifications.empty())
    {
        NotifyPassed(m_playCursor, uint32_t(movedBytes > m_size ? m_size : movedBytes));
    }
    if (m_looping)
    {
        m_playCursor = uint32_t((m_playCursor + movedBytes) % m_size);
        m_writeCursor = uint32_t((m_writeCursor + movedBytes) % m_size);
    }
    else
    {
        const uint64_t end = m_playCursor + movedBytes;
        m_playCursor = uint32_t(end > m_size ? m_size : end);
        m_writeCursor = m_playCursor;
        // Stops at the last whole frame's end, which falls short of the size when the size is not
        // a multiple of the block align.
        if (m_playCursor >= frames * align)
        {
            StopLocked();
        }
    }
    return delivered;
}

} // namespace SoundPath
