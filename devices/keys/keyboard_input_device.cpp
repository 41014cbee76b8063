/*
 * Keyboard input device: an open flushes the system keyboard source, takes a snapshot of its key
 * states, sets Caps Lock and Num Lock from the runtime configuration or the script's record, and
 * makes the device the default keyboard; Close gives up that place and sets the toggles again.
 * Each UpdateRawInputData poll reports the modifier state to the input filters, then reads key
 * events in chunks, keeps m_keys and the toggle caches current, queues raw records for the kinds
 * the device collects, and checks the abort, exit and break sequences. Typed characters are queued
 * as codes offset by kTypedCharacterBase. Records and response names are converted both ways
 * through the keyskit tables.
 */
#include "devices/keys/keyboard_input_device.h"

#include "common/persist_xml.h"
#include "core/runtime/allowable_response_manager.h"
#include "core/runtime/clock.h"
#include "core/runtime/input_filter_device.h"
#include "core/runtime/runtime_config.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/system_input.h"
#include "devices/input_support/input_support.h"
#include "devices/keys/keyboard_responses.h"

using input_support::ThrowDeviceError;

namespace
{

// A press of either of these scan codes flips the matching toggle cache in UpdateRawInputData.
constexpr uint8_t kCapsLock = 0x3A;
constexpr uint8_t kNumLock = 0x45;
// Events asked for per Read; a full chunk means more may be waiting, so the poll reads again.
constexpr size_t kReadChunk = 32;

// A toggle key's state from its setting: on, off, left as it is, or (0) the
// fallback: the script's value at open, the state found at open at close.
bool ResolveToggle(int32_t setting, bool fallback, bool current)
{
    switch (setting)
    {
    case qzToggleStateOn:
        return true;
    case qzToggleStateOff:
        return false;
    case qzToggleStateUnchanged:
        return current;
    // Any other value takes the fallback.
    default:
        return fallback;
    }
}

bool Down(const CKeyboardInputDevice::KeyState& state, uint32_t code)
{
    // A key is down when bit 0x80 of its state byte is set; codes of 256 or more count as up,
    // which keeps the index inside the table.
    return code < 256 && (state[code] & 0x80) != 0;
}

} // namespace

// The source may be null; OpenDevice and the poll handle that. Each default sequence goes through
// SetSequence, which throws 4202 if a name is not a known key.
CKeyboardInputDevice::CKeyboardInputDevice() : m_pSource(qzxGetSystemKeyboard())
{
    InternalSetSystemAbortWatchSequence("{CONTROL}{ALT}{SHIFT}");
    InternalSetConditionalExitSequence("{CONTROL}{ALT}{BACKSPACE}");
    InternalSetUserBreakSequence("{CONTROL}{SHIFT}");
}

CKeyboardInputDevice::~CKeyboardInputDevice() = default;

void CKeyboardInputDevice::Shutdown()
{
    CInputDevice::Shutdown();
}

void CKeyboardInputDevice::Open(const KeyboardDeviceInfo& info)
{
    SetCollectionModeFromRecord(info.CollectionMode);
    m_bCapsLockOnOpen = info.CapsLock != 0;
    m_bNumLockOnOpen = info.NumLock != 0;
    // The resolved device is set as the one this keyboard emulates, which lets OpenDevice succeed
    // with no source.
    if (info.EmulateDeviceName)
    {
        CRtePtr<CInputDevice> target;
        target.Attach(
            input_support::ResolveEmulatedDevice(input_support::GetCallThread(), info.EmulateDeviceName));
        SetEmulateDevice(target.Get());
    }
    // The script sees 10051 with the device name and the last error number and text that
    // OpenDevice recorded.
    if (Open() != 0)
        ThrowDeviceError(10051, GetName(), static_cast<uint32_t>(GetLastErrorNumber()),
                         GetLastErrorMessage());
}

uint32_t CKeyboardInputDevice::Open()
{
    const uint32_t result = CInputDevice::Open();
    // A failed base open still calls CloseDevice, and it neither touches the toggles nor becomes
    // the default keyboard.
    if (result != 0)
    {
        CloseDevice();
        return result;
    }
    ConfigureToggleKeysOnOpen();
    qzxSetDefaultKeyboardDevice(this);
    return 0;
}

