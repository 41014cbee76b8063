/*
 * Turns the pointer and keyboard reports of one attached input device into button responses.
 * Pointer positions are hit-tested against the buttons of the chosen display, or of every listed
 * display when none is chosen. Keys either move a focus between buttons or press the focused
 * button. PressStep and ReleaseStep track the active button, per-key press times, double clicks,
 * dragging and longpress, while HoverUpdate times hover and fixation. Every event goes through
 * PostButtonResponse, which filters it by key and response type and queues a raw input record
 * carrying button extra data. The conversion methods turn such records into response texts and
 * back, and RawInputDataProcessed applies a check's look, feedback and owner notice once a record
 * has been taken.
 */
#include "display/controls/button_input_device.h"

#include <bit>

#include "common/rte_exception.h"
#include "core/runtime/clock.h"
#include "core/runtime/emulated_device.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/raw_input_data.h"
#include "core/runtime/runtime_state.h"
#include "display/controls/button_response_pattern.h"
#include "display/controls/button_responses.h"
#include "display/controls/button_types.h"
#include "display/controls/slide_button.h"
#include "display/controls/slide_button_collection.h"
#include "display/display_exports.h"
#include "display/engine/display_device.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_strings.h"

using namespace buttons;

namespace
{
// Upper limit, in milliseconds, for the double-click, longpress and fixation times. The setters
// reject any larger value.
constexpr uint32_t kMaxTime = 119999;

// Navigation actions that a key name maps to. When Enter or Space presses the focused button, its
// action value serves as the key code, so Enter uses slot 0 and Space slot 1 in the per-key array.
enum KeyAction : int32_t
{
    kNone = 0,
    kEnter = 1,
    kSpace = 2,
    kLeft = 3,
    kRight = 4,
    kUp = 5,
    kDown_ = 6,
    kTab = 7,
    kShiftTab = 8,
    kPageDown = 9,
    kPageUp = 10
};

int32_t KeyActionOf(const CRawInputFilterData& data)
{
    if (!data.KeyName)
        return kNone;
    const std::string_view key = data.KeyName;
    if (key == "{ENTER}")
        return kEnter;
    if (key == "{SPACE}")
        return kSpace;
    if (key == "{LEFTARROW}")
        return kLeft;
    if (key == "{RIGHTARROW}")
        return kRight;
    if (key == "{UPARROW}")
        return kUp;
    if (key == "{DOWNARROW}")
        return kDown_;
    if (key == "{TAB}")
        return (data.Modifiers & 3) != 0 ? kShiftTab : kTab;
    if (key == "{PGDOWN}")
        return kPageDown;
    if (key == "{PGUP}")
        return kPageUp;
    return kNone;
}

int32_t IdOf(const CRteObject* object)
{
    // A missing object gives 0, which is the id stored when no button was found.
    return object ? object->GetID() : 0;
}

CButtonResponseExtraData* ExtraOf(CRawInputData* record)
{
    if (!record)
        return nullptr;
    // A reference to the referenced object passes to the caller only when that object is button
    // extra data. Otherwise the reference is dropped here and the caller gets null.
    CReferencedObject* object = record->GetReferencedObject();
    auto* extra = dynamic_cast<CButtonResponseExtraData*>(object);
    if (!extra)
        CReferencedObject::DropReference(object);
    return extra;
}
} // namespace

CButtonInputFilterDevice::CButtonInputFilterDevice()
{
    // The collection mode starts at 3. OpenWithDeviceInfo sets it to 1 only when Open fails.
    SetCollectionMode(3);
}

CButtonInputFilterDevice::~CButtonInputFilterDevice() = default;

void CButtonInputFilterDevice::Shutdown()
{
    {
        // The pointers are cleared under the lock that ProcessFilterData holds, so no report is
        // handled partway through the clearing. The base shutdown follows.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_pActiveButton = nullptr;
        m_pHoverButton = nullptr;
        m_pDisplayDevice = nullptr;
    }
    CInputFilterDevice::Shutdown();
}

CRteObject* CButtonInputFilterDevice::AllocateNewInputMask()
{
    return new CButtonInputMask();
}

CInputHistoryManager* CButtonInputFilterDevice::AllocateNewInputHistoryManager()
{
    return new CButtonInputHistoryManager();
}

CResponseData* CButtonInputFilterDevice::AllocateNewResponseData()
{
    return new CButtonResponseData();
}

bool CButtonInputFilterDevice::AttachDevice(CInputDevice* source)
{
    CRtePtr<CRteCollection> attached;
    attached.Attach(GetAttachedDevices());
    if (attached && attached->GetCount() > 0)
    {
        // A button device filters one device at a time. A script that
        // attaches the mouse and then the keyboard gets no keyboard input
        // on its controls, and its AttachDevice returns nothing that would
        // tell it so: the debug output does.
        CRtePtr<CRteObject> first;
        first.Attach(attached->RequestItem(1u));
        qzxDebugPrint("ButtonDevice \"%s\": \"%s\" is not attached: a button device takes one device, and "
                      "\"%s\" is attached already",
                      GetName(), source ? source->GetName() : std::string(),
                      first ? first->GetName() : std::string());
        return false;
    }
    return CInputFilterDevice::AttachDevice(source);
}

