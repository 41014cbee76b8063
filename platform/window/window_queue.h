// The script thread's window messages: one queue that the display back-end
// (or a test feed) posts into from any thread and that the yield loop pumps,
// a window procedure per window for dispatching, the keyboard state table
// and the cursor's visibility, clip rectangle and capture.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tessaly
{

using WindowId = void*;

// Message identifiers the run time looks at.
enum : uint32_t
{
    kMsgKeyDown = 0x100,
    kMsgKeyUp = 0x101,
    kMsgChar = 0x102,
    kMsgMouseMove = 0x200,
    kMsgLButtonDown = 0x201,
    kMsgLButtonUp = 0x202,
    kMsgLButtonDblClk = 0x203,
    kMsgRButtonDown = 0x204,
    kMsgRButtonUp = 0x205,
    kMsgRButtonDblClk = 0x206,
    kMsgMButtonDown = 0x207,
    kMsgMButtonUp = 0x208,
    kMsgMouseFirst = 0x200,
    kMsgMouseLast = 0x20E,
    kMsgTimer = 0x0113,
    kMsgClose = 0x0010, // the user asked to close the window (its close box)
    kMsgUser = 0x400,
};

// Bits 25 to 28 of a key message's lParam, which the system leaves
// reserved: the back-end that fetched the key from the window system puts
// the modifiers in as they were at that key, so that the character it gives
// does not depend on keys released before the message is read.
enum : uint32_t
{
    kKeyModifiersKnown = 1u << 25,
    kKeyShiftDown = 1u << 26,
    kKeyControlDown = 1u << 27,
    kKeyCapsLockOn = 1u << 28,
};

struct WindowMessage
{
    WindowId window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

struct WindowRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const WindowRect&) const = default;
};

using WindowProcedure = std::function<void(const WindowMessage&)>;

class WindowMessageQueue
{
public:
    // Appends a message; any thread.
    void Post(const WindowMessage& message);
    // The oldest message; false when the queue is empty. With remove the
    // message leaves the queue. Cheap when empty: no lock is taken.
    bool Peek(WindowMessage& message, bool remove);
    size_t GetCount() const;
    void Clear();

    // Key messages produce a character message, which is the next message
    // read (ahead of keys queued after its key: a fast typist's Enter must
    // not overtake the last character), as the system's US layout gives it under the modifiers the key
    // message carries (else the script thread's keyboard state): letters in
    // lower or upper case by Shift and Caps Lock (control characters with
    // Ctrl), digits, punctuation and the keypad, and Backspace, Tab, Enter
    // and Escape as their control characters.
    void Translate(const WindowMessage& message);
    // Calls the procedure of the message's window; messages of windows
    // without a procedure are dropped.
    void Dispatch(const WindowMessage& message);
    // A null procedure removes the window's.
    void SetProcedure(WindowId window, WindowProcedure procedure);

    // The window system's own input (a windowed display's keys, clicks and
    // window events) reaches the queue only when something fetches it: the
    // back-end that owns the windows installs that fetch here, and Peek runs
    // it first, but only on the thread that installed it (the window
    // system's events belong to that thread). An empty pump removes it.
    void SetPump(std::function<void()> pump);

    // Window timers: a timer posts kMsgTimer (wParam: its id) to its
    // window every period, on the performance counter. Reading the queue
    // (Peek) posts the timers that are due first, wherever it is read (the
    // run loop, the debugger's loop, a dialog's loop), at most one message
    // per timer however many periods have passed; the next is due one
    // period after now. Setting an existing id restarts it. The queue keeps
    // the timers, not the window table, so that no function of a module
    // that made a window is ever called from the queue. Any thread.
    void SetTimer(WindowId window, uintptr_t id, uint64_t periodTicks);
    bool KillTimer(WindowId window, uintptr_t id);
    void KillTimers(WindowId window);
    // Posts what is due now; how many were posted.
    int PostDueTimers();

