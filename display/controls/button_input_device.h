// The button input device: a filter on another input device (mouse,
// keyboard, joystick, touch) that hit-tests the pointer against the slide
// buttons the displays present, moves a keyboard focus between them, tracks
// presses, releases, clicks, double clicks, long presses, hovering, dwelling
// and dragging, and queues one record per button response, which then takes
// every input device's way to history, masks and events.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/runtime/input_filter_device.h"
#include "quill/qzvm.h"

class CDisplayDevice;
class CSlideButton;

// The script's ButtonDeviceInfo record, in place.
struct ButtonDeviceInfo
{
    int32_t ResponseTypes;
    int32_t DblClickTime;
    int32_t LongpressTime;
    int32_t FixationTime;
    qzHSTRING EmulateDeviceName;
};

class CButtonInputFilterDevice : public CInputFilterDevice
{
public:
    CButtonInputFilterDevice();
    std::string GetTypeName() const override { return "ButtonDevice"; }

    // The record's settings, the emulated device (10052) and the open
    // (10051); emulateName is the record's text.
    void OpenWithDeviceInfo(const ButtonDeviceInfo& info, std::string_view emulateName);
    bool AttachDevice(CInputDevice* source) override;
    void ProcessFilterData(CInputDevice* source, const CRawInputFilterData& data,
                           CRawInputData* record) override;
    bool GetAutoResponseSupported() override { return true; }
    std::string GetAutoResponseIncorrect(int32_t count, CAllowableResponseManager* allowed,
                                         std::string_view correct) override;
    void RawInputDataProcessed(CRawInputData* record) override;
    CRawInputData* ConvertResponseToRawInputData(std::string_view text) override;
    std::string ConvertRawInputDataToResponse(CRawInputData* record) override;

    // A press and release of the named key (for example "{TAB}") as the
    // keyboard would hand them: moves the keyboard focus without the key
    // going through the operating system.
    void PressNavigationKey(const char* keyName);

    // Classifies one response and queues it when its types are collected.
    void PostButtonResponse(CSlideButton* button, const CRawInputFilterData& data, uint32_t types, bool press,
                            uint32_t startTime);

    // ---- properties
    // With a reference added, or null.
    CDisplayDevice* GetDisplayDevice() const;
    void SetDisplayDevice(CRteObject* device);
    std::string GetDisplayName() const;
    // 11084 for a name no display has; empty clears.
    void SetDisplayName(std::string_view name);
    uint32_t GetPrimaryKeys() const { return m_nPrimaryKeys; }
    void SetPrimaryKeys(uint32_t keys) { m_nPrimaryKeys = keys; }
    uint32_t GetSecondaryKeys() const { return m_nSecondaryKeys; }
    void SetSecondaryKeys(uint32_t keys) { m_nSecondaryKeys = keys; }
    uint32_t GetResponseTypes() const { return m_nResponseTypes; }
    void SetResponseTypes(uint32_t types) { m_nResponseTypes = types; }
    uint32_t GetDblClickTime() const { return m_nDblClickTime; }
    uint32_t GetLongpressTime() const { return m_nLongpressTime; }
    uint32_t GetFixationTime() const { return m_nFixationTime; }
    // 0 to 120000 ms; 11142, 11144 and 11143 otherwise, keeping the old value.
    void SetDblClickTime(uint32_t ms);
    void SetLongpressTime(uint32_t ms);
    void SetFixationTime(uint32_t ms);
    // With a reference added, or null.
    CSlideButton* GetActiveButton() const;
    CSlideButton* GetHoverButton() const;
    bool GetShowHover() const { return m_bShowHover; }
    bool GetShowFixated() const { return m_bShowFixated; }
    bool GetShowDown() const { return m_bShowDown; }
    void SetShowHover(bool show);
    void SetShowFixated(bool show);
    void SetShowDown(bool show);
    bool GetUseStartTime() const { return m_bUseStartTime; }
    void SetUseStartTime(bool use) { m_bUseStartTime = use; }
    std::string GetReserved(int32_t i) const { return m_strReserved[i]; }
    void SetReserved(int32_t i, std::string_view text) { m_strReserved[i] = text; }

protected:
    ~CButtonInputFilterDevice() override;
    void Shutdown() override;
    CRteObject* AllocateNewInputMask() override;
    CInputHistoryManager* AllocateNewInputHistoryManager() override;
    CResponseData* AllocateNewResponseData() override;

private:
    // The topmost presented button under the screen point, with a
    // reference added, or null.
    CSlideButton* HitTest(int32_t x, int32_t y);
    void ProcessPointer(const CRawInputFilterData& data);
    void ProcessKeyboard(const CRawInputFilterData& data);
    void PressStep(CSlideButton* button, const CRawInputFilterData& data);
    void ReleaseStep(CSlideButton* button, const CRawInputFilterData& data);
    void HoverUpdate(CSlideButton* button, const CRawInputFilterData& data);
    // The focus step from the current button (null: from the start).
    CSlideButton* StepFocus(CSlideButton* current, bool after);
    void AutoCheck(CSlideButton* button, const CRawInputFilterData& data, uint32_t startTime);
    // The displays searched, in order: the device's own, or the module's list.
    template <class F> bool ForEachDisplay(F&& visit) const;

    std::recursive_mutex m_lock;
    int32_t m_nCursorX = 0;
    int32_t m_nCursorY = 0;
    int32_t m_nPressX = 0;
    int32_t m_nPressY = 0;
    int32_t m_nPressCenterX = 0;
    int32_t m_nPressCenterY = 0;
    uint32_t m_nActiveKey = 0;
    uint32_t m_nPrimaryKeys = 255;
    uint32_t m_nSecondaryKeys = 255;
    uint32_t m_nHoverStart = 0;
    bool m_bFixated = false;
    bool m_bDragging = false;
    uint32_t m_nFirstClickPress = 0;
    uint32_t m_nFirstClickRelease = 0;
    uint32_t m_nFirstClickKey = 0;
    int32_t m_nFirstClickButton = 0;
    uint32_t m_nLongpressStart = 0;
    uint32_t m_nLongpressKey = 0;
    int32_t m_nDragThreshold = 15;
    CRtePtr<CSlideButton> m_pActiveButton;
    CRtePtr<CSlideButton> m_pHoverButton;
    struct KeyEntry
    {
        int32_t button = 0;
        uint32_t pressTime = 0;
    };
    std::array<KeyEntry, 32> m_keys{};
    uint32_t m_nResponseTypes = 0x300FE;
    uint32_t m_nDblClickTime = 500;
    uint32_t m_nFixationTime = 3000;
    uint32_t m_nLongpressTime = 1000;
    bool m_bShowHover = true;
    bool m_bShowFixated = true;
    bool m_bShowDown = true;
    bool m_bUseStartTime = true;
    CRtePtr<CDisplayDevice> m_pDisplayDevice;
    std::array<std::string, 4> m_strReserved;
};