void CKeyboardInputDevice::Close()
{
    // Only this device's own place as the default is given up.
    if (CInputDevice* current = qzxGetDefaultKeyboardDevice())
    {
        const bool mine = current == this;
        current->Release();
        if (mine)
            qzxSetDefaultKeyboardDevice(nullptr);
    }
    // Toggles are set back before the base Close runs.
    ConfigureToggleKeysOnClose();
    CInputDevice::Close();
}

uint32_t CKeyboardInputDevice::OpenDevice()
{
    // Cleared first, so a failure reports only this attempt's error.
    SetLastErrorNumber(0);
    SetLastErrorMessage("");
    // With no source the open records 901 and still succeeds (0) if an emulated device is set;
    // otherwise it returns 1, which Open turns into 10051.
    if (!m_pSource)
    {
        SetLastErrorNumber(901);
        SetLastErrorMessage(tessaly::Format(input_support::DeviceText(901), 0));
        CRtePtr<CInputDevice> emulated;
        emulated.Attach(GetEmulatedDevice());
        return emulated ? 0 : 1;
    }
    // What was typed before the open is not the run's.
    m_pSource->Flush();
    // This snapshot is the starting point for Modifiers and for sequence checks until events
    // change it.
    m_keys = m_pSource->GetState();
    return 0;
}

void CKeyboardInputDevice::CloseDevice()
{
    CInputDevice::CloseDevice();
}

CRteObject* CKeyboardInputDevice::AllocateNewInputMask()
{
    return new CKeyboardInputMask();
}

CInputHistoryManager* CKeyboardInputDevice::AllocateNewInputHistoryManager()
{
    return new CKeyboardInputHistoryManager();
}

CResponseData* CKeyboardInputDevice::AllocateNewResponseData()
{
    return new CKeyboardResponseData();
}

bool CKeyboardInputDevice::GetToggleCacheCapsLock() const
{
    // Each toggle cache read and write holds m_lock.
    std::lock_guard guard(m_lock);
    return m_bToggleCapsLock;
}

bool CKeyboardInputDevice::GetToggleCacheNumLock() const
{
    std::lock_guard guard(m_lock);
    return m_bToggleNumLock;
}

void CKeyboardInputDevice::SetToggleCacheCapsLock(bool on)
{
    std::lock_guard guard(m_lock);
    m_bToggleCapsLock = on;
}

void CKeyboardInputDevice::SetToggleCacheNumLock(bool on)
{
    std::lock_guard guard(m_lock);
    m_bToggleNumLock = on;
}

uint32_t CKeyboardInputDevice::Modifiers(uint16_t* filterFlags) const
{
    // Two encodings are built. The return value uses keyskit modifier bits. The filter flags put
    // Caps Lock at 0x100, Num Lock at 0x200, and one of two flags for each pair of scan codes. The
    // second code of a pair is tested only if the first is up, so at most one flag per pair is
    // set. For example, 0x36 and 0x1D down give Shift and Control bits and flags 0x2 | 0x10 =
    // 0x12.
    uint32_t bits = 0;
    uint16_t flags = 0;
    if (GetToggleCacheCapsLock())
    {
        bits |= keyskit::kModCapsLock;
        flags |= 0x100;
    }
    if (GetToggleCacheNumLock())
    {
        bits |= keyskit::kModNumLock;
        flags |= 0x200;
    }
    if (Down(m_keys, 0x2A))
        bits |= keyskit::kModShift, flags |= 0x1;
    else if (Down(m_keys, 0x36))
        bits |= keyskit::kModShift, flags |= 0x2;
    if (Down(m_keys, 0x38))
        bits |= keyskit::kModAlt, flags |= 0x4;
    else if (Down(m_keys, 0xB8))
        bits |= keyskit::kModAlt, flags |= 0x8;
    if (Down(m_keys, 0x1D))
        bits |= keyskit::kModControl, flags |= 0x10;
    else if (Down(m_keys, 0x9D))
        bits |= keyskit::kModControl, flags |= 0x20;
    if (filterFlags)
        *filterFlags = flags;
    return bits;
}

