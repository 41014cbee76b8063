// The DirectSound-shaped interfaces that SoundPath's objects offer and that
// the sound module drives: a device that creates buffers, and buffers with
// locks, cursors, volume and pan. The records keep their field order; their
// sizes are those of this 64-bit build (a buffer description holds a native
// pointer), and sizes are checked against these records, not Windows' own.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/guid.h"
#include "platform/text/bstr.h"

namespace dsound
{

using HRESULT = int32_t;
using VARIANT_BOOL = int16_t;
// A length-prefixed UTF-16 text allocated by the callee and freed by the
// caller with FreeBstr.
using BSTR = char16_t*;

constexpr VARIANT_BOOL VariantTrue = -1;
constexpr VARIANT_BOOL VariantFalse = 0;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// The Win32 "not found" error as an HRESULT: no driver could be opened.
constexpr HRESULT E_NOT_FOUND = static_cast<HRESULT>(0x80070490u);

inline bool Failed(HRESULT hr)
{
    return hr < 0;
}

// The one GUID type of the common library, so that the emulation's objects
// share their reference-counted base with the other media libraries.
using GUID = ::GUID;
using IID = GUID;

using ::IID_IUnknown;
constexpr IID IID_IDirectSound = {
    0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
constexpr IID IID_IDirectSoundBuffer = {
    0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

#pragma pack(push, 1)
// 18 bytes, as stored in files and compared byte for byte.
struct WAVEFORMATEX
{
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// The short description (without the 3D algorithm) that a primary buffer
// keeps.
struct DSBUFFERDESC1
{
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwBufferBytes;
    uint32_t dwReserved;
    WAVEFORMATEX* lpwfxFormat;
};

struct DSBUFFERDESC
{
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwBufferBytes;
    uint32_t dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    GUID guid3DAlgorithm;
};

struct DSBCAPS
{
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwBufferBytes;
    uint32_t dwUnlockTransferRate;
    uint32_t dwPlayCpuOverhead;
};
static_assert(sizeof(DSBCAPS) == 20);

struct DSCAPS
{
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t values[22];
};

// Buffer-capability flags.
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr uint32_t DSBCAPS_STATIC = 0x2;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x40;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
constexpr uint32_t DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
// Lock, play and status values.
constexpr uint32_t DSBLOCK_FROMWRITECURSOR = 0x1;
constexpr uint32_t DSBLOCK_ENTIREBUFFER = 0x2;
constexpr uint32_t DSBPLAY_LOOPING = 0x1;
constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
constexpr uint32_t DSBSTATUS_LOOPING = 0x4;
// Cooperative levels.
constexpr uint32_t DSSCL_NORMAL = 1;
constexpr uint32_t DSSCL_PRIORITY = 2;
constexpr uint32_t DSSCL_EXCLUSIVE = 3;
// Volume and pan in hundredths of a decibel.
constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr int32_t DSBPAN_LEFT = -10000;
constexpr int32_t DSBPAN_RIGHT = 10000;

class IUnknown
{
public:
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IDirectSoundBuffer;

class IDirectSound : public IUnknown
{
public:
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                      IUnknown* outer) = 0;
    virtual HRESULT GetCaps(DSCAPS* caps) = 0;
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
    // `window` is the caller's window handle.
    virtual HRESULT SetCooperativeLevel(void* window, uint32_t level) = 0;
    virtual HRESULT Compact() = 0;
    virtual HRESULT GetSpeakerConfig(uint32_t* config) = 0;
    virtual HRESULT SetSpeakerConfig(uint32_t config) = 0;
    virtual HRESULT Initialize(const GUID* device) = 0;

protected:
    ~IDirectSound() = default;
};

class IDirectSoundBuffer : public IUnknown
{
public:
    virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
    virtual HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format, uint32_t size, uint32_t* written) = 0;
    virtual HRESULT GetVolume(int32_t* volume) = 0;
    virtual HRESULT GetPan(int32_t* pan) = 0;
    virtual HRESULT GetFrequency(uint32_t* frequency) = 0;
    virtual HRESULT GetStatus(uint32_t* status) = 0;
    virtual HRESULT Initialize(IDirectSound* device, const DSBUFFERDESC* desc) = 0;
    virtual HRESULT Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* length1, void** region2,
                         uint32_t* length2, uint32_t flags) = 0;
    virtual HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    virtual HRESULT SetCurrentPosition(uint32_t position) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(int32_t volume) = 0;
    virtual HRESULT SetPan(int32_t pan) = 0;
    virtual HRESULT SetFrequency(uint32_t frequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* region1, uint32_t length1, void* region2, uint32_t length2) = 0;
    virtual HRESULT Restore() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};

// An output that plays behind the play cursor it answers (a box fed over
// USB, whose cursor is an estimate between its reports) may not have played
// a sound's last bytes yet when the cursor shows them played. A sound that
// ends by itself is stopped through this interface, so that those bytes
// are still heard; a plain Stop cuts the output at once.
// {6A0D5E21-3C4B-4F7E-9B12-7E5D2C1A9F40}
constexpr IID IID_IDirectSoundBufferEnd = {
    0x6A0D5E21, 0x3C4B, 0x4F7E, {0x9B, 0x12, 0x7E, 0x5D, 0x2C, 0x1A, 0x9F, 0x40}};

class IDirectSoundBufferEnd : public IUnknown
{
public:
    // Stops the buffer as Stop does for its caller, but the output goes on
    // to the byte before offset `end` where the play cursor last passed it,
    // then is silent. A buffer not playing stays as it is.
    virtual HRESULT StopAtEnd(uint32_t end) = 0;

protected:
    ~IDirectSoundBufferEnd() = default;
};

// An output that takes a playing buffer's bytes before its play cursor
// reaches them says how far ahead it reads: a box fed a mix block at a time
// reads the whole next block, and the box holds some more, ahead of the
// sound it plays; an output that mixes a period at a time takes the whole
// period at once, and its cursor moves on by as much. A sound that streams
// through a ring refilled behind the play cursor makes its ring long enough
// that the output never reads a part not refilled yet: it would hear the
// ring's last pass there.
// {3E8B1F52-6D47-4C0A-A1E3-5B9F2D7C4E18}
constexpr IID IID_IDirectSoundReadAhead = {
    0x3E8B1F52, 0x6D47, 0x4C0A, {0xA1, 0xE3, 0x5B, 0x9F, 0x2D, 0x7C, 0x4E, 0x18}};

class IDirectSoundReadAhead : public IUnknown
{
public:
    // The most sound, in microseconds, that the output may read of a
    // playing buffer beyond its play cursor, or move the cursor on by at
    // once, with the settings it has now and those it was asked to take
    // next.
    virtual HRESULT GetReadAhead(uint32_t* microseconds) = 0;

protected:
    ~IDirectSoundReadAhead() = default;
};

// A ring sized for the read-ahead its output answered at its load holds no
// more: an output asked later to read further ahead (a larger block set by
// the script) would read parts not refilled yet. The ring's owner says on
// the buffer how far ahead it may be read, and an output that can take
// smaller steps takes steps no larger while the buffer plays.
// {97285EA0-7D18-422B-A642-9F3DE3C578DC}
constexpr IID IID_IDirectSoundBufferReadAheadLimit = {
    0x97285EA0, 0x7D18, 0x422B, {0xA6, 0x42, 0x9F, 0x3D, 0xE3, 0xC5, 0x78, 0xDC}};

class IDirectSoundBufferReadAheadLimit : public IUnknown
{
public:
    // The most sound, in microseconds, that the output may read of the
    // buffer beyond its play cursor while it plays; 0: no limit.
    virtual HRESULT SetReadAheadLimit(uint32_t microseconds) = 0;

protected:
    ~IDirectSoundBufferReadAheadLimit() = default;
};

// {B0210783-89CD-11D0-AF08-00A0C925CD16}
constexpr IID IID_IDirectSoundNotify = {
    0xB0210783, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};

// The offset that stands for the buffer's stop.
constexpr uint32_t DSBPN_OFFSETSTOP = 0xFFFFFFFF;
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr uint32_t DSBFREQUENCY_ORIGINAL = 0;
constexpr uint32_t DSBFREQUENCY_MIN = 100;
constexpr uint32_t DSBFREQUENCY_MAX = 200000;

// The event a notification sets: any object with Set, here the platform's
// event.
class INotifyEvent
{
public:
    virtual void Set() = 0;

protected:
    ~INotifyEvent() = default;
};

struct DSBPOSITIONNOTIFY
{
    uint32_t dwOffset;
    INotifyEvent* hEventNotify;
};

class IDirectSoundNotify : public IUnknown
{
public:
    // Replaces the positions (0 clears them); only while the buffer is
    // stopped, else DSERR_INVALIDCALL.
    virtual HRESULT SetNotificationPositions(uint32_t count, const DSBPOSITIONNOTIFY* positions) = 0;

protected:
    ~IDirectSoundNotify() = default;
};

// BSTR texts are allocated and freed by the shared helpers.
using tessaly::AllocBstr;
using tessaly::FreeBstr;

} // namespace dsound
