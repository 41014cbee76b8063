// ClickpadKit's input device: the Clickpad response box on a serial port,
// eight key bits (or two units of five keys with a shared voice key), five
// lamps and a voice key with an adjustable trip level. It owns one client
// driver, turns its key events into raw input records on every poll and
// translates between records and response texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/runtime/input_device.h"
#include "devices/clickpad/clickpad_driver.h"
#include "devices/clickpad/clickpad_echo.h"

class CClickpadInputDevice : public CInputDevice
{
public:
    enum class DriverKind
    {
        UserMode,
        Wdm,
        Vxd
    };

    // The user-mode driver over the serial line: the kernel drivers do not
    // exist on this system.
    CClickpadInputDevice() : CClickpadInputDevice(DriverKind::UserMode) {}
    explicit CClickpadInputDevice(DriverKind driver);
    // A device over a driver of the caller's (tests, other transports).
    explicit CClickpadInputDevice(std::unique_ptr<CClickpadClientDriverBase> driver)
        : m_pDriver(std::move(driver))
    {
    }

    std::string GetTypeName() const override { return "ClickpadDevice"; }
    CEchoClientCollection* GetEchoClients() override;
    // 10051 when the base open fails.
    uint32_t Open() override;
    void Close() override;
    void OnSaveDeviceInfo(const tessaly::xml::XmlNode& node) override;
    void UpdateRawInputData(bool leaveEchoClients) override;
    CRawInputData* ConvertResponseToRawInputData(std::string_view text) override;
    std::string ConvertRawInputDataToResponse(CRawInputData* record) override;

    // Settings the driver takes at open: 19008 while it is open.
    void SetModel(int32_t value);
    void SetRevision(int32_t value);
    void SetCommPort(int32_t value);
    void SetBaudRate(int32_t value);
    void SetCharacterRate(int32_t value);
    void SetConfiguration(int32_t value);
    int32_t GetModel() const { return m_nModel; }
    int32_t GetRevision() const { return m_nRevision; }
    int32_t GetCommPort() const { return m_nCommPort; }
    int32_t GetBaudRate() const { return m_nBaudRate; }
    int32_t GetCharacterRate() const { return m_nCharacterRate; }
    int32_t GetConfiguration() const { return m_nConfiguration; }
    const std::string& GetPortName() const { return m_strPortName; }
    // 19009 while the driver is closed; 19005 outside 0 to 31.
    int32_t GetVoiceKeyTripLevel();
    void SetVoiceKeyTripLevel(int32_t level);
    // Lamps "1" to "5" named by the text (blanks ignored); all five for an
    // empty text with the flag set. Another character sends nothing. 19009
    // while the driver is closed.
    void Lamps(std::string_view text, bool allWhenEmpty);

    CClickpadClientDriverBase* GetDriver() const { return m_pDriver.get(); }
    // Milliseconds of one character at the box's rate: the lag's unit.
    static constexpr double kMsPerCharacter = 1.25;
    // The record's time: the clock's time dated back by the lag (rounded
    // half away from zero), modulo 2^32 like every realtime time, so that a
    // clock past 2^31 ms never raises an overflow inside the yield loop.
    static uint32_t LagCorrectedTime(uint32_t now, uint32_t lag);

protected:
    ~CClickpadInputDevice() override;
    void Shutdown() override;
    uint32_t OpenDevice() override;
    void CloseDevice() override;
    CRteObject* AllocateNewInputMask() override;
    CInputHistoryManager* AllocateNewInputHistoryManager() override;
    CResponseData* AllocateNewResponseData() override;

private:
    void RequireDriverClosed();
    void QueueEvent(CRawInputData* record);

    int32_t m_nRevision = 1;
    int32_t m_nModel = 200;
    int32_t m_nCommPort = 1;
    int32_t m_nBaudRate = 19200;
    int32_t m_nCharacterRate = 800;
    int32_t m_nDebounce = 0;
    int32_t m_nConfiguration = 0;
    std::string m_strPortName = "COM1";
    int32_t m_nOpenTripLevel = 31;
    CRtePtr<CClickpadEchoClientManager> m_pEchoClients;
    std::unique_ptr<CClickpadClientDriverBase> m_pDriver;
};