// ---- properties

CDisplayDevice* CButtonInputFilterDevice::GetDisplayDevice() const
{
    // The caller receives its own reference and must release it, the way callers Attach what the
    // Get and Request calls return.
    if (m_pDisplayDevice)
        m_pDisplayDevice->AddRef();
    return m_pDisplayDevice.Get();
}

void CButtonInputFilterDevice::SetDisplayDevice(CRteObject* device)
{
    // An object that is not a display device leaves the display unset, which makes every button
    // lookup search all listed displays.
    m_pDisplayDevice = dynamic_cast<CDisplayDevice*>(device);
}

std::string CButtonInputFilterDevice::GetDisplayName() const
{
    // Only a display in state 1 reports its name. Any other state reads as no display.
    return m_pDisplayDevice && m_pDisplayDevice->GetState() == 1 ? m_pDisplayDevice->GetName()
                                                                 : std::string();
}

void CButtonInputFilterDevice::SetDisplayName(std::string_view name)
{
    // An empty name clears the display, so every listed display is searched. An unknown name
    // throws 11084 and keeps the previous display.
    if (name.empty())
    {
        m_pDisplayDevice = nullptr;
        return;
    }
    CRtePtr<CDisplayDevice> found;
    found.Attach(GetDisplayDeviceList()->FindDevice(name));
    if (!found)
        ThrowDisplayError(11084);
    m_pDisplayDevice = found.Get();
}

void CButtonInputFilterDevice::SetDblClickTime(uint32_t ms)
{
    // kMaxTime itself is accepted. For example, 120000 throws 11142 and leaves the old time in
    // place.
    if (ms > kMaxTime)
        ThrowDisplayError(11142);
    m_nDblClickTime = ms;
}

void CButtonInputFilterDevice::SetLongpressTime(uint32_t ms)
{
    if (ms > kMaxTime)
        ThrowDisplayError(11144);
    m_nLongpressTime = ms;
}

void CButtonInputFilterDevice::SetFixationTime(uint32_t ms)
{
    if (ms > kMaxTime)
        ThrowDisplayError(11143);
    m_nFixationTime = ms;
}

CSlideButton* CButtonInputFilterDevice::GetActiveButton() const
{
    // The same rule as GetDisplayDevice applies: the returned button carries a reference for the
    // caller.
    if (m_pActiveButton)
        m_pActiveButton->AddRef();
    return m_pActiveButton.Get();
}

CSlideButton* CButtonInputFilterDevice::GetHoverButton() const
{
    if (m_pHoverButton)
        m_pHoverButton->AddRef();
    return m_pHoverButton.Get();
}

void CButtonInputFilterDevice::SetShowHover(bool show)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (show == m_bShowHover)
        return;
    m_bShowHover = show;
    if (m_pHoverButton)
        m_pHoverButton->SetHover(show);
}

void CButtonInputFilterDevice::SetShowFixated(bool show)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (show == m_bShowFixated)
        return;
    m_bShowFixated = show;
    if (m_pHoverButton)
        m_pHoverButton->SetFixated(show);
}

void CButtonInputFilterDevice::SetShowDown(bool show)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (show == m_bShowDown)
        return;
    m_bShowDown = show;
    if (m_pActiveButton)
        m_pActiveButton->SetDown(show);
}

// ---- open

void CButtonInputFilterDevice::OpenWithDeviceInfo(const ButtonDeviceInfo& info, std::string_view emulateName)
{
    // The three times go through their setters, so an out-of-range time throws before the device
    // is emulated or opened.
    m_nResponseTypes = static_cast<uint32_t>(info.ResponseTypes);
    SetDblClickTime(static_cast<uint32_t>(info.DblClickTime));
    SetLongpressTime(static_cast<uint32_t>(info.LongpressTime));
    SetFixationTime(static_cast<uint32_t>(info.FixationTime));
    // Emulation is set up before Open, and a name that EmulateDeviceNamed rejects throws 10052.
    if (!EmulateDeviceNamed(*this, emulateName))
        ThrowDisplayError(10052);
    const uint32_t result = Open();
    if (result != 0)
    {
        // On a failed Open the collection mode drops to 1, and then the error is thrown with the
        // device name and the last error number and message.
        SetCollectionMode(1);
        ThrowDisplayError(10051, GetName(), GetLastErrorNumber(), GetLastErrorMessage());
    }
}

// ---- the displays and their buttons

