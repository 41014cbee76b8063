// The keyboard input device: reads the system keyboard's buffered key
// events, turns each into a raw record stamped with the time the event
// happened (in the run's clock), names keys through the key table, watches
// the system abort, conditional exit and user break sequences, reports a
// key's state and sets Caps Lock and Num Lock at open and close.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/input_device.h"
#include "devices/keys/keyboard_key_table.h"
#include "platform/input/input_sources.h"
#include "quill/qzvm.h"

// The script's KeyboardDeviceInfo record, in place.
struct KeyboardDeviceInfo
{
    int32_t CollectionMode;
    int32_t CapsLock;
    int32_t NumLock;
    qzHSTRING EmulateDeviceName;
};

enum enumToggleState : int32_t
{
    qzToggleStateScript = 0, // the script's value at open, the state found at open at close
    qzToggleStateOn = 1,
    qzToggleStateOff = 2,
    qzToggleStateUnchanged = 3
};

class CKeyboardInputDevice : public CInputDevice
{
public:
    using KeyState = std::array<uint8_t, 256>;
    using Alternatives = std::vector<std::vector<const keyskit::KeyLookup*>>;

    CKeyboardInputDevice();

    std::string GetTypeName() const override { return "KeyboardDevice"; }
    // The script's Open: the record's settings, the emulated device (10052)
    // and the open itself (10051 when it fails).
    void Open(const KeyboardDeviceInfo& info);
    uint32_t Open() override;
    void Close() override;
    void OnSaveDeviceInfo(const tessaly::xml::XmlNode& node) override;
    bool GetAutoResponseSupported() override { return true; }
    std::string GetAutoResponseIncorrect(int32_t count, CAllowableResponseManager* allowed,
                                         std::string_view correct) override;
    void UpdateRawInputData(bool flush) override;
    CRawInputData* ConvertResponseToRawInputData(std::string_view text) override;
    std::string ConvertRawInputDataToResponse(CRawInputData* record) override;

    // 1 while the named key is down, 0 while up; 10053 unless open, 4201 for
    // an empty or unknown name.
    int32_t GetKeyState(std::string_view name);

    // True when some alternative has at least one key and all its keys are
    // down; the left and right Control, Shift and Alt keys count alike.
    static bool IsSequenceTripped(const Alternatives& alternatives, const KeyState& state);

    void SetCapsLockOnOpen(bool on) { m_bCapsLockOnOpen = on; }
    void SetNumLockOnOpen(bool on) { m_bNumLockOnOpen = on; }
    bool GetToggleCacheCapsLock() const;
    bool GetToggleCacheNumLock() const;
    void SetToggleCacheCapsLock(bool on);
    void SetToggleCacheNumLock(bool on);
    const Alternatives& GetSystemAbortAlternatives() const { return m_abort; }
    const Alternatives& GetUserBreakAlternatives() const { return m_break; }
    const Alternatives& GetConditionalExitAlternatives() const { return m_exit; }

    // The keyboard read; the system's unless a test gives its own (not owned).
    void SetSource(tessaly::input::KeyboardSource* source) { m_pSource = source; }

protected:
    ~CKeyboardInputDevice() override;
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
    // Parses into a new list and replaces the stored one only when every name
    // is known (4202 otherwise, with the old sequence left in force).
    void SetSequence(std::string_view text, std::string& storedText, Alternatives& stored);
    void ProcessSequences(const KeyState& state);
    uint32_t Modifiers(uint16_t* filterFlags) const;
    // Queues a character the layout typed as a press of its own.
    void AddTypedCharacter(uint32_t character, uint32_t time);
    void ConfigureToggleKeysOnOpen();
    void ConfigureToggleKeysOnClose();
    static int32_t GetToggleStateConfiguration(const char* key);

    bool m_bCapsLockOnOpen = false;
    bool m_bNumLockOnOpen = true;
    bool m_bCapsLockAtOpen = false;
    bool m_bNumLockAtOpen = true;
    bool m_bToggleCapsLock = false;
    bool m_bToggleNumLock = false;
    mutable std::mutex m_lock; // the two toggle caches
    Alternatives m_abort;
    Alternatives m_exit;
    Alternatives m_break;
    // The keys' states as the events read so far left them, so that each
    // event is named with the modifiers in force when it happened.
    KeyState m_keys{};
    tessaly::input::KeyboardSource* m_pSource = nullptr;
};
