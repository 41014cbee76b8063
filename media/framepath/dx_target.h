// The presentation target's interfaces, shared by FramePath and the display
// module that loads it: the target, its flip requests and reserved values
// (implemented by FramePath) and the clock, debug and context-value callbacks
// (implemented by the caller). COM-style: every interface starts with
// QueryInterface, AddRef and Release and is released by the side that
// received it. Times are signed 64-bit microseconds of the run's realtime
// clock, 0 meaning "not recorded"; truth values are one byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "common/guid.h"
#include "common/guid_text.h"
#include "platform/text/bstr.h"

namespace tessaly::display
{
class DisplayBackend;
class Surface;
} // namespace tessaly::display

namespace DxTarget
{

using HRESULT = int32_t;
using Boolean = uint8_t;
// A length-prefixed UTF-16 text allocated by the callee and freed by the
// caller with FreeBstr; null is the empty text.
using BSTR = char16_t*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// The window cannot be seen: the frame was not shown.
constexpr HRESULT DXGI_STATUS_OCCLUDED = static_cast<HRESULT>(0x087A0001u);
// The previous frame was still waiting for its blank past the deadline.
constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = static_cast<HRESULT>(0x887A000Au);

constexpr bool Failed(HRESULT hr)
{
    return hr < 0;
}

using ::IID_IUnknown;
constexpr GUID IID_IDxTarget = GuidLiteral("{89E6A7CC-4791-442B-B2BD-FD518AEAFD17}");
constexpr GUID IID_IReservedValue = GuidLiteral("{D37BD317-4498-4F6F-B389-005BC6B68A61}");
constexpr GUID IID_IFlipRequest = GuidLiteral("{0FC3A4C7-B5DD-43F7-AD49-66FBD26B2461}");
constexpr GUID IID_IClock = GuidLiteral("{CF9F6231-7A8A-4401-88AE-4D65A6DFD4BD}");
constexpr GUID IID_IDebug = GuidLiteral("{617E59C2-DAB6-48B9-8828-58A1215102BD}");
// The surface a target copies from (the display's working surface).
constexpr GUID IID_ISourceSurface = {
    0x13DDEAC5, 0x66EB, 0x40A2, {0x8E, 0x90, 0xA9, 0x7B, 0x42, 0x55, 0x88, 0x42}};
// The target's vertical-blank poll (IVerticalBlankPoll).
constexpr GUID IID_IVerticalBlankPoll = {
    0x5B2E8F41, 0x0C7D, 0x4A93, {0x9E, 0x16, 0x3F, 0xB4, 0x72, 0xD8, 0x05, 0xC9}};

// The caller's record of the scheduling the target's threads got
// (IThreadSchedulingNote), asked of the debug object the caller gives.
constexpr GUID IID_IThreadSchedulingNote = {
    0x8C41D2A7, 0x63B0, 0x4E1F, {0xA5, 0x2D, 0x91, 0x0E, 0x7B, 0x34, 0xC6, 0x58}};

// The error stages and the numbers of the target's string table.
enum ErrorStage : int32_t
{
    kStageNone = 0,
    kStageInitDevice = 1111,
    kStageInitTextureShader = 2222,
    kStageInitBuffers = 3333,
};

// The display window (the window layer's id); kept, never dereferenced.
using HWND = void*;

// The caller's window layer, asked for the display window's child windows
// (dialogs and panels shown over the display): each library keeps a window
// layer of its own, so the target cannot look at the caller's itself.
// Called on the presentation thread.
class IChildWindows
{
public:
    // Paints the window's visible child windows into the surface (the
    // window's client area, clipped to the surface), each at its place;
    // returns how many were visible.
    virtual int32_t PaintVisibleChildWindows(HWND window, tessaly::display::Surface& surface) = 0;

protected:
    ~IChildWindows() = default;
};

// The monitor a target presents on: the display back-end that drives it and
// the monitor's index in that back-end's topology, and the window layer
// that holds the display window's child windows (null: none are shown).
// The caller keeps both alive until the target reports IsClosed.
struct Monitor
{
    tessaly::display::DisplayBackend* backend = nullptr;
    int32_t index = 0;
    IChildWindows* childWindows = nullptr;
};
using HMONITOR = const Monitor*;

// The swap chain's frame statistics: frames shown so far, the blank the last
// of them was shown at, and the latest blank with its time in nanoseconds of
// the display's vertical-blank clock (the target's performance counter).
struct FrameStatistics
{
    uint32_t presentCount = 0;
    uint32_t presentRefreshCount = 0;
    uint32_t syncRefreshCount = 0;
    int64_t syncTimeNs = 0;
    int64_t syncGpuTime = 0;
};

class IUnknown
{
public:
    // E_POINTER for a null out pointer; E_NOINTERFACE (null stored) for an
    // identifier the object does not answer; S_OK with a reference added.
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IFlipRequest : public IUnknown
{
public:
    virtual int64_t GetRequestTime() = 0;
    virtual int64_t GetStartTime() = 0;
    virtual int64_t GetRenderedTime() = 0;
    virtual int64_t GetPresentCallTime() = 0;
    virtual int64_t GetPresentReturnTime() = 0;
    virtual int64_t GetPresentedTime() = 0;
    virtual int64_t GetVerticalBlankTime() = 0;
    // Records inside the request, valid while the caller holds it.
    virtual const FrameStatistics* GetRequestStatistics() = 0;
    virtual const FrameStatistics* GetPresentStatistics() = 0;
    virtual const FrameStatistics* GetPresentedStatistics() = 0;
    // True when the times cannot be trusted: no request time, a presented or
    // vertical-blank time not later than it, or a present that was occluded
    // or not seen on screen before its deadline.
    virtual Boolean IsTimingSuspect() = 0;
    virtual int64_t GetGpuDoneTime() = 0;
    // True when the vertical-blank time is only an estimate (the display
    // stamped no time on the frame: the present call's return, on the
    // blank model's grid).
    virtual Boolean IsVerticalBlankTimeEstimated() = 0;

protected:
    ~IFlipRequest() = default;
};

class IClock : public IUnknown
{
public:
    virtual uint32_t GetTimeMillisec() = 0;
    virtual int64_t GetTimeMicrosec() = 0;
    virtual double GetScale() = 0;

protected:
    ~IClock() = default;
};

class IDebug : public IUnknown
{
public:
    virtual void Print(const char16_t* text) = 0;

protected:
    ~IDebug() = default;
};

class IContextValue : public IUnknown
{
public:
    // The value's text; an empty text when absent.
    virtual BSTR GetContextValue(const char16_t* name) = 0;
    virtual int32_t GetContextValueLong(const char16_t* name) = 0;
    virtual void SetContextAttribute(const char16_t* name, const char16_t* value) = 0;

protected:
    ~IContextValue() = default;
};

// What a target reads of the caller's working surface.
struct SourceSurfaceDesc
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    int32_t bitsPerPixel = 0;
};

class ISourceSurface : public IUnknown
{
public:
    virtual HRESULT GetSurfaceDesc(SourceSurfaceDesc& out) = 0;
    // Locks the whole surface for reading: its first row and the distance
    // between rows. A failure leaves it unlocked.
    virtual HRESULT LockForRead(const uint8_t*& bits, int32_t& pitch) = 0;
    virtual HRESULT Unlock() = 0;

protected:
    ~ISourceSurface() = default;
};

class IDxTarget : public IUnknown
{
public:
    virtual Boolean IsFlipPending() = 0;
    virtual Boolean IsFlipRendered() = 0;
    virtual IFlipRequest* Flip() = 0;
    virtual void Redraw() = 0;
    virtual void SetSourceSurface(IUnknown* surface) = 0;
    virtual Boolean Initialize(IClock* clock, HMONITOR monitor, HWND window, int32_t width, int32_t height,
                               int32_t refreshHz) = 0;
    virtual void Close() = 0;
    virtual Boolean IsClosed() = 0;
    virtual IFlipRequest* GetFlipRequest(int32_t index) = 0;
    virtual IFlipRequest* GetCurrentFlipRequest() = 0;
    virtual uint32_t GetFlipRequestCount() = 0;
    virtual uint32_t GetFlipRequestHistoryLength() = 0;
    virtual void SetFlipRequestHistoryLength(int32_t length) = 0;
    virtual int64_t GetVerticalBlankTime(int32_t index) = 0;
    virtual uint32_t GetVerticalBlankCount() = 0;
    virtual uint32_t GetVerticalBlankHistoryLength() = 0;
    virtual void SetVerticalBlankHistoryLength(int32_t length) = 0;
    virtual int32_t GetErrorStage() = 0;
    virtual int32_t GetErrorNumber() = 0;
    virtual BSTR GetErrorText() = 0;
    virtual HRESULT GetErrorResult() = 0;
    virtual uint32_t GetOption() = 0;
    virtual void SetOption(uint32_t option) = 0;
    virtual int32_t GetPresentThreadPriority() = 0;
    virtual void SetPresentThreadPriority(int32_t priority) = 0;
    virtual void SetDebug(IDebug* debug) = 0;
    virtual void SetContextValue(IContextValue* contextValue) = 0;

protected:
    ~IDxTarget() = default;
};

class IReservedValue : public IUnknown
{
public:
    virtual int32_t GetReservedLong(int32_t id) = 0;
    virtual BSTR GetReservedString(int32_t id) = 0;
    virtual int64_t GetReservedInt64(int32_t id) = 0;
    virtual void SetReservedLong(int32_t id, int32_t value) = 0;
    virtual void SetReservedString(int32_t id, const char16_t* text) = 0;
    virtual void SetReservedInt64(int32_t id, int64_t value) = 0;

protected:
    ~IReservedValue() = default;
};

// Records the display's latest vertical blank in the target's history, as
// one pass of the vertical-blank thread does, so that a caller that polls
// sees every blank whether or not that thread runs and whether or not it
// flips. Cheap when no new blank has come since the last call.
class IVerticalBlankPoll : public IUnknown
{
public:
    virtual void PollVerticalBlank() = 0;

protected:
    ~IVerticalBlankPoll() = default;
};

// Told by each of the target's threads once it has taken its priority:
// its name, the thread priority it was given, and what the system gave it
// (the scheduling policy, the static priority of a real-time policy, the
// nice value).
class IThreadSchedulingNote : public IUnknown
{
public:
    virtual void NoteThreadScheduling(const char16_t* thread, int32_t requested, int32_t policy,
                                      int32_t priority, int32_t nice) = 0;

protected:
    ~IThreadSchedulingNote() = default;
};

// The reserved text that names the caller's display device; the target's
// context values are read under this name followed by a suffix.
constexpr int32_t kReservedDeviceName = -800;

// The library's one export: takes the caller's debug-print function and
// returns a new target's IUnknown with one reference, or null.
using DebugPrintFunction = void (*)(const char16_t* text);
using CreateDxTargetFunction = IUnknown* (*)(DebugPrintFunction print);
constexpr const char* kCreateDxTargetName = "CreateDxTarget";

// BSTR texts are allocated and freed by the shared helpers.
using tessaly::AllocBstr;
using tessaly::FreeBstr;

// Waits until the target reports IsClosed or the timeout has passed on the
// monotonic clock (never on the run's realtime clock, which a paused run
// stops). True when it closed.
inline bool WaitUntilClosed(IDxTarget& target, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        if (target.IsClosed())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace DxTarget
