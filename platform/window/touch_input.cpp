/*
 * Keeps all touch state behind one mutex: a map from window to its registration, gestures and
 * properties, and a map from handle to stored points. Post stores points only for a registered
 * window and queues a touch message carrying the handle, which a reader later reads and closes.
 * PostAtScreen snapshots the registered windows and the rectangle query under the lock, then calls
 * the query and Post without holding it.
 */
#include "platform/window/touch_input.h"

#include <algorithm>
#include <cstdint>

namespace tessaly
{

bool TouchInput::RegisterWindow(WindowId window, uint32_t flags)
{
    if (!window)
        return false;
    std::lock_guard guard(m_lock);
    // operator[] creates an entry when absent, so registering keeps any gestures and properties
    // already set. Each registration gets a new, higher order.
    WindowEntry& entry = m_windows[window];
    entry.registered = true;
    entry.flags = flags;
    entry.order = m_nextOrder++;
    return true;
}

bool TouchInput::UnregisterWindow(WindowId window)
{
    std::lock_guard guard(m_lock);
    auto it = m_windows.find(window);
    if (it == m_windows.end() || !it->second.registered)
        return false;
    // Only the flag is cleared, so gestures and properties survive, whereas ForgetWindow erases
    // the whole entry.
    it->second.registered = false;
    return true;
}

bool TouchInput::IsRegistered(WindowId window, uint32_t* flags) const
{
    std::lock_guard guard(m_lock);
    auto it = m_windows.find(window);
    if (it == m_windows.end() || !it->second.registered)
        return false;
    if (flags)
        *flags = it->second.flags;
    return true;
}

bool TouchInput::SetGestureConfig(WindowId window, std::span<const GestureConfig> configs)
{
    if (!window)
        return false;
    std::lock_guard guard(m_lock);
    // Setting gestures creates an entry without registering the window.
    m_windows[window].gestures.assign(configs.begin(), configs.end());
    return true;
}

std::vector<GestureConfig> TouchInput::GetGestureConfig(WindowId window) const
{
    std::lock_guard guard(m_lock);
    auto it = m_windows.find(window);
    return it == m_windows.end() ? std::vector<GestureConfig>{} : it->second.gestures;
}

void TouchInput::SetProperty(WindowId window, const std::string& name, intptr_t value)
{
    if (!window)
        return;
    std::lock_guard guard(m_lock);
    m_windows[window].properties[name] = value;
}

intptr_t TouchInput::GetProperty(WindowId window, const std::string& name) const
{
    std::lock_guard guard(m_lock);
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return 0;
    auto p = it->second.properties.find(name);
    return p == it->second.properties.end() ? 0 : p->second;
}

void TouchInput::ForgetWindow(WindowId window)
{
    std::lock_guard guard(m_lock);
    m_windows.erase(window);
}

void TouchInput::SetDigitizer(uint32_t readiness, int32_t maxTouches)
{
    std::lock_guard guard(m_lock);
    m_digitizer = readiness;
    // Negative counts are clamped, so -3 is stored as 0.
    m_maxTouches = maxTouches < 0 ? 0 : maxTouches;
}

uint32_t TouchInput::GetDigitizer() const
{
    std::lock_guard guard(m_lock);
    return m_digitizer;
}

int32_t TouchInput::GetMaxTouches() const
{
    std::lock_guard guard(m_lock);
    return m_maxTouches;
}

intptr_t TouchInput::Store(std::span<const TouchPoint> points)
{
    std::lock_guard guard(m_lock);
    // The map is ordered by handle, so begin() is the smallest handle. Entries are erased until
    // there is room for one more.
    while (m_records.size() >= kMaxOpenRecords)
        m_records.erase(m_records.begin());
    const intptr_t handle = m_nextHandle;
    // Handles only grow; past the largest value they start again at 1.
    m_nextHandle = m_nextHandle == INTPTR_MAX ? 1 : m_nextHandle + 1;
    m_records[handle].assign(points.begin(), points.end());
    return handle;
}

bool TouchInput::Read(intptr_t handle, std::vector<TouchPoint>& out) const
{
    std::lock_guard guard(m_lock);
    auto it = m_records.find(handle);
    if (it == m_records.end())
        return false;
    out = it->second;
    return true;
}

bool TouchInput::Close(intptr_t handle)
{
    std::lock_guard guard(m_lock);
    return m_records.erase(handle) != 0;
}

size_t TouchInput::GetOpenCount() const
{
    std::lock_guard guard(m_lock);
    return m_records.size();
}

bool TouchInput::Post(WindowId window, std::span<const TouchPoint> points, WindowMessageQueue& queue)
{
    // Registration is checked before Store, so a refused post leaves no record behind.
    if (points.empty() || !IsRegistered(window))
        return false;
    const intptr_t handle = Store(points);
    // wParam keeps only the low 16 bits of the count, so 70000 points give 4464.
    queue.Post(WindowMessage{window, kMsgTouch, static_cast<uintptr_t>(points.size() & 0xFFFF), handle});
    return true;
}

bool TouchInput::PostAtScreen(std::span<const TouchPoint> points, WindowMessageQueue& queue)
{
    if (points.empty())
        return false;
    std::vector<std::pair<uint64_t, WindowId>> candidates;
    RectQuery query;
    {
        std::lock_guard guard(m_lock);
        // The query is copied so it can be called after the lock is released. Calling Post here
        // would deadlock, since Post locks m_lock again.
        query = m_rectQuery;
        for (const auto& [window, entry] : m_windows)
            if (entry.registered)
                candidates.emplace_back(entry.order, window);
    }
    if (!query)
        return false;
    // Sorting the pairs in reverse puts the highest order, the most recently registered window,
    // first.
    std::sort(candidates.rbegin(), candidates.rend());
    // Integer division turns hundredths into pixels: 200000 becomes 2000.
    const int32_t x = points[0].x / 100;
    const int32_t y = points[0].y / 100;
    for (const auto& [order, window] : candidates)
    {
        WindowRect r;
        // A window whose query fails is skipped. A point on the right or bottom edge is outside.
        if (query(window, r) && x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return Post(window, points, queue);
    }
    return false;
}

void TouchInput::SetRectQuery(RectQuery query)
{
    std::lock_guard guard(m_lock);
    m_rectQuery = std::move(query);
}

void TouchInput::Reset()
{
    std::lock_guard guard(m_lock);
    m_windows.clear();
    m_records.clear();
    m_nextOrder = 1;
    m_digitizer = 0;
    m_maxTouches = 0;
    m_rectQuery = {};
}

TouchInput& SystemTouch()
{
    // A function-local static, made on the first call and shared by every later caller.
    static TouchInput touch;
    return touch;
}

} // namespace tessaly
