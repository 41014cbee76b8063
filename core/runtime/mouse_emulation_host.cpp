/*
 * Turns touch and pointer input into mouse button and move events for listeners. A single
 * process-wide host is created when the first listener is added and destroyed when the last one is
 * removed. While listeners are registered it holds the cursor capture on the default window. Touch
 * and Pointer convert coordinates to client coordinates with the origin from SetClientOrigin, pack
 * them, and pass them to Process, which calls each listener's handler. Each listener records its
 * button state and the last position, then runs OnUpdateAction.
 */
#include "core/runtime/mouse_emulation_host.h"

#include <algorithm>
#include <memory>

#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "platform/clock/counter.h"

namespace
{
std::unique_ptr<CMouseEmulationHost> g_pHost;
// -1 until DebugTouch reads the context value, then 0 or 1.
int32_t g_debugTouch = -1; // read once per process

tessaly::WindowId DefaultWindow()
{
    return qzxGetDefaultHWnd();
}
} // namespace

void CMouseActionListener::OnButtonDown(int button, int x, int y)
{
    // Only buttons 0 to 2 (left, right and middle, as Process maps them) are tracked; any other
    // index still updates the position and runs the action.
    if (button >= 0 && button < 3)
        m_buttons[button] = true;
    OnUpdateXY(x, y);
    OnUpdateAction();
}

void CMouseActionListener::OnButtonUp(int button, int x, int y)
{
    if (button >= 0 && button < 3)
        m_buttons[button] = false;
    OnUpdateXY(x, y);
    OnUpdateAction();
}

void CMouseActionListener::OnMove(int x, int y)
{
    OnUpdateXY(x, y);
    OnUpdateAction();
}

void CMouseActionListener::OnDblClk(int, int x, int y)
{
    // A double click changes no button state; only the position is taken.
    OnUpdateXY(x, y);
    OnUpdateAction();
}

void CMouseActionListener::OnUpdateXY(int x, int y)
{
    m_nX = x;
    m_nY = y;
}

CMouseEmulationHost::CMouseEmulationHost() = default;

CMouseEmulationHost::~CMouseEmulationHost()
{
    // Releasing here covers a host destroyed while capture is still held.
    tessaly::ScriptThreadCursor().ReleaseCapture(DefaultWindow());
}

int CMouseEmulationHost::Add(CMouseActionListener* listener)
{
    if (listener == nullptr)
        return -1;
    // There is no check for duplicates: a listener added twice gets every event twice.
    m_listeners.push_back(listener);
    tessaly::CursorState& cursor = tessaly::ScriptThreadCursor();
    // Capture is set only when the default window does not already hold it.
    if (cursor.GetCapture() != DefaultWindow())
        cursor.SetCapture(DefaultWindow());
    return 0;
}

int CMouseEmulationHost::Remove(CMouseActionListener* listener)
{
    if (listener)
    {
        auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
        if (it != m_listeners.end())
            m_listeners.erase(it);
    }
    // Runs for a null or unknown listener too, so capture is released whenever the list is empty.
    if (m_listeners.empty())
        tessaly::ScriptThreadCursor().ReleaseCapture(DefaultWindow());
    return 0;
}

void CMouseEmulationHost::Process(uint32_t message, uintptr_t, intptr_t lParam)
{
    const auto packed = static_cast<uint32_t>(lParam);
    // x is the low 16 bits and y the high 16 bits, each sign-extended: 0xFFFE0005 gives x 5 and y
    // -2.
    const int x = static_cast<int16_t>(packed & 0xFFFF);
    const int y = static_cast<int16_t>(packed >> 16);
    for (CMouseActionListener* listener : m_listeners)
    {
        // Messages other than move and the three button pairs are ignored; every listener gets the
        // same event, in list order.
        switch (message)
        {
        case tessaly::kMsgMouseMove:
            listener->OnMove(x, y);
            break;
        case tessaly::kMsgLButtonDown:
            listener->OnButtonDown(0, x, y);
            break;
        case tessaly::kMsgLButtonUp:
            listener->OnButtonUp(0, x, y);
            break;
        case tessaly::kMsgRButtonDown:
            listener->OnButtonDown(1, x, y);
            break;
        case tessaly::kMsgRButtonUp:
            listener->OnButtonUp(1, x, y);
            break;
        case tessaly::kMsgMButtonDown:
            listener->OnButtonDown(2, x, y);
            break;
        case tessaly::kMsgMButtonUp:
            listener->OnButtonUp(2, x, y);
            break;
        default:
            break;
        }
    }
}

void CMouseEmulationHost::SetClientOrigin(int32_t x, int32_t y)
{
    m_originX = x;
    m_originY = y;
}