    // The user closed the run's display window, or the window system asked
    // the program to quit: the run loop ends the run as the abort keys do.
    // Any thread; cheap to test, no lock.
    void RequestQuit() { m_quitRequested.store(true, std::memory_order_release); }
    // True once per request.
    bool TakeQuitRequest()
    {
        return m_quitRequested.load(std::memory_order_acquire) &&
               m_quitRequested.exchange(false, std::memory_order_acq_rel);
    }

private:
    void RunPump();
    // The earliest due time of all timers; called with m_timerLock held.
    void UpdateNextDue();

    struct Timer
    {
        uint64_t periodTicks = 0;
        uint64_t dueTicks = 0;
    };

    mutable std::mutex m_lock;
    std::deque<WindowMessage> m_messages;
    std::atomic<size_t> m_count{0};
    std::mutex m_procLock;
    std::map<WindowId, WindowProcedure> m_procedures;
    std::atomic<bool> m_hasPump{false};
    std::recursive_mutex m_pumpLock;
    std::function<void()> m_pump;
    std::thread::id m_pumpThread;
    bool m_inPump = false;
    std::atomic<bool> m_quitRequested{false};
    std::mutex m_timerLock;
    std::map<std::pair<WindowId, uintptr_t>, Timer> m_timers;
    // No timer: the maximum, so that a read of an empty queue stays one
    // atomic load.
    std::atomic<uint64_t> m_nextDue{UINT64_MAX};
};

// Whether a key is down (bit 7) or toggled (bit 0), per virtual-key code.
class KeyboardState
{
public:
    using Table = std::array<uint8_t, 256>;
    uint8_t GetKeyState(uint8_t key) const { return m_keys[key].load(std::memory_order_relaxed); }
    void SetKeyState(uint8_t key, uint8_t state) { m_keys[key].store(state, std::memory_order_relaxed); }
    Table GetAll() const;
    void SetAll(const Table& table);

private:
    std::array<std::atomic<uint8_t>, 256> m_keys{};
};

// A monochrome cursor picture: one bit per pixel in each mask, rows top to
// bottom, the most significant bit leftmost, rows padded to whole bytes.
// Both bits set inverts the screen; the and-bit alone is transparent; the
// xor-bit alone is white; neither is black.
struct CursorPicture
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t hotSpotX = 0;
    int32_t hotSpotY = 0;
    std::vector<uint8_t> andMask;
    std::vector<uint8_t> xorMask;
};

// The cursor as the display back-end shows it.
class CursorState
{
public:
    // The picture over the run's windows: the system's arrow until a shape
    // is set; a null shape hides the cursor there. Each change counts up the
    // serial so that the back-end realises a picture only when it changed.
    std::shared_ptr<const CursorPicture> GetShape() const;
    bool IsShapeSet() const;
    void SetShape(std::shared_ptr<const CursorPicture> shape);
    uint64_t GetShapeSerial() const;

    bool GetVisible() const;
    void SetVisible(bool visible);
    // The system hides the cursor while touch input is used, until the
    // mouse moves again (or a zero move is made): a suppressed cursor is not
    // shown whatever its shape. Changes count up the shape serial too.
    bool IsSuppressed() const;
    void SetSuppressed(bool suppressed);
    // No value: the cursor moves freely.
    std::optional<WindowRect> GetClip() const;
    void SetClip(std::optional<WindowRect> clip);
    WindowId GetCapture() const;
    void SetCapture(WindowId window);
    // Releases the capture only when the window holds it.
    void ReleaseCapture(WindowId window);

private:
    mutable std::mutex m_lock;
    bool m_bVisible = true;
    bool m_bSuppressed = false;
    std::optional<WindowRect> m_clip;
    WindowId m_capture = nullptr;
    std::shared_ptr<const CursorPicture> m_shape;
    bool m_bShapeSet = false;
    uint64_t m_nShapeSerial = 0;
};

// The process's one queue, keyboard state and cursor (the script thread's).
WindowMessageQueue& ScriptThreadMessages();
KeyboardState& ScriptThreadKeyboard();
CursorState& ScriptThreadCursor();

// A module that carries its own copy of this library hands it the ones the
// run loop serves (BaseKit's), before it makes any window, so that its
// windows' messages reach their procedures. Null keeps this copy's own.
void UseScriptThreadState(WindowMessageQueue* queue, KeyboardState* keyboard, CursorState* cursor);

} // namespace tessaly
