/*
 * Polls one attached joystick, queues its button changes as records, and carries its position to a
 * shared cursor, to input filters and to target observations. OpenDevice picks the joystick by its
 * one-based index in a module-wide list built on first use. Init, which only acts once the device
 * is open, finds the cursor provider and derives the area the axes spread over. UpdateRawInputData
 * then reads the state at each poll. Only the device held in g_attached moves the cursor or
 * changes its limits. Button responses are a digit below ten and "{JOYn}" from ten on, with a
 * minus after the brace for releases.
 */
#include "devices/joystick/joystick_device.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "common/rte_ptr.h"
#include "core/runtime/clock.h"
#include "core/runtime/input_filter_device.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/target_manager.h"
#include "devices/common/device_info.h"
#include "devices/common/display_calls.h"
#include "devices/joystick/joystick_responses.h"
#include "devices/joystick/stickkit_strings.h"
#include "devices/pointer/mouse_input_device_proxy.h"
#include "platform/text/format.h"

namespace
{

// The module's list of attached joysticks, made once.
std::optional<std::vector<std::string>> g_joysticks;
// The one device that drives the cursor, if any, and where it last put it.
CJoystickInputDevice* g_attached = nullptr;
// Module-wide, so the cursor is only moved when the mapped position differs from where an attached
// device last put it.
int32_t g_lastCursorX = 0;
int32_t g_lastCursorY = 0;

// Without a display to ask, the rectangle the axes spread over.
constexpr JoystickRect kDefaultScreen{0, 0, 1024, 768};

tessaly::WindowRect ToWindowRect(const JoystickRect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// Strips leading and trailing spaces and tabs, and a blank name becomes empty. Example: "  Pad
// 1\t" starts at 2 and ends at 6, giving "Pad 1".
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

// Both rectangles start as the default screen, so the position mapping has values before Init
// replaces them.
CJoystickInputDevice::CJoystickInputDevice() : m_limits(kDefaultScreen), m_bounds(kDefaultScreen)
{
    SetTargetsSupported(true);
}

CJoystickInputDevice::~CJoystickInputDevice()
{
    // Clears the module-wide pointer so that no later poll or call reaches a destroyed device.
    if (g_attached == this)
        g_attached = nullptr;
}

void CJoystickInputDevice::ForgetJoystickList()
{
    g_joysticks.reset();
}

void CJoystickInputDevice::Shutdown()
{
    if (g_attached == this)
        g_attached = nullptr;
    Close();
    DropCursorProvider();
    CInputDevice::Shutdown();
}

// Drops any earlier provider first, so a search that finds nothing leaves none. It then takes the
// first device, in index order from 1 to the count inclusive, that implements the cursor proxy
// interface.
void CJoystickInputDevice::FindCursorProvider()
{
    DropCursorProvider();
    const uint32_t count = CDevice::GetDeviceCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteObject> device;
        device.Attach(CDevice::GetDeviceAt(i));
        if (auto* cursor = dynamic_cast<IMouseInputDeviceProxy*>(device.Get()))
        {
            m_pCursorOwner = device.Get();
            m_pCursor = cursor;
            return;
        }
    }
}

void CJoystickInputDevice::DropCursorProvider()
{
    m_pCursor = nullptr;
    m_pCursorOwner = nullptr;
}

void CJoystickInputDevice::Close()
{
    DropCursorProvider();
    CInputDevice::Close();
}

void CJoystickInputDevice::SetCursor(int32_t shape)
{
    // The shape is stored even when the device is not attached, so ShowCursor and Resume can
    // reapply it later.
    m_nCursor = shape;
    if (g_attached == this && m_pCursor != nullptr)
        m_pCursor->SetCursor(shape);
}

void CJoystickInputDevice::ShowCursor(bool visible)
{
    // Showing the cursor reapplies the stored shape, which SetCursor only passes to the proxy
    // while this device is attached.
    if (GetState() != StateOpen || m_pCursor == nullptr)
        return;
    m_pCursor->ShowCursor(visible);
    if (visible)
        SetCursor(m_nCursor);
}

bool CJoystickInputDevice::IsCursorVisible() const
{
    return m_pCursor != nullptr && m_pCursor->IsCursorVisible();
}

void CJoystickInputDevice::SetCursorLimits(const JoystickRect& rect)
{
    m_limits = rect;
    if (g_attached == this && m_pCursor != nullptr)
    {
        const tessaly::WindowRect limits = ToWindowRect(m_limits);
        m_pCursor->SetCursorLimits(&limits);
    }
}

void CJoystickInputDevice::Suspend()
{
    if (GetState() == StateOpen && m_pCursor != nullptr)
    {
        // Stored so that Resume can hide the cursor again, since it is forced visible during the
        // suspension.
        m_bCursorVisibleAtSuspend = m_pCursor->IsCursorVisible();
        ShowCursor(true);
        // The arrow while suspended; the shape the script chose stays.
        if (g_attached == this)
            m_pCursor->SetCursor(1);
    }
    CInputDevice::Suspend();
}

void CJoystickInputDevice::Resume()
{
    CInputDevice::Resume();
    if (GetState() == StateOpen && m_pCursor != nullptr)
    {
        // Restores the visibility seen at Suspend, then the script's shape in place of the arrow.
        if (!m_bCursorVisibleAtSuspend)
            m_pCursor->ShowCursor(false);
        SetCursor(m_nCursor);
    }
}

// Errors are stored on the device, not thrown. A failure returns 0 when the device emulates
// another and 1 when it does not.
uint32_t CJoystickInputDevice::OpenDevice()
{
    SetLastErrorNumber(0);
    SetLastErrorMessage("");
    CloseDevice();
    CRtePtr<CInputDevice> emulated;
    emulated.Attach(GetEmulatedDevice());
    auto fail = [&](const CRteException& error) -> uint32_t
    {
        SetLastErrorNumber(static_cast<int32_t>(error.ErrNum()));
        SetLastErrorMessage(error.ErrMsg());
        CloseDevice();
        return emulated ? 0 : 1;
    };
    m_nButtonCount = kButtonCount;
    m_state = {};
    // The joystick list is built once and reused by every device until ForgetJoystickList clears
    // it.
    if (!g_joysticks)
        g_joysticks = tessaly::ListJoysticks();
    // At most eight joysticks can be addressed. The index is one-based, so with three listed only
    // 1 to 3 open.
    const auto count = static_cast<int32_t>(std::min<size_t>(g_joysticks->size(), 8));
    if (m_nJoystickIndex < 1 || m_nJoystickIndex > count)
        return fail(stickkit::Error(stickkit::kNoJoystick, m_nJoystickIndex, count));
    m_strDeviceSystemName = Trimmed((*g_joysticks)[static_cast<size_t>(m_nJoystickIndex - 1)]);
    m_pJoystick = tessaly::OpenJoystick(m_nJoystickIndex - 1);
    if (!m_pJoystick)
        return fail(stickkit::Error(stickkit::kAcquireFailed, 0xFFFFFFFFu));
    // The first target observation is due at once.
    m_nNextSample = Now();
    return 0;
}

void CJoystickInputDevice::CloseDevice()
{
    m_pJoystick.reset();
    m_nNextSample = 0;
    CInputDevice::CloseDevice();
}

void CJoystickInputDevice::Init()
{
    // Calling Init before a successful open does nothing, so the cursor provider and the area stay
    // as they were.
    if (GetState() != StateOpen)
        return;
    CInputDevice::Init();
    FindCursorProvider();
    // The axes spread over the display window in experiment coordinates. Its
    // last pixel is mapped and the rectangle ends one past it, so that the
    // cursor reaches every pixel of the display. Without a display window
    // the default screen stands in for the virtual screen.
    JoystickRect area = kDefaultScreen;
    devices::DisplayRect window;
    if (devices::GetDisplayWindowScreenRect(window) && window.right > window.left &&
        window.bottom > window.top)
    {
        int32_t right = 0;
        int32_t bottom = 0;
        devices::MapScreenToExperiment(window.left, window.top, area.left, area.top);
        // Example: a window from (100, 50) to (500, 350) at two experiment pixels per screen pixel
        // maps (100, 50) to (0, 0). Its last pixel (499, 349) maps to (798, 598), so the area runs
        // from 0,0 to 799,599.
        devices::MapScreenToExperiment(window.right - 1, window.bottom - 1, right, bottom);
        area.right = right + 1;
        area.bottom = bottom + 1;
    }
    m_bounds = area;
    SetCursorLimits(area);
    if (m_bShowCursorOnOpen)
        ShowCursor(true);
    // The device keeps the cursor after Init only if it already held it, so opening never takes
    // the cursor from another device.
    SetAttachToMouseCursor(m_bAttachToMouseCursor && g_attached == this);
}

void CJoystickInputDevice::SetAttachToMouseCursor(bool attach)
{
    // Attaching takes the cursor from any other device. That device then reads as detached through
    // GetAttachToMouseCursor, even though its own flag stays set.
    m_bAttachToMouseCursor = attach;
    if (attach)
        g_attached = this;
    else if (g_attached == this)
        g_attached = nullptr;
    if (g_attached == this && m_pCursor != nullptr)
    {
        const tessaly::WindowRect limits = ToWindowRect(m_limits);
        m_pCursor->SetCursorLimits(&limits);
    }
}

bool CJoystickInputDevice::GetAttachToMouseCursor() const
{
    return m_bAttachToMouseCursor && g_attached == this;
}

void CJoystickInputDevice::SetTargetSampleInterval(int32_t ms)
{
    // A changed interval restarts the schedule from now, but only when a clock is there to read.
    if (ms == m_nTargetSampleInterval)
        return;
    m_nTargetSampleInterval = ms;
    if (GetClock() != nullptr)
        m_nNextSample = Now();
}

CJoystickPositionData* CJoystickInputDevice::Snapshot() const
{
    // A new object with one reference, which each caller drops after handing it on.
    return new CJoystickPositionData(m_state, m_bounds, m_limits);
}

CJoystickPosition* CJoystickInputDevice::GetPosition()
{
    CJoystickPositionData* data = Snapshot();
    auto* position = new CJoystickPosition(data);
    CReferencedObject::DropReference(data);
    return position;
}

bool CJoystickInputDevice::ReadState()
{
    CClock* clock = GetClock();
    // Nothing is read without an open joystick and a clock, whose microsecond time stamps the
    // state.
    if (!m_pJoystick || clock == nullptr)
        return false;
    tessaly::JoystickState state;
    // A joystick that is gone reads no change; its events show at the next
    // read that succeeds.
    if (!m_pJoystick->Read(state))
        return false;
    const uint64_t time = clock->GetTimeMicrosec();
    // An unchanged state moves neither the previous state nor its time, so m_previous holds the
    // last state that differed.
    if (state == m_state)
        return false;
    m_previous = m_state;
    m_nPreviousTime = m_nStateTime;
    m_state = state;
    m_nStateTime = time;
    return true;
}

void CJoystickInputDevice::UpdateRawInputData(bool skip)
{
    if (skip || GetState() != StateOpen)
        return;
    const bool changed = ReadState();
    const uint32_t now = Now();
    // The filters (the slide controls' button device) see the state at
    // every poll and each button's change, collected or not.
    DispatchFilter(CRawInputFilterData::ActionState, 0, now, nullptr);
    if (changed)
    {
        // One snapshot is shared by every record of this poll, and it is made only when the first
        // record is queued.
        CJoystickPositionData* snapshot = nullptr;
        for (int32_t i = 0; i < m_nButtonCount; ++i)
        {
            const auto b = static_cast<size_t>(i);
            if (m_state.buttons[b] == m_previous.buttons[b])
                continue;
            // Bit 0x80 of a button byte marks it pressed. Records and filters number buttons from
            // 1.
            const bool pressed = (m_state.buttons[b] & 0x80) != 0;
            CRef<CRawInputData> record;
            // HandlePresses and HandleReleases decide whether the change is collected. When it is
            // not, the filter still sees the change, with a null record.
            if (pressed ? HandlePresses() : HandleReleases())
            {
                if (snapshot == nullptr)
                    snapshot = Snapshot();
                record.Attach(new CRawInputData());
                record->SetTime(now);
                record->SetData(static_cast<uint32_t>(i + 1));
                record->SetState(pressed ? 1 : 0);
                record->SetReferencedObject(snapshot);
                record->SetDeviceSequence(IncrementDeviceSequence());
                GetRawInputDataQueue().AddItem(record.Get());
            }
            DispatchFilter(pressed ? CRawInputFilterData::ActionPress : CRawInputFilterData::ActionRelease,
                           i + 1, now, record.Get());
        }
        CReferencedObject::DropReference(snapshot);
        // In management mode, or when the device is not attached, the cursor is left alone.
        // SetCursorPos is called only when the position actually changes.
        if (!GetManagementMode() && g_attached == this && m_pCursor != nullptr)
        {
            const int32_t x = CJoystickPositionData::Cursor(m_state.x, m_bounds.left, m_bounds.right,
                                                            m_limits.left, m_limits.right);
            const int32_t y = CJoystickPositionData::Cursor(m_state.y, m_bounds.top, m_bounds.bottom,
                                                            m_limits.top, m_limits.bottom);
            if (x != g_lastCursorX || y != g_lastCursorY)
            {
                m_pCursor->SetCursorPos(x, y);
                g_lastCursorX = x;
                g_lastCursorY = y;
            }
        }
    }
    if (!GetManagementMode() && m_nTargetSampleInterval != 0)
    {
        CRtePtr<CTargetManager> targets;
        targets.Attach(GetTargetManager());
        // The unsigned difference is below 2^31 once now has reached the due time, which holds
        // across wrap-around of the clock. Example: due at 100, now 99 gives 0xFFFFFFFF and is
        // skipped, while now 100 gives 0 and is observed.
        if (targets && targets->GetEnabled() && now - m_nNextSample < 0x80000000u)
        {
            targets->AddObservation(CJoystickPositionData::Cursor(m_state.x, m_bounds.left, m_bounds.right,
                                                                  m_limits.left, m_limits.right),
                                    CJoystickPositionData::Cursor(m_state.y, m_bounds.top, m_bounds.bottom,
                                                                  m_limits.top, m_limits.bottom),
                                    now, nullptr);
            // Advancing the due time by the interval, not from now, keeps observations on a fixed
            // grid. After a gap, each poll adds one observation until the due time passes now.
            m_nNextSample += static_cast<uint32_t>(m_nTargetSampleInterval);
        }
    }
}

void CJoystickInputDevice::DispatchFilter(int32_t action, int32_t code, uint32_t time, CRawInputData* record)
{
    int32_t x = CJoystickPositionData::Cursor(m_state.x, m_bounds.left, m_bounds.right, m_limits.left,
                                              m_limits.right);
    int32_t y = CJoystickPositionData::Cursor(m_state.y, m_bounds.top, m_bounds.bottom, m_limits.top,
                                              m_limits.bottom);
    // The cursor mapping is in experiment coordinates; a windowed run's
    // filters work on the screen.
    if (qzxGetWindowed())
    {
        const int32_t ex = x;
        const int32_t ey = y;
        devices::MapExperimentToScreen(ex, ey, x, y);
    }
    CRawInputFilterData data;
    data.Kind = CRawInputFilterData::KindPointer;
    data.Action = action;
    data.Time = time;
    data.Code = code;
    data.X = x;
    data.Y = y;
    data.SetRawInputData(record);
    data.SetSourceDevice(this);
    DispatchInputFilterData(data, record);
}

std::optional<std::pair<int32_t, bool>> CJoystickInputDevice::ParseButtonResponse(std::string_view text,
                                                                                  int32_t maxButton)
{
    // A single digit from 1 to 9 is a press.
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '9')
        return std::pair{text[0] - '0', true};
    if (!text.starts_with("{"))
        return std::nullopt;
    size_t pos = 1;
    // Example: "{-JOY12}" is read as a release, then "JOY", then the number 12 ending at '}'.
    // "{12}" and "{JOY5}" are refused by the rule below.
    const bool press = !(text.size() > 1 && text[1] == '-');
    if (!press)
        pos = 2;
    const bool joy = text.substr(pos, 3) == "JOY";
    if (joy)
        pos += 3;
    int32_t number = 0;
    const char* first = text.data() + pos;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, number);
    // The check end == last refuses text with no closing brace after the number.
    if (error != std::errc() || end == first || end == last || *end != '}')
        return std::nullopt;
    // Below ten a button is written as a digit, from ten on after "JOY".
    if (joy ? number < 10 : number >= 10)
        return std::nullopt;
    if (number < 1 || number > maxButton)
        return std::nullopt;
    return std::pair{number, press};
}