void CKeyboardInputDevice::UpdateRawInputData(bool /*flush*/)
{
    // Nothing is polled unless the device is open and has a source.
    if (!m_pSource || GetState() != StateOpen)
        return;
    CClock* clock = GetClock();
    const bool focus = input_support::RunHasInputFocus();

    uint16_t flags = 0;
    // Each poll first sends a state report carrying the current modifier flags, even when no key
    // event follows.
    Modifiers(&flags);
    CRawInputFilterData report;
    report.Kind = CRawInputFilterData::KindKeyboard;
    report.Action = CRawInputFilterData::ActionState;
    report.Time = clock ? clock->GetTime() : 0;
    report.Modifiers = flags;
    report.SetSourceDevice(this);
    DispatchInputFilterData(report, nullptr);

    tessaly::input::KeyEvent events[kReadChunk];
    size_t n = 0;
    while ((n = m_pSource->Read(events, kReadChunk)) > 0)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const tessaly::input::KeyEvent& e = events[i];
            // Characters bypass m_keys and are queued only while the run has input focus.
            if (e.character != 0)
            {
                if (focus)
                    AddTypedCharacter(e.character, input_support::ClockTimeOfTicks(clock, e.ticks));
                continue;
            }
            // The key table and toggles are kept current without focus, so modifiers and sequences
            // are right when focus returns. Only a press flips a toggle.
            m_keys[e.scanCode] = e.down ? 0x80 : 0;
            if (e.down && e.scanCode == kCapsLock)
                SetToggleCacheCapsLock(!GetToggleCacheCapsLock());
            if (e.down && e.scanCode == kNumLock)
                SetToggleCacheNumLock(!GetToggleCacheNumLock());
            if (!focus)
                continue;
            // Taken after the update, so the modifiers include this key's own change.
            const uint32_t modifiers = Modifiers(&flags);
            const uint32_t time = input_support::ClockTimeOfTicks(clock, e.ticks);
            CRef<CRawInputData> record;
            // A raw record is queued only if the device collects this kind, presses or releases.
            // The filters still get the event, with a null record.
            if (e.down ? HandlePresses() : HandleReleases())
            {
                record.Attach(new CRawInputData());
                record->SetTime(time);
                record->SetData(e.scanCode);
                record->SetState(e.down ? 1 : 0);
                record->SetExtra1(modifiers);
                record->SetDeviceSequence(IncrementDeviceSequence());
                GetRawInputDataQueue().AddItem(record.Get());
            }
            CRawInputFilterData data;
            data.Kind = CRawInputFilterData::KindKeyboard;
            data.Action = e.down ? CRawInputFilterData::ActionPress : CRawInputFilterData::ActionRelease;
            data.Time = time;
            data.Code = e.scanCode;
            data.Modifiers = flags;
            data.KeyName = keyskit::LookupKey(e.scanCode, modifiers);
            data.SetRawInputData(record.Get());
            data.SetSourceDevice(this);
            DispatchInputFilterData(data, record.Get());
            // A sequence pressed and let go between two polls still counts.
            if (e.down)
                ProcessSequences(m_keys);
        }
        if (n < kReadChunk)
            break;
    }
    // A last check after all events catches a sequence still held at the end of the poll.
    if (focus)
        ProcessSequences(m_keys);
}

void CKeyboardInputDevice::AddTypedCharacter(uint32_t character, uint32_t time)
{
    // Characters without a name, or when presses are not collected, are dropped. A typed character
    // is always a press (state 1).
    if (keyskit::TypedCharacterName(character).empty() || !HandlePresses())
        return;
    const uint32_t modifiers = Modifiers(nullptr);
    CRef<CRawInputData> record;
    record.Attach(new CRawInputData());
    record->SetTime(time);
    // The offset keeps typed characters apart from scan codes when the record is converted back.
    record->SetData(keyskit::kTypedCharacterBase + character);
    record->SetState(1);
    record->SetExtra1(modifiers);
    record->SetDeviceSequence(IncrementDeviceSequence());
    // Masks take it; button devices and sliders are steered by keys only.
    GetRawInputDataQueue().AddItem(record.Get());
}

std::string CKeyboardInputDevice::ConvertRawInputDataToResponse(CRawInputData* record)
{
    // A null record gives an empty response.
    if (!record)
        return {};
    const uint32_t code = record->GetData();
    const uint32_t modifiers = record->GetExtra1();
    const uint32_t state = record->GetState();
    if (keyskit::IsTypedCharacter(code))
        return (state & 1) ? keyskit::TypedCharacterName(code - keyskit::kTypedCharacterBase) : std::string();
    if (!keyskit::IsKnownScanCode(code))
        return keyskit::kUnknownKey;
    const char* name = keyskit::LookupKey(code, modifiers);
    // The state's low bit selects the press name; otherwise the release form of the same name is
    // used.
    return (state & 1) ? std::string(name) : keyskit::ReleaseName(name);
}

