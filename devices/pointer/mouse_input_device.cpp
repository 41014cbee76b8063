/*
 * Implements a mouse input device that turns pointer button changes into raw input records and
 * pointer filter data. OpenDevice picks the button source by open mode: the system pointer in
 * Direct mode, an emulation listener in Emulate mode or when Mouse.UseTouch is set. Each
 * UpdateRawInputData poll drains the pointer's events in order and reports the current position.
 * It then shows a touch-suppressed cursor again, compares the listener's buttons with the last
 * look, checks the abort, exit and break combinations and samples targets. m_nButtons is the
 * button state they share: QueueChange updates it before RecordChange and ProcessSequences read
 * it. Cursor confinement is process-wide, tracked by g_confined.
 */
#include "devices/pointer/mouse_input_device.h"

#include <atomic>

#include "common/persist_xml.h"
#include "common/resource_strings.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/input_filter_device.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/system_input.h"
#include "core/runtime/target_manager.h"
#include "devices/common/display_calls.h"
#include "devices/input_support/input_support.h"
#include "devices/pointer/mouse_responses.h"

using input_support::ThrowDeviceError;

namespace
{

// How many pointer events one Read call may return.
constexpr size_t kReadChunk = 32;

// Whether a mouse device confined the cursor and has not freed it yet.
std::atomic<bool> g_confined{false};

// X goes in the high 16 bits and y in the low 16: x=3, y=5 gives 0x00030005; a negative y keeps
// only its low 16 bits, and x's high bits shift out.
uint32_t PackPosition(int32_t x, int32_t y)
{
    return (static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) & 0xFFFFu);
}

tessaly::CursorState* Cursor()
{
    return qzxGetScriptThreadCursor();
}

// "Mouse.UnsuppressTouchCursor", read once per process (-1: not yet).
std::atomic<int> g_unsuppressTouchCursor{-1};

// The context value is read on the first call and kept as 0 or 1; ForgetProcessSettings sets it
// back to -1 so the next call reads it again.
bool UnsuppressTouchCursor()
{
    int value = g_unsuppressTouchCursor.load();
    if (value < 0)
    {
        value = qzxGetContextValueLong("Mouse.UnsuppressTouchCursor") != 0 ? 1 : 0;
        g_unsuppressTouchCursor = value;
    }
    return value != 0;
}

} // namespace

void CDirectInputMouseActionListener::OnButtonDown(int button, int x, int y)
{
    // Buttons outside 0 to 7 are passed on but not stored; 0x80 is the pressed flag that
    // UpdateRawInputData tests.
    if (button >= 0 && button < 8)
        m_buttons[button] = 0x80;
    CMouseActionListener::OnButtonDown(button, x, y);
}

void CDirectInputMouseActionListener::OnButtonUp(int button, int x, int y)
{
    if (button >= 0 && button < 8)
        m_buttons[button] = 0;
    CMouseActionListener::OnButtonUp(button, x, y);
}

void CDirectInputMouseActionListener::OnUpdateXY(int x, int y)
{
    m_nX = x;
    m_nY = y;
    CMouseActionListener::OnUpdateXY(x, y);
}

void CMouseInputDevice::ForgetProcessSettings()
{
    g_unsuppressTouchCursor = -1;
}

// Touch.Enable above 0 turns touch on, 0 follows whether the system has touch, and below 0 turns
// it off.
CMouseInputDevice::CMouseInputDevice() : m_pSource(qzxGetSystemPointer())
{
    SetTargetsSupported(true);
    const int32_t touch = qzxGetContextValueLong("Touch.Enable");
    m_bTouchEnabled = touch > 0 || (touch == 0 && devices::SystemHasTouch());
}

CMouseInputDevice::~CMouseInputDevice()
{
    // A device that goes without being closed must not leave the cursor
    // confined or hidden.
    if (m_pListener)
        qzxRemoveMouseEmulationActionListener(m_pListener.get());
}

void CMouseInputDevice::Shutdown()
{
    // Closed first, so the listener, the cursor and the default mouse are given back before the
    // base shutdown.
    Close();
    CInputDevice::Shutdown();
}

void CMouseInputDevice::Open(const MouseDeviceInfo& info)
{
    m_nOpenMode = info.OpenMode;
    SetCollectionModeFromRecord(info.CollectionMode);
    m_bShowCursorOnOpen = info.ShowCursor != 0;
    // The emulated device is set before the open, so OpenDevice can count an open whose listener
    // failed as done when a device is emulated.
    if (info.EmulateDeviceName)
    {
        CRtePtr<CInputDevice> target;
        target.Attach(
            input_support::ResolveEmulatedDevice(input_support::GetCallThread(), info.EmulateDeviceName));
        SetEmulateDevice(target.Get());
    }
    // A failed open raises 10051 carrying the device's own error number and message.
    if (CInputDevice::Open() != 0)
        ThrowDeviceError(10051, GetName(), static_cast<uint32_t>(GetLastErrorNumber()),
                         GetLastErrorMessage());
}