template <class F> bool CButtonInputFilterDevice::ForEachDisplay(F&& visit) const
{
    // With a display chosen, only that display is visited and visit's answer is returned.
    // Otherwise each listed display is visited from index 1 until visit answers true.
    if (m_pDisplayDevice)
        return visit(m_pDisplayDevice.Get());
    CDisplayDeviceList* list = PeekDisplayDeviceList();
    if (!list)
        return false;
    for (int32_t i = 1; i <= list->GetCount(); ++i)
    {
        CRtePtr<CDisplayDevice> device;
        device.Attach(list->GetDevice(i));
        if (device && visit(device.Get()))
            return true;
    }
    return false;
}

CSlideButton* CButtonInputFilterDevice::HitTest(int32_t x, int32_t y)
{
    CSlideButton* hit = nullptr;
    ForEachDisplay(
        [&](CDisplayDevice* device)
        {
            CRtePtr<CRteObject> found;
            found.Attach(device->GetButtonAtPoint(x, y));
            auto* button = dynamic_cast<CSlideButton*>(found.Get());
            if (!button)
                return false;
            // The hit button gets its own reference before found releases its one, so the caller
            // owns what HitTest returns and Attaches it.
            button->AddRef();
            hit = button;
            return true;
        });
    return hit;
}

// ---- filter data

void CButtonInputFilterDevice::ProcessFilterData(CInputDevice*, const CRawInputFilterData& data,
                                                 CRawInputData*)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Management mode drops every report. Kinds other than pointer and keyboard are ignored.
    if (GetManagementMode())
        return;
    if (data.Kind == CRawInputFilterData::KindPointer)
        ProcessPointer(data);
    else if (data.Kind == CRawInputFilterData::KindKeyboard)
        ProcessKeyboard(data);
}

void CButtonInputFilterDevice::PressNavigationKey(const char* keyName)
{
    // Builds a keyboard report with no source device and sends it through ProcessFilterData twice,
    // first as a press and then as a release. Both are timed by the realtime clock, or 0 when
    // there is none.
    CRawInputFilterData data;
    data.Kind = CRawInputFilterData::KindKeyboard;
    data.KeyName = keyName;
    CClock* clock = qzxGetRealtimeClock();
    data.Time = clock ? clock->GetTimeMillisec() : 0;
    for (int32_t action : {CRawInputFilterData::ActionPress, CRawInputFilterData::ActionRelease})
    {
        data.Action = action;
        ProcessFilterData(nullptr, data, nullptr);
    }
}

void CButtonInputFilterDevice::ProcessPointer(const CRawInputFilterData& data)
{
    // Codes outside 0 to 32 are ignored. Code 0 passes for state reports, but press and release
    // handling below requires a code of at least 1.
    if (data.Code > 32 || data.Code < 0)
        return;
    if (data.Action == CRawInputFilterData::ActionState)
    {
        m_nCursorX = data.X;
        m_nCursorY = data.Y;
        // While dragging, the hover stays where it was instead of following the pointer.
        if (!m_bDragging)
        {
            CRtePtr<CSlideButton> hit;
            hit.Attach(HitTest(data.X, data.Y));
            HoverUpdate(hit.Get(), data);
        }
        // Only a draggable active button can start a drag. Once a drag is under way it continues
        // on every state report until the release.
        if (m_pActiveButton && (m_pActiveButton->GetDraggable() || m_bDragging))
        {
            int32_t px = m_nPressX, py = m_nPressY, cx = m_nCursorX, cy = m_nCursorY;
            // In windowed mode, both the press point and the cursor are mapped from screen to
            // experiment coordinates before the offset is taken.
            if (qzxGetWindowed())
            {
                visualkit::MapScreenCoordToExperiment(px, py, &px, &py, nullptr);
                visualkit::MapScreenCoordToExperiment(cx, cy, &cx, &cy, nullptr);
            }
            const int64_t dx = cx - px;
            const int64_t dy = cy - py;
            // The squared distance is compared with the squared threshold in 64 bits. For example,
            // with a threshold of 5, a move of (3,4) starts the drag. Starting a drag also cancels
            // a pending longpress.
            if (!m_bDragging &&
                dx * dx + dy * dy >= static_cast<int64_t>(m_nDragThreshold) * m_nDragThreshold)
            {
                m_pActiveButton->BeginDrag(data);
                m_bDragging = true;
                m_nLongpressKey = 0;
            }
            // The report that starts a drag also moves it there: a poll that
            // comes late may hold the press, the whole way and the release,
            // and the drag must still end where the pointer let go.
            if (m_bDragging)
                m_pActiveButton->DragTo(m_nPressCenterX + static_cast<int32_t>(dx),
                                        m_nPressCenterY + static_cast<int32_t>(dy), data);
        }
        return;
    }
    // Presses and releases need a key code from 1 to 32, so zero codes end here.
    if (data.Code <= 0)
        return;
    CRtePtr<CSlideButton> hit;
    // The button under the pointer at this press or release, or null when there is none. The steps
    // still end a held key for a null button.
    hit.Attach(HitTest(data.X, data.Y));
    if (data.Action == CRawInputFilterData::ActionPress)
        PressStep(hit.Get(), data);
    else if (data.Action == CRawInputFilterData::ActionRelease)
        ReleaseStep(hit.Get(), data);
}