CRawInputData* CKeyboardInputDevice::ConvertResponseToRawInputData(std::string_view text)
{
    // A key name is tried first and then a typed character name; character 0 means neither
    // matched, so no record is made. A typed record gets no time or modifiers.
    const keyskit::KeyLookup* entry = text.empty() ? nullptr : keyskit::FindKeyByName(text);
    if (!entry)
    {
        const uint32_t character = keyskit::TypedCharacterOfName(text);
        if (character == 0)
            return nullptr;
        auto* typed = new CRawInputData();
        typed->SetData(keyskit::kTypedCharacterBase + character);
        typed->SetState(1);
        return typed;
    }
    auto* record = new CRawInputData();
    record->SetData(entry->scanCode);
    record->SetState(entry->state);
    record->SetExtra1(entry->modifiers);
    return record;
}

int32_t CKeyboardInputDevice::GetKeyState(std::string_view name)
{
    // 10053 is raised when the device is not open or has no source, and 4201 for an empty or
    // unknown name. The answer comes from the live source, not from m_keys.
    if (GetState() != StateOpen || !m_pSource)
        ThrowDeviceError(10053, GetName(), "GetKeyState");
    const keyskit::KeyLookup* entry = name.empty() ? nullptr : keyskit::FindKeyByName(name);
    if (!entry)
        ThrowDeviceError(4201);
    return m_pSource->IsDown(entry->scanCode) ? 1 : 0;
}

void CKeyboardInputDevice::SetSequence(std::string_view text, std::string& storedText, Alternatives& stored)
{
    // Parsed into a local copy, so a 4202 throw leaves the stored text and alternatives as they
    // were.
    Alternatives parsed;
    for (const auto& names : input_support::SplitSequenceText(text))
    {
        parsed.emplace_back();
        for (const std::string& name : names)
        {
            const keyskit::KeyLookup* entry = keyskit::FindKeyByName(name);
            if (!entry)
                ThrowDeviceError(4202);
            parsed.back().push_back(entry);
        }
    }
    stored = std::move(parsed);
    storedText = text;
}

void CKeyboardInputDevice::InternalSetSystemAbortWatchSequence(std::string_view text)
{
    SetSequence(text, m_strSystemAbortWatchSequence, m_abort);
}

void CKeyboardInputDevice::InternalSetUserBreakSequence(std::string_view text)
{
    SetSequence(text, m_strUserBreakSequence, m_break);
}

void CKeyboardInputDevice::InternalSetConditionalExitSequence(std::string_view text)
{
    SetSequence(text, m_strConditionalExitSequence, m_exit);
}

// Any alternative can trip the sequence, but only when all its keys are down; empty alternatives
// are skipped. Codes 0x1D, 0x2A and 0x38 also count as down when their paired codes (the same
// pairs Modifiers uses) are down. For example, keys {0x1D, 0x2A} with 0x9D and 0x36 down give down
// = 2 = size, so the sequence trips.
bool CKeyboardInputDevice::IsSequenceTripped(const Alternatives& alternatives, const KeyState& state)
{
    for (const auto& keys : alternatives)
    {
        if (keys.empty())
            continue;
        size_t down = 0;
        for (const keyskit::KeyLookup* key : keys)
        {
            const uint32_t code = key->scanCode;
            if (Down(state, code) || (code == 0x1D && Down(state, 0x9D)) ||
                (code == 0x2A && Down(state, 0x36)) || (code == 0x38 && Down(state, 0xB8)))
                ++down;
        }
        if (down == keys.size())
            return true;
    }
    return false;
}

void CKeyboardInputDevice::ProcessSequences(const KeyState& state)
{
    // Abort and conditional exit are checked only when their watches are enabled; the user break
    // is always checked.
    if (qzxGetSystemAbortWatchEnabled() && IsSequenceTripped(m_abort, state))
        qzxSetSystemAbortWatchState(-1);
    if (qzxGetConditionalExitWatchEnabled() && IsSequenceTripped(m_exit, state))
        qzxSetConditionalExitState(-1);
    if (IsSequenceTripped(m_break, state))
        qzxSetUserBreakState(-1);
}

int32_t CKeyboardInputDevice::GetToggleStateConfiguration(const char* key)
{
    // With no configuration store, or a stored value outside 0..3, qzToggleStateScript is
    // returned.
    IRuntimeConfiguration* store = qzxGetRuntimeConfiguration();
    if (!store)
        return qzToggleStateScript;
    CRuntimeConfigurationClient client(store);
    store->Release();
    const int32_t value = client.GetValueLong("Devices\\Keyboard", key);
    return value >= 0 && value <= 3 ? value : qzToggleStateScript;
}