CRawInputData* CJoystickInputDevice::ConvertResponseToRawInputData(std::string_view text)
{
    // Only the button, its state and a snapshot of the current position are set on this record.
    const auto button = ParseButtonResponse(text, m_nButtonCount);
    if (!button)
        return nullptr;
    auto* record = new CRawInputData();
    record->SetData(static_cast<uint32_t>(button->first));
    record->SetState(button->second ? 1 : 0);
    CJoystickPositionData* snapshot = Snapshot();
    record->SetReferencedObject(snapshot);
    CReferencedObject::DropReference(snapshot);
    return record;
}

std::string CJoystickInputDevice::ConvertRawInputDataToResponse(CRawInputData* record)
{
    if (record == nullptr)
        return {};
    const auto button = static_cast<int32_t>(record->GetData());
    // Numbers outside 1 to the button count give an empty text.
    if (button < 1 || button > m_nButtonCount)
        return {};
    const bool press = record->GetState() != 0;
    // Example: button 3 released gives "{-3}" and button 12 pressed gives "{JOY12}", the forms
    // ParseButtonResponse reads back.
    if (button < 10)
        return press ? std::to_string(button) : "{-" + std::to_string(button) + "}";
    return tessaly::Format(press ? "{JOY%i}" : "{-JOY%i}", button);
}

void CJoystickInputDevice::OnSaveDeviceInfo(const tessaly::xml::XmlNode& node)
{
    CInputDevice::OnSaveDeviceInfo(node);
    // "Name" holds the joystick's index; its system name is saved separately below.
    devices::AddProperty(node, "Name", m_nJoystickIndex, devices::PropertyType::Int);
    devices::AddProperty(node, "ShowCursor", m_bShowCursorOnOpen ? "Yes" : "No");
    devices::AddProperty(node, "DeviceSystemName", m_strDeviceSystemName);
}

CRteObject* CJoystickInputDevice::AllocateNewInputMask()
{
    return new CJoystickInputMask();
}

CInputHistoryManager* CJoystickInputDevice::AllocateNewInputHistoryManager()
{
    return new CJoystickInputHistoryManager();
}

CResponseData* CJoystickInputDevice::AllocateNewResponseData()
{
    return new CJoystickResponseData();
}