void CButtonInputFilterDevice::ProcessKeyboard(const CRawInputFilterData& input)
{
    // A copy, because the button centre and the code are written into it before the steps use it.
    CRawInputFilterData data(input);
    const int32_t action = KeyActionOf(data);
    CRtePtr<CSlideButton> target;
    bool offered = false;
    if (m_pHoverButton)
    {
        CRtePtr<CSlideButton> moved;
        // The focused button may take the key itself and name a button to move to. In that case
        // the key presses nothing and only the hover moves there.
        moved.Attach(m_pHoverButton->OnNavigationKey(this, data, action));
        if (moved)
        {
            target = moved.Get();
            offered = true;
        }
    }
    // A focus on a button no longer presented (its slide ended) is only
    // dropped: the key that finds it so moves the focus nowhere, and the
    // next stepping key starts from the first button again.
    const bool stale = !offered && m_pHoverButton && !m_pHoverButton->IsPresented();
    const bool enterOrSpace = action == kEnter || action == kSpace;
    // Bit 1 is set while the Enter slot is held and bit 2 while the Space slot is held. These bits
    // are reported as the held buttons of the key's press or release.
    uint32_t keys = 0;
    if (m_keys[0].button != 0)
        keys |= 1;
    if (m_keys[1].button != 0)
        keys |= 2;
    if (!offered && !stale)
    {
        target = m_pHoverButton.Get();
        const bool press = data.Action == CRawInputFilterData::ActionPress;
        // Enter or Space on the focused button acts as a press or release at the button's centre,
        // with the key's action as the code.
        if (target && enterOrSpace)
        {
            data.Buttons = static_cast<int32_t>(keys);
            target->GetCenter(data.X, data.Y);
            data.Code = action;
            if (press)
                PressStep(target.Get(), data);
            else if (data.Action == CRawInputFilterData::ActionRelease)
                ReleaseStep(target.Get(), data);
        }
        else if (press && (action == kLeft || action == kUp || action == kShiftTab))
        {
            CRtePtr<CSlideButton> next;
            next.Attach(StepFocus(target.Get(), true));
            target = next.Get();
        }
        else if (press && (action == kRight || action == kDown_ || action == kTab))
        {
            CRtePtr<CSlideButton> next;
            next.Attach(StepFocus(target.Get(), false));
            target = next.Get();
        }
        else if (!press && action != kNone && action != kPageDown && action != kPageUp)
        {
            // Releases of stepping keys leave the focus where it is.
        }
    }
    // The key goes up after the button it pressed left the screen (the
    // ENTER that ended a dialog or a slide): its press still ends, so that
    // no button is left held down for the next slide.
    if (!offered && !target && enterOrSpace && data.Action == CRawInputFilterData::ActionRelease &&
        m_keys[action - 1].button != 0)
    {
        CRawInputFilterData up(data);
        up.Buttons = static_cast<int32_t>(keys);
        up.Code = action;
        ReleaseStep(nullptr, up);
    }
    // A null target, as in the stale case, clears the hover. Code 0 lets the hover and fixation
    // responses skip the key filter in PostButtonResponse.
    if (target)
        target->GetCenter(data.X, data.Y);
    data.Code = 0;
    HoverUpdate(target.Get(), data);
}

CSlideButton* CButtonInputFilterDevice::StepFocus(CSlideButton* current, bool after)
{
    auto step = [after](CDisplayDevice* display, CSlideButton* from) -> CSlideButton*
    {
        CRtePtr<CRteCollection> buttons;
        buttons.Attach(display->GetButtons());
        auto* collection = dynamic_cast<CSlideButtonCollection*>(buttons.Get());
        if (!collection)
            return nullptr;
        return after ? collection->GetStepAfterButton(from, true)
                     : collection->GetStepBeforeButton(from, true);
    };
    // home is the current button's display. The current button serves as a starting point only
    // when it is presented and is a tab stop.
    CDisplayDevice* home = current ? current->DisplayDevice() : nullptr;
    const bool eligible = current && current->IsPresented() && current->GetTabStop();
    // With a display chosen the step stays on it, and a current button from another display makes
    // the step start from the beginning.
    if (m_pDisplayDevice)
    {
        if (home != m_pDisplayDevice.Get())
            current = nullptr;
        return step(m_pDisplayDevice.Get(), eligible ? current : nullptr);
    }
    // The first try is a step within the current button's own display.
    if (home && eligible)
    {
        if (CSlideButton* found = step(home, current))
            return found;
    }
    // Otherwise the listed displays are searched in list order, or reversed when after is set.
    std::vector<CRtePtr<CDisplayDevice>> order;
    if (CDisplayDeviceList* list = PeekDisplayDeviceList())
    {
        for (int32_t i = 1; i <= list->GetCount(); ++i)
        {
            CRtePtr<CDisplayDevice> device;
            device.Attach(list->GetDevice(i));
            if (device)
                order.push_back(device);
        }
    }
    if (after)
        std::reverse(order.begin(), order.end());
    size_t start = 0;
    if (home && eligible)
    {
        // Searching begins at the display after home in this order. For example, with the order A,
        // B, C and home B, only C is tried. When home is missing, every display is tried.
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i].Get() == home)
                start = i + 1;
    }
    // Each display is asked for its first step button from the beginning, and the first button
    // found is returned. The result is null when no display has one.
    for (size_t i = start; i < order.size(); ++i)
        if (CSlideButton* found = step(order[i].Get(), nullptr))
            return found;
    return nullptr;
}