void CKeyboardInputDevice::ConfigureToggleKeysOnOpen()
{
    if (!m_pSource)
        return;
    // The states found before any change become the close-time fallback.
    m_bCapsLockAtOpen = m_pSource->GetCapsLock();
    m_bNumLockAtOpen = m_pSource->GetNumLock();
    const bool caps =
        ResolveToggle(GetToggleStateConfiguration("CapsLockOnOpen"), m_bCapsLockOnOpen, m_bCapsLockAtOpen);
    const bool num =
        ResolveToggle(GetToggleStateConfiguration("NumLockOnOpen"), m_bNumLockOnOpen, m_bNumLockAtOpen);
    // Both the source and the caches are set, so Modifiers agrees with the keyboard at once.
    m_pSource->SetCapsLock(caps);
    m_pSource->SetNumLock(num);
    SetToggleCacheCapsLock(caps);
    SetToggleCacheNumLock(num);
}

void CKeyboardInputDevice::ConfigureToggleKeysOnClose()
{
    if (!m_pSource)
        return;
    // At close the fallback is the state found at open, and "unchanged" keeps the state the source
    // has now.
    m_pSource->SetCapsLock(ResolveToggle(GetToggleStateConfiguration("CapsLockOnClose"), m_bCapsLockAtOpen,
                                         m_pSource->GetCapsLock()));
    m_pSource->SetNumLock(ResolveToggle(GetToggleStateConfiguration("NumLockOnClose"), m_bNumLockAtOpen,
                                        m_pSource->GetNumLock()));
}

std::string CKeyboardInputDevice::GetAutoResponseIncorrect(int32_t count, CAllowableResponseManager* allowed,
                                                           std::string_view correct)
{
    // No manager, or a count of zero or less, gives an empty string.
    if (!allowed || count <= 0)
        return {};
    std::vector<std::string_view> rightOnes;
    // The correct responses are separated by NUL characters, and parsing stops at the first empty
    // piece. For example, "A\0B" gives A and B, while "A\0" gives only A.
    for (size_t start = 0; start <= correct.size();)
    {
        const size_t end = correct.find('\0', start);
        const std::string_view one = correct.substr(start, end == std::string_view::npos ? end : end - start);
        if (one.empty())
            break;
        rightOnes.push_back(one);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    size_t total = 0;
    const keyskit::KeyLookup* table = keyskit::ReverseTable(total);
    std::vector<const char*> candidates;
    // A candidate is any table name that is not correct, is of a kind the device collects (a
    // nonzero state means a press), and is allowed.
    for (size_t i = 0; i < total; ++i)
    {
        const std::string_view name = table[i].name;
        bool isCorrect = false;
        for (std::string_view right : rightOnes)
            isCorrect = isCorrect || right == name;
        // A name of a kind the keyboard does not collect would be dropped
        // as it is inserted, and a mask without a time limit would wait for
        // ever for the automatic response; so only collected kinds are drawn.
        const bool collected = table[i].state != 0 ? HandlePresses() : HandleReleases();
        if (!isCorrect && collected && allowed->IsResponseAllowable(name))
            candidates.push_back(table[i].name);
    }
    std::string result;
    if (candidates.empty())
        return result;
    // Each of count draws picks with replacement, and names are joined with no separator; a pick
    // outside the list adds nothing.
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t pick = GetRandom(0, static_cast<int32_t>(candidates.size()) - 1);
        if (pick >= 0 && static_cast<size_t>(pick) < candidates.size())
            result += candidates[static_cast<size_t>(pick)];
    }
    return result;
}

void CKeyboardInputDevice::OnSaveDeviceInfo(const tessaly::xml::XmlNode& node)
{
    // The saved Yes or No comes from the configured on-open setting, not from the script's record.
    CInputDevice::OnSaveDeviceInfo(node);
    PersistXML_AddStringProperty(node, "CapsLock",
                                 GetToggleStateConfiguration("CapsLockOnOpen") != 0 ? "Yes" : "No");
    PersistXML_AddStringProperty(node, "NumLock",
                                 GetToggleStateConfiguration("NumLockOnOpen") != 0 ? "Yes" : "No");
}