uint32_t CMouseInputDevice::OpenDevice()
{
    // Closing first lets a reopen drop the previous listener and default-mouse claim before new
    // ones are made.
    SetLastErrorNumber(0);
    SetLastErrorMessage("");
    CloseDevice();
    m_bUseTouch = qzxGetContextValueLong("Mouse.UseTouch") != 0;
    m_nButtons = 0;
    m_nListenerButtons = 0;
    if (m_nOpenMode == qzMouseOpenModeDirect && m_pSource)
    {
        // Clicks made before the open are not the run's.
        m_pSource->Flush();
        // Buttons held at the open become the starting state, so repeated reports of them change
        // nothing.
        m_nButtons = m_pSource->GetButtons();
    }
    if (m_nOpenMode == qzMouseOpenModeEmulate || m_bUseTouch)
    {
        m_pListener = std::make_unique<CDirectInputMouseActionListener>();
        const int32_t added = qzxAddMouseEmulationActionListener(m_pListener.get());
        // A result below 1 means no listener was added: 5007, formatted with that result, becomes
        // the last error, and the open counts as done (0) only if an emulated device is set,
        // otherwise it fails (1).
        if (added < 1)
        {
            m_pListener.reset();
            SetLastErrorNumber(5007);
            SetLastErrorMessage(tessaly::Format(input_support::DeviceText(5007), added));
            CloseDevice();
            CRtePtr<CInputDevice> emulated;
            emulated.Attach(GetEmulatedDevice());
            return emulated ? 0 : 1;
        }
    }
    qzxSetCursorVisible(m_bShowCursorOnOpen ? 1 : 0);
    // The first target sample is taken at the first poll whose clock time is past the open.
    m_nNextSampleTime = GetClock() ? GetClock()->GetTime() : 0;
    // This device becomes the default mouse; CloseDevice clears that only while it is still this
    // one.
    qzxSetDefaultMouseDevice(this);
    SetCursor(1);
    return 0;
}

void CMouseInputDevice::CloseDevice()
{
    if (m_pListener)
    {
        qzxRemoveMouseEmulationActionListener(m_pListener.get());
        m_pListener.reset();
    }
    // The cursor is shown again only when an open device closes, not on the close OpenDevice makes
    // first.
    if (GetState() != StateClosed)
        qzxSetCursorVisible(1);
    m_nNextSampleTime = 0;
    SetCursorLimits(nullptr);
    // The default device comes back with a reference, dropped here whichever device it is.
    if (CInputDevice* current = qzxGetDefaultMouseDevice())
    {
        const bool mine = current == this;
        current->Release();
        if (mine)
            qzxSetDefaultMouseDevice(nullptr);
    }
    CInputDevice::CloseDevice();
}

CRteObject* CMouseInputDevice::AllocateNewInputMask()
{
    return new CMouseInputMask();
}

CInputHistoryManager* CMouseInputDevice::AllocateNewInputHistoryManager()
{
    return new CMouseInputHistoryManager();
}

CResponseData* CMouseInputDevice::AllocateNewResponseData()
{
    return new CMouseResponseData();
}

uint32_t CMouseInputDevice::GetButtons() const
{
    // A device that is not open reports no buttons.
    return GetState() == StateOpen ? m_nButtons : 0;
}

int32_t CMouseInputDevice::GetCursorScreenX() const
{
    return m_pSource ? m_pSource->GetX() : 0;
}

int32_t CMouseInputDevice::GetCursorScreenY() const
{
    return m_pSource ? m_pSource->GetY() : 0;
}

void CMouseInputDevice::SetCursorScreenPos(int32_t x, int32_t y)
{
    if (m_pSource)
        m_pSource->Warp(x, y);
}

void CMouseInputDevice::QueueChange(uint8_t button, bool down, int32_t x, int32_t y, uint32_t time)
{
    // One bit per button: button 2 is 0x4. The state changes even where no record is made.
    const uint32_t bit = 1u << button;
    m_nButtons = down ? (m_nButtons | bit) : (m_nButtons & ~bit);
    // In a windowed run only a click on an experiment window is the
    // participant's: one on the control panel, a dialog over the display or
    // another program makes no response and no filter data (its state is
    // still kept, so a release there is dropped too).
    if (!qzxGetWindowed() || devices::IsPointInExperimentWindow(x, y))
        RecordChange(button, down, x, y, time);
    // A combination clicked and let go between two polls still counts.
    if (down && input_support::RunHasInputFocus())
        ProcessSequences();
}