void CButtonInputFilterDevice::PressStep(CSlideButton* button, const CRawInputFilterData& data)
{
    // A code k from 1 to 32 maps to bit KeyBit(k) and to slot k - 1.
    const auto k = static_cast<uint32_t>(data.Code);
    if (k < 1 || k > 32)
        return;
    // Only the first primary key pressed while no key is active sets the active key and press
    // point. The active button is set only when an enabled button lies under that press.
    if (m_nActiveKey == 0 && (m_nPrimaryKeys & KeyBit(k)) != 0)
    {
        m_nActiveKey = k;
        m_nPressX = data.X;
        m_nPressY = data.Y;
        m_pActiveButton = button && button->GetEnabled() ? button : nullptr;
        if (m_pActiveButton)
        {
            if (m_bShowDown)
                m_pActiveButton->SetDown(true);
            m_pActiveButton->GetCenter(m_nPressCenterX, m_nPressCenterY);
        }
    }
    // Without a button, nothing is posted and the longpress and double-click state stay as they
    // were.
    if (!button)
        return;
    PostButtonResponse(button, data, kDown, true, data.Time);
    m_nLongpressKey = k;
    m_nLongpressStart = data.Time;
    // Slot k keeps the button the key went down on and the press time, so the release can tell a
    // click and time it from the press.
    m_keys[k - 1] = {button->GetID(), data.Time};
    // A double click needs the same button and key as the pending first click, with this press no
    // more than m_nDblClickTime after the first release and not before it. For example, with a
    // release at 1000, a press at 1250 and a time of 300, DblClick is posted, timed from the first
    // press, and the pair is cleared so that a third press starts anew.
    if (button->GetID() == m_nFirstClickButton && k == m_nFirstClickKey &&
        data.Time - m_nFirstClickRelease <= m_nDblClickTime && data.Time >= m_nFirstClickRelease)
    {
        PostButtonResponse(button, data, kDblClick, true, m_nFirstClickPress);
        m_nFirstClickPress = m_nFirstClickRelease = m_nFirstClickKey = 0;
        m_nFirstClickButton = 0;
        return;
    }
    m_nFirstClickKey = k;
    m_nFirstClickButton = button->GetID();
    m_nFirstClickPress = m_nFirstClickRelease = data.Time;
}

void CButtonInputFilterDevice::ReleaseStep(CSlideButton* button, const CRawInputFilterData& data)
{
    const auto k = static_cast<uint32_t>(data.Code);
    if (k < 1 || k > 32)
        return;
    if (button)
    {
        // A release over a button always posts a Down release. Click is posted only when the key
        // went down on this same button.
        PostButtonResponse(button, data, kDown, false, data.Time);
        if (button->GetID() == m_keys[k - 1].button)
            PostButtonResponse(button, data, kClick, true, m_keys[k - 1].pressTime);
    }
    m_nLongpressKey = 0;
    m_keys[k - 1] = {};
    // A release over the pending first click's button with the same key keeps that click and notes
    // the release time. Any other release forgets it.
    if (button && button->GetID() == m_nFirstClickButton && k == m_nFirstClickKey)
        m_nFirstClickRelease = data.Time;
    else
    {
        m_nFirstClickPress = m_nFirstClickRelease = m_nFirstClickKey = 0;
        m_nFirstClickButton = 0;
    }
    // A release of a key other than the active key ends nothing while other keys are still
    // reported held. The active press ends when the active key is released or when no key is held.
    if (k != m_nActiveKey && data.Buttons != 0)
        return;
    if (m_pActiveButton)
    {
        if (m_bShowDown)
            m_pActiveButton->SetDown(false);
        // The drag ends with this release's data before the state is cleared.
        if (m_bDragging)
            m_pActiveButton->EndDrag(data);
    }
    m_nActiveKey = 0;
    m_bDragging = false;
    m_pActiveButton = nullptr;
}

