// The one script-visible front of the device cache: counts and finds
// devices, initialises, suspends and resumes them all (idle priority while
// suspended), and enters and leaves management mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/object/rte_object.h"
#include "core/runtime/priority_scheduling.h"
#include "core/runtime/runtime_state.h"
#include "platform/window/window_queue.h"

class CDevice;
class CRteEvent;

class TESSALY_EXPORT CDeviceManager : public CRteObject
{
public:
    CDeviceManager();

    // 1-based position in the cache; null for 0 or beyond the count.
    CDevice* GetDevice(uint32_t index);
    // The object of that name when it is a device; else null.
    CDevice* GetDevice(std::string_view name);
    uint32_t GetDeviceCount();
    // Fires BeforeInit, initialises the open devices, fires AfterInit;
    // nothing without a clock.
    void Init();
    void UnInit();
    // 10011 when already suspended.
    void Suspend();
    // 10012 when not suspended; shifts cumulative timing by the time spent
    // suspended.
    void Resume();
    bool IsSuspended() const { return m_nSuspendTime != 0; }
    bool IsManagementMode() const { return m_bManagementMode; }
    void SignalManagementMode(bool enter);
    void SignalClockStop(bool stopped);

protected:
    ~CDeviceManager() override;
    void Shutdown() override;

private:
    void Fire(CRteEvent* event, uint32_t time);

    uint32_t m_nSuspendTime = 0;
    bool m_bManagementMode = false;
    int32_t m_bSavedCursorVisible = 1;
    CursorHandle m_savedCursor = nullptr;
    std::optional<tessaly::WindowRect> m_savedClip;
    ThreadSchedulingState m_savedScheduling;
    bool m_bLoweredPriority = false;
    CRtePtr<CRteEvent> m_pBeforeInitEvent;
    CRtePtr<CRteEvent> m_pAfterInitEvent;
    CRtePtr<CRteEvent> m_pBeforeManagementModeEvent;
    CRtePtr<CRteEvent> m_pAfterManagementModeEvent;
};

// Hands the manager's signals to the run-time state API (idempotent).
void InstallDeviceManagerServices();