void CMouseInputDevice::RecordChange(uint8_t button, bool down, int32_t x, int32_t y, uint32_t time)
{
    CRef<CRawInputData> record;
    // A record is made only when the collection mode takes this kind of change; the filter data is
    // sent either way, with a null record when none was made.
    if (down ? HandlePresses() : HandleReleases())
    {
        record.Attach(new CRawInputData());
        record->SetTime(time);
        // Button 0 is stored as '1', so the data is the response's digit; extra1 holds the buttons
        // after this change and extra2 the packed position.
        record->SetData(static_cast<uint32_t>('1' + button));
        record->SetState(down ? 1 : 0);
        record->SetExtra1(m_nButtons);
        record->SetExtra2(PackPosition(x, y));
        record->SetDeviceSequence(IncrementDeviceSequence());
        GetRawInputDataQueue().AddItem(record.Get());
    }
    CRawInputFilterData data;
    data.Kind = CRawInputFilterData::KindPointer;
    data.Action = down ? CRawInputFilterData::ActionPress : CRawInputFilterData::ActionRelease;
    data.Time = time;
    data.Code = button + 1;
    data.Buttons = static_cast<int32_t>(m_nButtons);
    data.X = x;
    data.Y = y;
    data.SetRawInputData(record.Get());
    data.SetSourceDevice(this);
    DispatchInputFilterData(data, record.Get());
}

void CMouseInputDevice::UpdateRawInputData(bool skip)
{
    // A skipped poll or a device that is not open reads nothing, so events wait in the source.
    if (skip || GetState() != StateOpen)
        return;
    CClock* clock = GetClock();
    const uint32_t now = clock ? clock->GetTime() : 0;

    // The window's events in the order they happened, each at its own
    // place and time, however late this poll comes: the filter devices see
    // the pointer where it was at each press and release and on its way
    // between them (a drag read in one poll is still a drag).
    if (m_nOpenMode == qzMouseOpenModeDirect && m_pSource)
    {
        tessaly::input::PointerEvent events[kReadChunk];
        size_t n = 0;
        // Read fills up to 32 events at a time; a full chunk may mean more are waiting, and a
        // short one ends the loop.
        while ((n = m_pSource->Read(events, kReadChunk)) > 0)
        {
            for (size_t i = 0; i < n; ++i)
            {
                const tessaly::input::PointerEvent& e = events[i];
                // Each event's ticks become clock time, so its record carries when it happened,
                // not when it was polled.
                const uint32_t time = input_support::ClockTimeOfTicks(clock, e.ticks);
                if (e.move)
                {
                    ReportPosition(e.x, e.y, time);
                    continue;
                }
                const uint32_t bit = 1u << e.button;
                // A repeated report of the state already known changes nothing.
                if (((m_nButtons & bit) != 0) == e.down)
                    continue;
                QueueChange(e.button, e.down, e.x, e.y, time);
            }
            if (n < kReadChunk)
                break;
        }
    }

    const int32_t x = GetCursorScreenX();
    const int32_t y = GetCursorScreenY();
    // After the queued events, the current position is reported at the poll's time.
    ReportPosition(x, y, now);

    // The system hides the cursor while the screen is touched; with touch
    // (or when the experiment asks) a zero move shows it again, as a mouse
    // that moves would.
    if (m_bTouchEnabled || UnsuppressTouchCursor())
        if (tessaly::CursorState* cursor = Cursor(); cursor && cursor->IsSuppressed())
            cursor->SetSuppressed(false);

    // The emulation host's buttons: changes against the last look, while
    // the listener is the source (Emulate mode, or touch with its first
    // button down).
    if (m_pListener)
    {
        uint32_t listener = 0;
        for (int i = 0; i < 8; ++i)
            if (m_pListener->GetButtonByte(i) & 0x80)
                listener |= 1u << i;
        // In Emulate mode every listener change counts; with touch only while the first button is
        // down now or was down at the last look, so its release is still seen.
        if (m_nOpenMode == qzMouseOpenModeEmulate || (listener & 1u) || (m_nListenerButtons & 1u))
        {
            for (uint8_t i = 0; i < 8; ++i)
            {
                const uint32_t bit = 1u << i;
                if ((listener & bit) != (m_nListenerButtons & bit))
                    QueueChange(i, (listener & bit) != 0, x, y, now);
            }
        }
        // The last look is updated even when nothing was queued, so touch changes outside a press
        // are not replayed later.
        m_nListenerButtons = listener;
    }
    if (input_support::RunHasInputFocus())
        ProcessSequences();
    SampleTargets(x, y);
}