void CButtonInputFilterDevice::HoverUpdate(CSlideButton* button, const CRawInputFilterData& data)
{
    // Leaving a button posts its fixation end, when it was fixated, and then its hover end, both
    // timed from when the hover began. After that the new button gets a hover start, and any
    // pending longpress is dropped.
    if (button != m_pHoverButton.Get())
    {
        if (CRtePtr<CSlideButton> old = m_pHoverButton)
        {
            if (m_bShowHover)
                old->SetHover(false);
            if (m_bFixated)
                PostButtonResponse(old.Get(), data, kFixation, false, m_nHoverStart);
            if (m_bShowFixated && m_bFixated)
                old->SetFixated(false);
            PostButtonResponse(old.Get(), data, kHover, false, m_nHoverStart);
        }
        m_pHoverButton = button;
        m_bFixated = false;
        m_nHoverStart = data.Time;
        m_nLongpressKey = 0;
        if (button)
        {
            PostButtonResponse(button, data, kHover, true, m_nHoverStart);
            if (m_bShowHover)
                button->SetHover(true);
        }
    }
    // Fixation is posted once per hover, on the first report at least m_nFixationTime after the
    // hover began. Reports timed before the hover began are ignored.
    if (m_pHoverButton && !m_bFixated && data.Time - m_nHoverStart >= m_nFixationTime &&
        data.Time >= m_nHoverStart)
    {
        PostButtonResponse(m_pHoverButton.Get(), data, kFixation, true, m_nHoverStart);
        m_bFixated = true;
        if (m_bShowFixated)
            m_pHoverButton->SetFixated(true);
    }
    // A longpress needs a key still held from a press, with the hover unchanged since that press.
    // It fires once, carrying the key as its code, and is timed from the press. For example, with
    // a press at 2000 and a longpress time of 500, the first report at 2500 or later posts it.
    if (m_pHoverButton && m_nLongpressKey != 0 && data.Time - m_nLongpressStart >= m_nLongpressTime &&
        data.Time >= m_nLongpressStart)
    {
        CRawInputFilterData copy(data);
        copy.Code = static_cast<int32_t>(m_nLongpressKey);
        const uint32_t start = m_nLongpressStart;
        m_nLongpressKey = 0;
        PostButtonResponse(m_pHoverButton.Get(), copy, kLongpress, true, start);
    }
}

// ---- responses

void CButtonInputFilterDevice::PostButtonResponse(CSlideButton* button, const CRawInputFilterData& data,
                                                  uint32_t types, bool press, uint32_t startTime)
{
    if (!button)
        return;
    // Key code 0, as for hover and fixation, skips the key filter. A key in neither key set posts
    // nothing, and a secondary key or a primary key other than the active one is marked secondary.
    const auto k = static_cast<uint32_t>(data.Code);
    if (k > 0)
    {
        const uint32_t bit = KeyBit(k);
        if ((bit & (m_nPrimaryKeys | m_nSecondaryKeys)) == 0)
            return;
        if ((bit & m_nPrimaryKeys) == 0 || (m_nActiveKey != 0 && k != m_nActiveKey))
            types |= kSecondary;
    }
    if (!button->GetEnabled())
        types |= kDisabled;
    // Any button other than the active one is marked inactive. With no active button, a bare Down
    // release becomes Down with Inactive.
    if (m_pActiveButton && m_pActiveButton.Get() != button)
        types |= kInactive;
    else if (!m_pActiveButton && types == kDown && !press)
        types = kDown | kInactive;
    // When the button's default response type is among the types, the response is marked plain,
    // and its text then carries no gesture suffix.
    if ((types & static_cast<uint32_t>(button->GetDefaultResponseType())) != 0)
        types |= kPlain;
    // A press is kept only when presses are handled and a release only when releases are handled.
    // Every bit except kPlain must also be among m_nResponseTypes, so, for example, a secondary
    // click is posted only when the secondary bit is allowed too.
    const bool collected = press ? HandlePresses() : HandleReleases();
    if ((types & ~kPlain & ~m_nResponseTypes) == 0 && collected)
    {
        // The input text is the key name, or the code in decimal when the report has no key name.
        const std::string input = data.KeyName ? std::string(data.KeyName) : std::to_string(k);
        const uint32_t state = types | (press ? kPress : 0u);
        CRef<CRawInputData> record;
        // The CRef holds the record, and the creating reference is dropped right after.
        CRawInputData* raw = new CRawInputData();
        record = raw;
        CReferencedObject::DropReference(raw);
        record->SetTime(m_bUseStartTime ? startTime : data.Time);
        record->SetData(static_cast<uint32_t>(button->GetID()));
        record->SetState(state);
        // Extra1 packs the low 16 bits of X above the low 16 bits of Y. For example, X 3 and Y 5
        // give 0x00030005.
        record->SetExtra1((static_cast<uint32_t>(data.X & 0xFFFF) << 16) |
                          static_cast<uint32_t>(data.Y & 0xFFFF));
        record->SetExtra2(static_cast<uint32_t>(data.Kind));
        record->SetExtra3(k);
        record->SetExtra4(static_cast<uint32_t>(data.Buttons));
        record->SetDeviceSequence(IncrementDeviceSequence());
        auto* extra = new CButtonResponseExtraData(button->GetResponseName(), input, button,
                                                   data.GetSourceDevice(), startTime, data.Time);
        record->SetReferencedObject(extra);
        CReferencedObject::DropReference(extra);
        GetRawInputDataQueue().AddItem(record.Get());
        // When the owner takes the input at once, the extra data records that, so
        // RawInputDataProcessed does not notify the owner again.
        if (button->NotifyOwnerOfInput(record.Get()))
            extra->SetOwnerTold();
        // Only a pressed response that is exactly a click, with no inactive, disabled or secondary
        // bit, toggles an automatic check.
        if ((types & ~kPlain) == kClick && press)
            AutoCheck(button, data, startTime);
    }
}

