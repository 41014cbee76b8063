/*
 * Drives a clickpad through one of three client drivers chosen at construction, turns the driver's
 * key events into queued raw input records, and maps records to and from response text. Setting
 * setters refuse changes while the driver is open, whereas the trip level and lamps require it
 * open. Open creates an echo-client manager from the closed state and runs the base open.
 * OpenDevice opens the driver on the COM port and applies the configuration, trip level and dark
 * lamps; if the driver fails, an emulated device still lets it succeed. Each UpdateRawInputData
 * poll drains the driver's events, stamps lag-corrected times, remaps keys per configuration and
 * refreshes echo clients. Close detaches the manager before the base close.
 */
#include "devices/clickpad/clickpad_device.h"

#include <cmath>

#include "core/runtime/clock.h"
#include "devices/clickpad/clickpad_responses.h"
#include "devices/clickpad/clickpad_strings.h"
#include "devices/common/device_info.h"
#include "devices/common/device_open.h"

using namespace clickpad;

namespace
{

bool IsReportedKey(uint32_t code)
{
    // Only these codes produce a response; any other code converts to an empty string.
    return (code >= '1' && code <= '9') || (code >= 'A' && code <= 'G') || code == kVoiceKey;
}

bool IsResponseKey(char c)
{
    // The voice key is left out here because it has its own "{^}" and "{-^}" forms.
    return (c >= '1' && c <= '9') || (c >= 'A' && c <= 'G');
}

} // namespace

CClickpadInputDevice::CClickpadInputDevice(DriverKind driver)
{
    // A kind not listed leaves m_pDriver empty; later methods check for this, and OpenDevice then
    // returns 0 without opening anything.
    switch (driver)
    {
    case DriverKind::UserMode:
        m_pDriver = std::make_unique<CClickpadClientDriverUM>();
        break;
    case DriverKind::Wdm:
        m_pDriver = std::make_unique<CClickpadClientDriverWdm>();
        break;
    case DriverKind::Vxd:
        m_pDriver = std::make_unique<CClickpadClientDriverVxd>();
        break;
    }
}

CClickpadInputDevice::~CClickpadInputDevice()
{
    // The reader must be gone before anything it could reach.
    if (m_pDriver)
        m_pDriver->Close();
}

void CClickpadInputDevice::Shutdown()
{
    CInputDevice::Shutdown();
    // The echo manager is dropped after the base shutdown has run.
    m_pEchoClients = nullptr;
}

void CClickpadInputDevice::RequireDriverClosed()
{
    // Every setting setter calls this first, so a change made while the driver is open raises
    // 19008.
    if (m_pDriver && m_pDriver->IsOpen())
        ThrowClickpadError(19008);
}

void CClickpadInputDevice::SetModel(int32_t value)
{
    RequireDriverClosed();
    m_nModel = value;
}

void CClickpadInputDevice::SetRevision(int32_t value)
{
    RequireDriverClosed();
    m_nRevision = value;
}

void CClickpadInputDevice::SetCommPort(int32_t value)
{
    RequireDriverClosed();
    // Zero and negative ports are refused. For example, 3 gives the Windows device path \\.\COM3.
    if (value <= 0)
        ThrowClickpadError(19001);
    m_nCommPort = value;
    m_strPortName = "\\\\.\\COM" + std::to_string(value);
}

void CClickpadInputDevice::SetBaudRate(int32_t value)
{
    RequireDriverClosed();
    // Only kBaudRate is accepted, so the stored value is always that constant.
    if (value != kBaudRate)
        ThrowClickpadError(19010);
    m_nBaudRate = kBaudRate;
}

void CClickpadInputDevice::SetCharacterRate(int32_t value)
{
    RequireDriverClosed();
    if (value != kCharacterRate)
        ThrowClickpadError(19011);
    m_nCharacterRate = kCharacterRate;
}

void CClickpadInputDevice::SetConfiguration(int32_t value)
{
    RequireDriverClosed();
    if (value < ConfigStandard || value > ConfigBRUDuplicate)
        ThrowClickpadError(19012);
    m_nConfiguration = value;
}

int32_t CClickpadInputDevice::GetVoiceKeyTripLevel()
{
    // Without a driver, 31 is returned instead of an error; with a driver, it must be open, or
    // 19009 is raised.
    if (!m_pDriver)
        return 31;
    if (!m_pDriver->IsOpen())
        ThrowClickpadError(19009);
    return m_pDriver->GetVoiceKeyTripLevel();
}

void CClickpadInputDevice::SetVoiceKeyTripLevel(int32_t level)
{
    if (m_pDriver && !m_pDriver->IsOpen())
        ThrowClickpadError(19009);
    // The unsigned cast turns negative levels into huge values, so one comparison rejects anything
    // outside 0 to 31. A missing driver also raises 19005.
    if (static_cast<uint32_t>(level) > 31 || !m_pDriver)
        ThrowClickpadError(19005);
    m_pDriver->SetVoiceKeyTripLevel(level);
}

