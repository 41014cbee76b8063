// StickKit's joystick device: one of the attached joysticks (SDL2, without a
// window), polled with the input framework; button changes become responses
// "1" to "9" and "{JOY10}" upward, each record carrying a snapshot of the
// position; the position maps into a rectangle for the cursor and for
// target observations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/runtime/input_device.h"
#include "devices/joystick/joystick_position.h"
#include "platform/joystick/joystick_source.h"

class IMouseInputDeviceProxy;

class CJoystickInputDevice : public CInputDevice
{
public:
    static constexpr int32_t kButtonCount = 128;

    CJoystickInputDevice();

    std::string GetTypeName() const override { return "JoystickDevice"; }
    // Finds the cursor provider (the first device with the mouse's cursor
    // interface), spreads the axes over the screen, shows the cursor when
    // asked to and renews the attachment.
    void Init() override;
    // Lets go of the cursor provider, which is otherwise kept across
    // suspend and resume so that the cursor can be restored.
    void Close() override;
    // The arrow cursor, shown, while suspended; the cursor as it was after.
    void Suspend() override;
    void Resume() override;
    void UpdateRawInputData(bool skip) override;
    CRawInputData* ConvertResponseToRawInputData(std::string_view text) override;
    std::string ConvertRawInputDataToResponse(CRawInputData* record) override;
    void OnSaveDeviceInfo(const tessaly::xml::XmlNode& node) override;

    // A press ("3", "{JOY10}") or release ("{-3}", "{-JOY10}") of a button
    // from 1 to maxButton: the number and whether it is a press.
    static std::optional<std::pair<int32_t, bool>> ParseButtonResponse(std::string_view text,
                                                                       int32_t maxButton);

    // A new position object over the current state (the caller owns it).
    CJoystickPosition* GetPosition();
    void SetBounds(const JoystickRect& rect) { m_bounds = rect; }
    JoystickRect GetBounds() const { return m_bounds; }
    // Also confines the cursor when this device drives it.
    void SetCursorLimits(const JoystickRect& rect);
    JoystickRect GetCursorLimits() const { return m_limits; }
    void SetAttachToMouseCursor(bool attach);
    // Set, and this device is the one that drives the cursor.
    bool GetAttachToMouseCursor() const;
    void SetTargetSampleInterval(int32_t ms);
    int32_t GetTargetSampleInterval() const { return m_nTargetSampleInterval; }
    int32_t GetCursor() const { return m_nCursor; }
    // Also hands the shape to the cursor when this device drives it.
    void SetCursor(int32_t shape);
    // Only while open, through the cursor provider (nothing without one).
    void ShowCursor(bool visible);
    bool IsCursorVisible() const;
    bool GetShowCursorOnOpen() const { return m_bShowCursorOnOpen; }
    void SetShowCursorOnOpen(bool show) { m_bShowCursorOnOpen = show; }
    int32_t GetJoystickIndex() const { return m_nJoystickIndex; }
    void SetJoystickIndex(int32_t index) { m_nJoystickIndex = index; }
    std::string GetDeviceSystemName() const { return m_strDeviceSystemName; }

    // Forgets the module's list of attached joysticks, which is otherwise
    // made at the first open and kept (the module's end, and tests that
    // attach joysticks of their own).
    static void ForgetJoystickList();

protected:
    ~CJoystickInputDevice() override;
    void Shutdown() override;
    uint32_t OpenDevice() override;
    void CloseDevice() override;
    CRteObject* AllocateNewInputMask() override;
    CInputHistoryManager* AllocateNewInputHistoryManager() override;
    CResponseData* AllocateNewResponseData() override;

private:
    // Filter data of the state (action 0) or of a button's change, at the
    // cursor mapping of the current state.
    void DispatchFilter(int32_t action, int32_t code, uint32_t time, CRawInputData* record);
    // Reads the state; true when it changed.
    bool ReadState();
    CJoystickPositionData* Snapshot() const;
    void FindCursorProvider();
    void DropCursorProvider();

    int32_t m_nTargetSampleInterval = 0;
    uint32_t m_nNextSample = 0;
    bool m_bShowCursorOnOpen = false;
    bool m_bAttachToMouseCursor = false;
    int32_t m_nButtonCount = 0;
    std::string m_strDeviceSystemName;
    int32_t m_nJoystickIndex = 1;
    int32_t m_nCursor = 0;
    JoystickRect m_limits;
    JoystickRect m_bounds;
    tessaly::JoystickState m_state;
    tessaly::JoystickState m_previous;
    uint64_t m_nStateTime = 0;
    uint64_t m_nPreviousTime = 0;
    std::unique_ptr<tessaly::IJoystick> m_pJoystick;
    // The device that provides the cursor, held while this device uses it.
    CRtePtr<CRteObject> m_pCursorOwner;
    IMouseInputDeviceProxy* m_pCursor = nullptr;
    bool m_bCursorVisibleAtSuspend = false;
};