bool CMouseEmulationHost::DebugTouch()
{
    // The first call reads Debug.Touch; later calls use the cached answer.
    if (g_debugTouch < 0)
        g_debugTouch = qzxGetContextValueLong("Debug.Touch") != 0 ? 1 : 0;
    return g_debugTouch != 0;
}

intptr_t CMouseEmulationHost::PackClient(int32_t clientX, int32_t clientY) const
{
    // The inverse of the unpacking in Process: clientX -3 and clientY 7 give 0x0007FFFD.
    const uint32_t packed =
        (static_cast<uint32_t>(clientY) << 16) | (static_cast<uint32_t>(clientX) & 0xFFFF);
    return static_cast<intptr_t>(static_cast<int32_t>(packed));
}

int CMouseEmulationHost::Touch(tessaly::WindowId, uint32_t message, uint32_t pointCount,
                               const TouchPointInfo* points)
{
    // Only the low 16 bits of the count are checked, and only the first point is used.
    if ((pointCount & 0xFFFF) == 0 || points == nullptr)
        return 0;
    const TouchPointInfo& point = points[0];
    if (!m_listeners.empty())
    {
        // Touch coordinates are divided by 100 before the origin is taken off: x 51234 with origin
        // 12 gives 500.
        const int32_t clientX = point.x / 100 - m_originX;
        const int32_t clientY = point.y / 100 - m_originY;
        if (DebugTouch())
            qzxDebugPrint("dwFlags %x, tx %d, ty %d, px %d, py %d", point.flags, point.x, point.y, clientX,
                          clientY);
        // A down flag wins over an up flag; with neither flag, the incoming message is passed on
        // unchanged.
        const uint32_t emulated = (point.flags & TouchPointInfo::FlagDown) ? tessaly::kMsgLButtonDown
                                  : (point.flags & TouchPointInfo::FlagUp) ? tessaly::kMsgLButtonUp
                                                                           : message;
        Process(emulated, 0, PackClient(clientX, clientY));
    }
    // Returns 1 even with no listeners, when nothing is sent.
    return 1;
}

int CMouseEmulationHost::Pointer(tessaly::WindowId, uint32_t, const PointerEventInfo* pointer)
{
    if (pointer == nullptr)
        return 0;
    uint32_t message = 0;
    // Only the listed button changes become messages; any other value returns 0 and reaches no
    // listener.
    switch (pointer->buttonChange)
    {
    case PointerEventInfo::FirstDown:
        message = tessaly::kMsgLButtonDown;
        break;
    case PointerEventInfo::FirstUp:
        message = tessaly::kMsgLButtonUp;
        break;
    case PointerEventInfo::SecondDown:
        message = tessaly::kMsgRButtonDown;
        break;
    case PointerEventInfo::SecondUp:
        message = tessaly::kMsgRButtonUp;
        break;
    case PointerEventInfo::ThirdDown:
        message = tessaly::kMsgMButtonDown;
        break;
    case PointerEventInfo::ThirdUp:
        message = tessaly::kMsgMButtonUp;
        break;
    default:
        return 0;
    }
    // Pointer coordinates are used as given, without the division by 100 that Touch applies.
    const int32_t clientX = pointer->x - m_originX;
    const int32_t clientY = pointer->y - m_originY;
    if (DebugTouch())
        qzxDebugPrint("type %d, dwTime %d, QPC %I64d, tx %d, ty %d, px %d, py %d", pointer->type,
                      pointer->time, static_cast<int64_t>(tessaly::PerformanceCounter()), pointer->x,
                      pointer->y, clientX, clientY);
    Process(message, 0, PackClient(clientX, clientY));
    return 1;
}

int32_t qzxAddMouseEmulationActionListener(CMouseActionListener* listener)
{
    if (!g_pHost)
        g_pHost = std::make_unique<CMouseEmulationHost>();
    // Add fails only for a null listener, which gives 0; otherwise the result is the listener
    // count after adding.
    if (g_pHost->Add(listener) != 0)
        return 0;
    return g_pHost->GetListenerCount();
}

int32_t qzxRemoveMouseEmulationActionListener(CMouseActionListener* listener)
{
    // -2 tells the caller there is no host, so no listener was registered.
    if (!g_pHost)
        return -2;
    const int32_t result = g_pHost->Remove(listener);
    // The host is destroyed with its last listener, and its destructor releases capture once more.
    if (g_pHost->GetListenerCount() == 0)
        g_pHost.reset();
    return result;
}

CMouseEmulationHost* qzxGetMouseEmulationHost()
{
    return g_pHost.get();
}