void CClickpadInputDevice::Lamps(std::string_view text, bool allWhenEmpty)
{
    if (m_pDriver && !m_pDriver->IsOpen())
        ThrowClickpadError(19009);
    // Characters '1' to '5' set bits 0 to 4, and spaces are skipped; for example, "1 3" gives
    // 0b101 = 5.
    uint32_t bits = 0;
    bool empty = true;
    for (char c : text)
    {
        if (c == ' ')
            continue;
        empty = false;
        // Any other character ends the call without changing the lamps.
        if (c < '1' || c > '5')
            return;
        bits |= 1u << (c - '1');
    }
    // Empty or all-space text lights all five lamps only when allWhenEmpty is set; otherwise bits
    // stay 0, which darkens them.
    if (empty && allWhenEmpty)
        bits = 0x1F;
    if (m_pDriver)
        m_pDriver->SetLamps(bits);
}

CEchoClientCollection* CClickpadInputDevice::GetEchoClients()
{
    if (!m_pEchoClients)
        return nullptr;
    // The caller receives its own reference; nullptr means no manager exists.
    m_pEchoClients->AddRef();
    return m_pEchoClients.Get();
}

uint32_t CClickpadInputDevice::Open()
{
    // A manager is made only from the closed state, and Attach takes the new object's single
    // reference.
    if (GetState() == StateClosed)
    {
        auto* manager = new CClickpadEchoClientManager();
        manager->SetDevice(this);
        m_pEchoClients.Attach(manager);
    }
    // A nonzero base result becomes an exception that carries the device's last error number.
    if (CInputDevice::Open() != 0)
        throw devices::OpenFailedError(*this, GetLastErrorNumber());
    return 0;
}

void CClickpadInputDevice::Close()
{
    if (m_pEchoClients)
    {
        // The local reference keeps the manager alive while the member is cleared and its clients
        // are removed.
        CRtePtr<CClickpadEchoClientManager> manager = m_pEchoClients;
        m_pEchoClients = nullptr;
        manager->RemoveAllClients();
        // The manager's own reference to the device goes with it, so that
        // clients a script still holds keep no closed device alive.
        manager->SetDevice(nullptr);
    }
    CInputDevice::Close();
}

uint32_t CClickpadInputDevice::OpenDevice()
{
    // The driver is closed and the errors are cleared first, so a reopen carries no earlier state.
    CloseDevice();
    SetLastErrorNumber(0);
    SetLastErrorMessage("");
    if (!m_pDriver)
        return 0;
    const ClickpadOpenSettings settings{12, static_cast<uint32_t>(m_nCommPort), 0};
    if (!m_pDriver->Open(&settings))
    {
        SetLastErrorNumber(m_pDriver->GetLastErrorNumber());
        SetLastErrorMessage(m_pDriver->GetLastErrorMessage());
        // Attach takes the reference that GetEmulatedDevice returns and releases it at the end of
        // scope. The open succeeds when an emulated device exists and returns 1 otherwise.
        CRtePtr<CInputDevice> emulated;
        emulated.Attach(GetEmulatedDevice());
        return emulated ? 0 : 1;
    }
    // These settings apply only after a successful driver open. m_nOpenTripLevel is used here, not
    // any level set while the device was closed.
    m_pDriver->SetConfiguration(m_nConfiguration);
    m_pDriver->SetVoiceKeyTripLevel(m_nOpenTripLevel);
    m_pDriver->SetLamps(0);
    return 0;
}

void CClickpadInputDevice::CloseDevice()
{
    if (m_pDriver && m_pDriver->IsOpen())
    {
        // Empty text with allWhenEmpty false gives bits 0, which darkens every lamp before the
        // driver closes.
        Lamps("", false);
        m_pDriver->Close();
    }
    CInputDevice::CloseDevice();
}

uint32_t CClickpadInputDevice::LagCorrectedTime(uint32_t now, uint32_t lag)
{
    // The lag counts characters, so the time moves back by lag × kMsPerCharacter and is rounded to
    // the nearest millisecond.
    const double exact = static_cast<double>(now) - kMsPerCharacter * static_cast<double>(lag);
    // Passing through int64 and uint64 makes a negative result wrap modulo 2^32, rather than
    // casting a negative double straight to unsigned.
    return static_cast<uint32_t>(static_cast<uint64_t>(std::llround(exact)));
}

void CClickpadInputDevice::QueueEvent(CRawInputData* record)
{
    GetRawInputDataQueue().AddItem(record);
}