void CMouseInputDevice::ReportPosition(int32_t x, int32_t y, uint32_t time)
{
    CRawInputFilterData report;
    report.Kind = CRawInputFilterData::KindPointer;
    report.Action = CRawInputFilterData::ActionState;
    report.Time = time;
    report.Buttons = static_cast<int32_t>(m_nButtons);
    report.X = x;
    report.Y = y;
    report.SetSourceDevice(this);
    DispatchInputFilterData(report, nullptr);
}

void CMouseInputDevice::SampleTargets(int32_t x, int32_t y)
{
    // Sampling stops in management mode, with an interval of 0 or without a clock.
    if (GetManagementMode() || m_nTargetSampleInterval == 0 || !GetClock())
        return;
    CRtePtr<CTargetManager> targets;
    targets.Attach(GetTargetManager());
    if (!targets || !targets->GetEnabled())
        return;
    const uint32_t now = GetClock()->GetTime();
    // The signed difference keeps working when the clock wraps. The schedule steps by one
    // interval, not to now: next 1000, interval 20, now 1050 samples and sets next to 1020, so the
    // next poll samples again.
    if (static_cast<int32_t>(now - m_nNextSampleTime) > 0)
    {
        targets->AddObservation(x, y, now, nullptr);
        m_nNextSampleTime += static_cast<uint32_t>(m_nTargetSampleInterval);
    }
}

void CMouseInputDevice::SetTargetSampleInterval(int32_t ms)
{
    // Setting the same interval keeps the schedule; a new one restarts it at the current time.
    if (ms == m_nTargetSampleInterval)
        return;
    m_nTargetSampleInterval = ms;
    if (GetClock())
        m_nNextSampleTime = GetClock()->GetTime();
}

std::string CMouseInputDevice::ConvertRawInputDataToResponse(CRawInputData* record)
{
    if (!record)
        return {};
    const uint32_t data = record->GetData();
    // Only data '1' to '8' has a name: state bit 0 set gives "3", clear gives "{-3}".
    if (data < '1' || data > '8')
        return {};
    const char digit = static_cast<char>(data);
    return (record->GetState() & 1) ? std::string(1, digit) : std::string("{-") + digit + "}";
}

CRawInputData* CMouseInputDevice::ConvertResponseToRawInputData(std::string_view text)
{
    char digit = 0;
    uint32_t state = 1;
    // Only "N" or "{-N}" set a digit; any other text leaves 0 and gives no record. The new record
    // carries the current buttons and position.
    if (text.size() == 1)
        digit = text[0];
    else if (text.size() == 4 && text.starts_with("{-") && text[3] == '}')
    {
        digit = text[2];
        state = 0;
    }
    if (digit < '1' || digit > '8')
        return nullptr;
    auto* record = new CRawInputData();
    record->SetData(static_cast<uint32_t>(digit));
    record->SetState(state);
    record->SetExtra1(GetButtons());
    record->SetExtra2(PackPosition(GetCursorScreenX(), GetCursorScreenY()));
    return record;
}

uint32_t CMouseInputDevice::SetSequence(std::string_view text, std::string& storedText)
{
    uint32_t mask = 0;
    for (const auto& names : input_support::SplitSequenceText(text))
        for (const std::string& name : names)
        {
            // Each name must be one digit from 1 to 8, else 5009 is raised before anything is
            // stored; "1" is bit 0 and "3" is 0x4, and every group adds to one mask.
            if (name.size() != 1 || name[0] < '1' || name[0] > '8')
                ThrowDeviceError(5009);
            mask |= 1u << (name[0] - '1');
        }
    // Stored only once every name is known: a bad text leaves the old one.
    storedText = mask != 0 ? std::string(text) : std::string();
    return mask;
}

void CMouseInputDevice::InternalSetSystemAbortWatchSequence(std::string_view text)
{
    m_nAbortButtons = SetSequence(text, m_strSystemAbortWatchSequence);
}

void CMouseInputDevice::InternalSetUserBreakSequence(std::string_view text)
{
    m_nBreakButtons = SetSequence(text, m_strUserBreakSequence);
}

void CMouseInputDevice::InternalSetConditionalExitSequence(std::string_view text)
{
    m_nExitButtons = SetSequence(text, m_strConditionalExitSequence);
}

