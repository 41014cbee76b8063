// The mouse input device: button changes of the system pointer (or of the
// run's mouse emulation host, which turns touch and pointer input into
// mouse actions) become raw records named "1" to "8" and "{-1}" to
// "{-8}", stamped with the time each change happened; position samples
// for targets; the three sequences as button combinations; and the
// cursor: position, confinement, visibility and shape.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/runtime/input_device.h"
#include "core/runtime/mouse_emulation_host.h"
#include "devices/pointer/mouse_input_device_proxy.h"
#include "platform/input/input_sources.h"
#include "quill/qzvm.h"

// The script's MouseDeviceInfo record, in place.
struct MouseDeviceInfo
{
    int32_t OpenMode;
    int32_t CollectionMode;
    int32_t ShowCursor;
    qzHSTRING EmulateDeviceName;
};

enum : int32_t
{
    qzMouseOpenModeDirect = 0,
    qzMouseOpenModeEmulate = 1
};

// Keeps the button state the emulation host reports.
class CDirectInputMouseActionListener : public CMouseActionListener
{
public:
    void OnButtonDown(int button, int x, int y) override;
    void OnButtonUp(int button, int x, int y) override;
    uint8_t GetButtonByte(int button) const { return button >= 0 && button < 8 ? m_buttons[button] : 0; }
    int32_t GetStateX() const { return m_nX; }
    int32_t GetStateY() const { return m_nY; }

protected:
    void OnUpdateXY(int x, int y) override;

private:
    uint8_t m_buttons[8] = {};
    int32_t m_nX = 0;
    int32_t m_nY = 0;
};

class CMouseInputDevice : public CInputDevice, public IMouseInputDeviceProxy
{
public:
    CMouseInputDevice();

    std::string GetTypeName() const override { return "MouseDevice"; }
    // The script's Open: the record's settings, the emulated device (10052)
    // and the open itself (10051 when it fails).
    void Open(const MouseDeviceInfo& info);
    using CInputDevice::Open;
    void OnSaveDeviceInfo(const tessaly::xml::XmlNode& node) override;
    void UpdateRawInputData(bool skip) override;
    // Settings read once per process are read again (tests).
    static void ForgetProcessSettings();
    CRawInputData* ConvertResponseToRawInputData(std::string_view text) override;
    std::string ConvertRawInputDataToResponse(CRawInputData* record) override;

    // Bit i: button i + 1 down; 0 while closed.
    uint32_t GetButtons() const;
    int32_t GetOpenMode() const { return m_nOpenMode; }
    bool GetShowCursorOnOpen() const { return m_bShowCursorOnOpen; }
    int32_t GetTargetSampleInterval() const { return m_nTargetSampleInterval; }
    void SetTargetSampleInterval(int32_t ms);
    // The system cursor in screen coordinates.
    int32_t GetCursorScreenX() const;
    int32_t GetCursorScreenY() const;
    void SetCursorScreenPos(int32_t x, int32_t y);
    uint32_t GetButtonMask(int which) const;

    void ShowCursor(bool visible) override;
    int32_t GetCursorX() override;
    int32_t GetCursorY() override;
    void GetCursorLimits(tessaly::WindowRect* rect) override;
    void SetCursorLimits(const tessaly::WindowRect* rect) override;
    void GetCursorPos(int32_t* x, int32_t* y) override;
    void SetCursorPos(int32_t x, int32_t y) override;
    int32_t GetCursor() override { return m_nCursor; }
    void SetCursor(int32_t shape) override;
    bool IsCursorVisible() override;

    // The pointer read; the system's unless a test gives its own (not owned).
    void SetSource(tessaly::input::PointerSource* source) { m_pSource = source; }

    // Frees a confinement that a mouse device set and did not release (the
    // module's end, a run that ended abnormally).
    static void ReleaseCursorConfinement();

protected:
    ~CMouseInputDevice() override;
    void Shutdown() override;
    uint32_t OpenDevice() override;
    void CloseDevice() override;
    CRteObject* AllocateNewInputMask() override;
    CInputHistoryManager* AllocateNewInputHistoryManager() override;
    CResponseData* AllocateNewResponseData() override;
    void InternalSetSystemAbortWatchSequence(std::string_view text) override;
    void InternalSetUserBreakSequence(std::string_view text) override;
    void InternalSetConditionalExitSequence(std::string_view text) override;

private:
    uint32_t SetSequence(std::string_view text, std::string& storedText);
    void ProcessSequences();
    // A button's change: the new state, then its record (when collected)
    // and filter data, unless a windowed run's click missed the experiment.
    void QueueChange(uint8_t button, bool down, int32_t x, int32_t y, uint32_t time);
    void RecordChange(uint8_t button, bool down, int32_t x, int32_t y, uint32_t time);
    void SampleTargets(int32_t x, int32_t y);
    // The pointer's place to the filter devices (hover, drags).
    void ReportPosition(int32_t x, int32_t y, uint32_t time);

    int32_t m_nOpenMode = qzMouseOpenModeDirect;
    bool m_bShowCursorOnOpen = false;
    bool m_bUseTouch = false;
    // "Touch.Enable" when non-zero (positive: on), else whether the system
    // reports a touch screen; taken when the device is made.
    bool m_bTouchEnabled = false;
    int32_t m_nCursor = 0;
    uint32_t m_nButtons = 0; // as the events read so far left them
    std::unique_ptr<CDirectInputMouseActionListener> m_pListener;
    uint32_t m_nListenerButtons = 0;
    uint32_t m_nAbortButtons = 0;
    uint32_t m_nExitButtons = 0;
    uint32_t m_nBreakButtons = 0;
    int32_t m_nTargetSampleInterval = 0;
    uint32_t m_nNextSampleTime = 0;
    tessaly::input::PointerSource* m_pSource = nullptr;
};