void CButtonInputFilterDevice::AutoCheck(CSlideButton* button, const CRawInputFilterData& data,
                                         uint32_t startTime)
{
    if (!button->GetAutoCheck())
        return;
    // The check flips, but the button may refuse the new value, in which case nothing is posted.
    const bool value = !button->GetChecked();
    if (!button->CanChangeCheck(value))
        return;
    PostButtonResponse(button, data, kCheck, value, startTime);
    CSlideButtonCheckGroup* group = button->GetCheckGroupObject();
    // In a group whose limit is -1 or -2, checking one button posts an uncheck for every other
    // checked auto-check member. The button's own check is applied after all the responses are
    // posted.
    if (group && (group->GetLimit() == -1 || group->GetLimit() == -2) && value)
    {
        const std::vector<CSlideButton*> members = group->GetMembers();
        for (CSlideButton* other : members)
            if (other != button && other->GetChecked() && other->GetAutoCheck())
                PostButtonResponse(other, data, kCheck, false, startTime);
    }
    button->ApplyCheck(value, true, false);
}

std::string CButtonInputFilterDevice::ConvertRawInputDataToResponse(CRawInputData* record)
{
    CRef<CButtonResponseExtraData> extra;
    CButtonResponseExtraData* raw = ExtraOf(record);
    if (!raw)
        return std::string();
    extra = raw;
    CReferencedObject::DropReference(raw);
    const uint32_t state = record->GetState();
    std::string text = extra->GetResponseName();
    // A release is written with a leading minus.
    if ((state & kPress) == 0)
        text.insert(0, "-");
    // For example, a pressed, non-plain click on a button named OK, with code 3 and the secondary
    // bit set, gives {OK.Click@3}.
    if ((state & kPlain) == 0)
    {
        constexpr std::pair<uint32_t, const char*> kSuffixes[] = {
            {kDown, ".Down"},           {kClick, ".Click"}, {kDblClick, ".DblClick"},
            {kLongpress, ".Longpress"}, {kHover, ".Hover"}, {kFixation, ".Fixation"},
            {kCheck, ".Check"}};
        for (const auto& [bit, suffix] : kSuffixes)
            if (state & bit)
                text += suffix;
    }
    if (state & kInactive)
        text += ".Inactive";
    if (state & kDisabled)
        text += ".Disabled";
    if (state & kSecondary)
        text += "@" + std::to_string(record->GetExtra3());
    // Only a one-character text stays bare. Anything longer is wrapped in braces, so a plain press
    // on a button named A gives A.
    if (text.size() != 1)
        text = "{" + text + "}";
    return text;
}