void CClickpadInputDevice::UpdateRawInputData(bool leaveEchoClients)
{
    CClock* clock = GetClock();
    if (!m_pDriver || !clock)
        return;
    if (GetState() == StateOpen)
    {
        uint32_t now = 0;
        // The loop runs until ReadEvent returns null; CRef takes each record's reference and
        // releases it at the end of each pass.
        for (;;)
        {
            CRef<CRawInputData> record;
            record.Attach(m_pDriver->ReadEvent());
            if (!record)
                break;
            const bool press = record->GetState() != 0;
            // Presses are skipped unless HandlePresses allows them, and releases unless
            // HandleReleases does; skipped records are freed by CRef.
            if (press ? !HandlePresses() : !HandleReleases())
                continue;
            // The clock is read at most once per poll, so every kept record in a poll shares one
            // "now" and differs only by its lag.
            if (now == 0)
                now = clock->GetTime();
            const uint32_t code = record->GetData();
            // Until this line the record's time field holds the lag in characters; the
            // lag-corrected time then replaces it.
            record->SetTime(LagCorrectedTime(now, record->GetTime()));
            record->SetExtra2(static_cast<uint32_t>(clock->GetTimeMicrosec()));
            record->SetDeviceSequence(IncrementDeviceSequence());
            record->SetExtra1(code);
            if (code == kVoiceKey)
            {
                QueueEvent(record.Get());
                continue;
            }
            // Keys '1' to '5' come from the first unit, and all other codes come from the second.
            const bool firstUnit = code >= '1' && code <= '5';
            // For example, '6' maps to '1', '9' maps to '4', and 'A' maps to '5', folding the
            // second unit onto '1' to '5'.
            const uint32_t mapped = code == 'A' ? '5' : code - 5;
            switch (m_nConfiguration)
            {
            // Right only: the second unit's keys are dropped.
            case ConfigBRURightOnly:
                if (firstUnit)
                    QueueEvent(record.Get());
                break;
            // Left only: only the second unit's keys are queued, renamed onto '1' to '5'.
            case ConfigBRULeftOnly:
                if (!firstUnit)
                {
                    record->SetData(mapped);
                    QueueEvent(record.Get());
                }
                break;
            // Duplicate: both units are queued, so each key reports as '1' to '5' whichever unit
            // sent it.
            case ConfigBRUDuplicate:
                if (!firstUnit)
                    record->SetData(mapped);
                QueueEvent(record.Get());
                break;
            // Any other configuration queues codes unchanged.
            default:
                QueueEvent(record.Get());
                break;
            }
        }
    }
    // Echo clients are refreshed even when the device is not open, unless the caller asks to leave
    // them. The local reference keeps the manager alive during the refresh.
    if (!leaveEchoClients && m_pEchoClients)
    {
        CRtePtr<CClickpadEchoClientManager> manager = m_pEchoClients;
        manager->RefreshClients();
    }
}

std::string CClickpadInputDevice::ConvertRawInputDataToResponse(CRawInputData* record)
{
    if (!record)
        return {};
    const uint32_t code = record->GetData();
    if (!IsReportedKey(code))
        return {};
    const char key = static_cast<char>(code);
    // A press gives the key itself, or "{^}" for the voice key; a release gives "{-key}", so '3'
    // gives "{-3}".
    if (record->GetState() != 0)
        return code == kVoiceKey ? std::string("{^}") : std::string(1, key);
    return std::string("{-") + key + "}";
}

CRawInputData* CClickpadInputDevice::ConvertResponseToRawInputData(std::string_view text)
{
    char key = 0;
    bool press = true;
    // Four forms are accepted: "{^}", "{-^}", one key character, or a four-character "{-k}" such
    // as "{-B}", which is the release of 'B'.
    if (text == "{^}")
        key = '^';
    else if (text == "{-^}")
    {
        key = '^';
        press = false;
    }
    else if (text.size() == 1 && IsResponseKey(text[0]))
        key = text[0];
    else if (text.size() == 4 && text.starts_with("{-") && IsResponseKey(text[2]))
    {
        key = text[2];
        press = false;
    }
    if (key == 0)
        return nullptr;
    // The caller owns the new record.
    auto* record = new CRawInputData();
    record->SetData(static_cast<unsigned char>(key));
    record->SetExtra1(static_cast<unsigned char>(key));
    record->SetState(press ? 1 : 0);
    return record;
}

CRteObject* CClickpadInputDevice::AllocateNewInputMask()
{
    return new CClickpadInputMask();
}

CInputHistoryManager* CClickpadInputDevice::AllocateNewInputHistoryManager()
{
    return new CClickpadInputHistoryManager();
}

CResponseData* CClickpadInputDevice::AllocateNewResponseData()
{
    return new CClickpadResponseData();
}

void CClickpadInputDevice::OnSaveDeviceInfo(const tessaly::xml::XmlNode& node)
{
    CInputDevice::OnSaveDeviceInfo(node);
    devices::AddProperty(node, "CommPort", m_nCommPort, devices::PropertyType::Int);
    devices::AddProperty(node, "BaudRate", m_nBaudRate, devices::PropertyType::Int);
    devices::AddProperty(node, "CharacterRate", m_nCharacterRate, devices::PropertyType::Int);
    static constexpr const char* kNames[] = {"Standard", "BRU Right Only", "BRU Left Only", "BRU Unique",
                                             "BRU Duplicate"};
    devices::AddProperty(node, "Configuration",
                         m_nConfiguration >= 0 && m_nConfiguration <= 4 ? kNames[m_nConfiguration]
                                                                        : "(unknown)");
    // m_strPortName is set only by SetCommPort.
    devices::AddProperty(node, "PortName", m_strPortName);
}