uint32_t CMouseInputDevice::GetButtonMask(int which) const
{
    // 0 picks the abort buttons, 1 the exit buttons, and any other value the break buttons.
    return which == 0 ? m_nAbortButtons : which == 1 ? m_nExitButtons : m_nBreakButtons;
}

void CMouseInputDevice::ProcessSequences()
{
    // A combination trips only when every one of its buttons is down; an empty one never trips.
    // Abort and exit also need their watch enabled, while break is always checked.
    auto tripped = [this](uint32_t mask) { return mask != 0 && (m_nButtons & mask) == mask; };
    if (qzxGetSystemAbortWatchEnabled() && tripped(m_nAbortButtons))
        qzxSetSystemAbortWatchState(-1);
    if (qzxGetConditionalExitWatchEnabled() && tripped(m_nExitButtons))
        qzxSetConditionalExitState(-1);
    if (tripped(m_nBreakButtons))
        qzxSetUserBreakState(-1);
}

void CMouseInputDevice::ShowCursor(bool visible)
{
    // Only an open device changes the cursor's visibility.
    if (GetState() == StateOpen)
        qzxSetCursorVisible(visible ? 1 : 0);
}

int32_t CMouseInputDevice::GetCursorX()
{
    int32_t x = 0;
    int32_t y = 0;
    // The screen position is mapped to experiment coordinates; GetCursorX and GetCursorY each do a
    // full mapping.
    GetCursorPos(&x, &y);
    return x;
}

int32_t CMouseInputDevice::GetCursorY()
{
    int32_t x = 0;
    int32_t y = 0;
    GetCursorPos(&x, &y);
    return y;
}

void CMouseInputDevice::GetCursorLimits(tessaly::WindowRect* rect)
{
    if (!rect)
        return;
    tessaly::CursorState* cursor = Cursor();
    // Without a cursor or a clip the limits come back as an empty rectangle.
    const auto clip = cursor ? cursor->GetClip() : std::nullopt;
    *rect = clip ? *clip : tessaly::WindowRect{};
}

void CMouseInputDevice::SetCursorLimits(const tessaly::WindowRect* rect)
{
    tessaly::CursorState* cursor = Cursor();
    if (!cursor)
        return;
    // Any set clip marks the cursor confined; a null rect frees it only if a device confined it,
    // and the exchange lets only one caller free it.
    if (rect)
    {
        cursor->SetClip(*rect);
        g_confined.store(true);
    }
    else if (g_confined.exchange(false))
        cursor->SetClip(std::nullopt);
}

void CMouseInputDevice::ReleaseCursorConfinement()
{
    if (g_confined.exchange(false))
        if (tessaly::CursorState* cursor = Cursor())
            cursor->SetClip(std::nullopt);
}

void CMouseInputDevice::GetCursorPos(int32_t* x, int32_t* y)
{
    // A null pointer for either coordinate leaves both untouched.
    if (!x || !y)
        return;
    devices::MapScreenToExperiment(GetCursorScreenX(), GetCursorScreenY(), *x, *y);
}

void CMouseInputDevice::SetCursorPos(int32_t x, int32_t y)
{
    // Coordinates that no display shows have no place on the screen: the
    // cursor stays where it is rather than jump to a corner.
    int32_t screenX = 0;
    int32_t screenY = 0;
    if (devices::MapExperimentToScreen(x, y, screenX, screenY))
        SetCursorScreenPos(screenX, screenY);
}

void CMouseInputDevice::SetCursor(int32_t shape)
{
    // Shapes 1 to 13 are kept; any other value is ignored.
    if (shape >= 1 && shape <= 13)
        m_nCursor = shape;
}

bool CMouseInputDevice::IsCursorVisible()
{
    return qzxGetCursorVisible() != 0;
}

void CMouseInputDevice::OnSaveDeviceInfo(const tessaly::xml::XmlNode& node)
{
    CInputDevice::OnSaveDeviceInfo(node);
    const std::string modes = input_support::DeviceText(104);
    // Text 104 holds the two mode names split by a tab: mode 0 takes the part before it and mode 1
    // the part after; any other mode is saved as "(unknown)".
    std::string mode = "(unknown)";
    if (m_nOpenMode == 0 || m_nOpenMode == 1)
    {
        const size_t tab = modes.find('\t');
        mode = m_nOpenMode == 0 ? modes.substr(0, tab) : modes.substr(tab + 1);
    }
    PersistXML_AddStringProperty(node, "OpenMode", mode.c_str());
    PersistXML_AddStringProperty(node, "ShowCursor", m_bShowCursorOnOpen ? "Yes" : "No");
}