CRawInputData* CButtonInputFilterDevice::ConvertResponseToRawInputData(std::string_view text)
{
    auto* record = new CRawInputData();
    const CButtonResponsePattern pattern(text);
    // A text that is not one valid button response gives a bare record: state 0 when its second
    // character is a minus and 1 otherwise, with code 1.
    if (!pattern.IsValid() || !pattern.IsSingleResponse())
    {
        const bool release = text.size() >= 2 && text[1] == '-';
        record->SetState(release ? 0 : 1);
        record->SetExtra3(1);
        return record;
    }
    const std::string& name = pattern.GetNames().front();
    // The first button whose response name matches, on the chosen display or across the display
    // list.
    CRtePtr<CSlideButton> found;
    ForEachDisplay(
        [&](CDisplayDevice* device)
        {
            CRtePtr<CRteCollection> buttons;
            buttons.Attach(device->GetButtons());
            for (uint32_t i = 1; buttons && i <= buttons->GetCount(); ++i)
            {
                CRtePtr<CRteObject> item;
                item.Attach(buttons->RequestItem(i));
                auto* button = dynamic_cast<CSlideButton*>(item.Get());
                if (button && button->GetResponseName() == name)
                {
                    found = button;
                    return true;
                }
            }
            return false;
        });
    const uint32_t keys = pattern.GetKeys();
    // n is the position of the highest set key bit, and 32 when every bit is set. For example,
    // keys 0b101 give 3 and no keys give 0.
    const uint32_t n = keys == 0xFFFFFFFF ? 32u : static_cast<uint32_t>(32 - std::countl_zero(keys));
    uint32_t state = pattern.GetValue();
    if (found)
    {
        const auto type = static_cast<uint32_t>(found->GetDefaultResponseType());
        // A plain pattern takes the found button's default gesture, and a pattern naming exactly
        // that gesture is marked plain, matching what PostButtonResponse does.
        if (state & kPlain)
            state |= type;
        if ((state & kGestures) == type)
            state |= kPlain;
    }
    auto* extra = new CButtonResponseExtraData(name, std::to_string(n), found.Get(), nullptr, 0, 0);
    record->SetReferencedObject(extra);
    CReferencedObject::DropReference(extra);
    record->SetData(static_cast<uint32_t>(IdOf(found.Get())));
    record->SetState(state);
    if (found)
    {
        int32_t x = 0, y = 0;
        found->GetCenter(x, y);
        // The same packing as in PostButtonResponse, with x above y.
        record->SetExtra1((static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) & 0xFFFF));
    }
    record->SetExtra3(n);
    record->SetExtra4(keys);
    return record;
}

std::string CButtonInputFilterDevice::GetAutoResponseIncorrect(int32_t count,
                                                               CAllowableResponseManager* allowed,
                                                               std::string_view)
{
    auto* buttonsAllowed = dynamic_cast<CButtonAllowableResponseManager*>(allowed);
    // Nothing is produced for a count below 1 or for a manager that is not the button one.
    if (count < 1 || !buttonsAllowed)
        return std::string();
    std::vector<std::string> candidates;
    if (CDisplayDeviceList* list = PeekDisplayDeviceList())
    {
        for (int32_t d = 1; d <= list->GetCount(); ++d)
        {
            CRtePtr<CDisplayDevice> device;
            device.Attach(list->GetDevice(d));
            CRtePtr<CRteCollection> buttons;
            if (device)
                buttons.Attach(device->GetButtons());
            for (uint32_t i = 1; buttons && i <= buttons->GetCount(); ++i)
            {
                CRtePtr<CRteObject> item;
                item.Attach(buttons->RequestItem(i));
                auto* button = dynamic_cast<CSlideButton*>(item.Get());
                // Only a button that can be clicked: a hidden one, or one
                // whose slide is over, gives no response.
                if (!button || !button->GetVisible() || button->IsFinished())
                    continue;
                // The button's response text is used, falling back to its name. Names longer than
                // one character are braced to match the response texts.
                std::string name = button->GetResponse().empty() ? button->GetName() : button->GetResponse();
                if (name.empty())
                    continue;
                if (name.size() > 1)
                    name = "{" + name + "}";
                if (buttonsAllowed->IsResponseAllowable(name))
                    candidates.push_back(name);
            }
        }
    }
    if (candidates.empty())
        return std::string();
    std::string result;
    const auto n = static_cast<uint32_t>(candidates.size());
    // Each of the count draws is independent and the results are concatenated, so a candidate may
    // repeat.
    for (int32_t i = 0; i < count; ++i)
    {
        // A generator without a seed answers its raw maximum: the draw is
        // brought into range so that the choice is always a candidate.
        const auto drawn = static_cast<uint32_t>(GetRandom(0, static_cast<int32_t>(n - 1)));
        result += candidates[drawn % n];
    }
    return result;
}

void CButtonInputFilterDevice::RawInputDataProcessed(CRawInputData* record)
{
    CRef<CButtonResponseExtraData> extra;
    CButtonResponseExtraData* raw = ExtraOf(record);
    // Records without button extra data, or whose button is gone, are left alone.
    if (!raw)
        return;
    extra = raw;
    CReferencedObject::DropReference(raw);
    CRtePtr<CSlideButton> button;
    button.Attach(extra->GetButton());
    if (!button)
        return;
    const uint32_t state = record->GetState();
    // A check no click made (an automatic response, or one a script
    // inserted) has not checked the button as a click does: it takes the
    // look the response says, so that the participant's screen and the
    // frame images show the choice made.
    CRtePtr<CRteObject> source;
    source.Attach(extra->GetInputDevice());
    if ((state & kCheck) != 0 && !source)
        button->ApplyCheck((state & kPress) != 0, true, false);
    // The plain bit is cleared, so the feedback gets only the gesture and state bits.
    button->PlayFeedback(state & ~kPlain);
    // Owners already told in PostButtonResponse are not told a second time.
    if (!extra->WasOwnerTold())
        button->NotifyOwner(record);
}
