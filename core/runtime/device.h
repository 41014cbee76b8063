// The base of every device a script can open (life cycle closed, open,
// suspended; initialised flag; its own random generator; open and close
// events; RT adjustment; advisor report entry; task factory), and the
// module-wide cache of all live devices that the device manager fronts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/rte_ptr.h"
#include "core/object/rte_object.h"

class CClock;
class CDeviceManager;
class CEchoClientCollection;
class CRandomNumberGenerator;
class CRteEvent;
class CTask;
namespace tessaly::xml
{
class XmlNode;
}

class TESSALY_EXPORT CDevice : public CRteObject
{
public:
    enum : int32_t
    {
        StateClosed = 0,
        StateOpen = 1,
        StateSuspended = 2
    };

    // Enters the cache and creates the device manager when there is none.
    CDevice();

    // Null unless the device has echo clients of its own; the caller gets a
    // reference.
    virtual CEchoClientCollection* GetEchoClients() { return nullptr; }
    // 0 on success, 1 when the device is not closed (its last error then
    // says it is already open), else OpenDevice's code (the device is then
    // closed again).
    virtual uint32_t Open();
    static constexpr const char* kAlreadyOpenMessage = "The device is already open";
    virtual void Suspend();
    virtual void Resume();
    virtual void Close();
    // Raises 10053 unless the device is open.
    virtual void Init();
    virtual void UnInit() { m_bInitialised = false; }
    virtual bool IsInit() { return m_nState == StateOpen && m_bInitialised; }
    virtual void SignalManagementMode(bool managementMode) { m_bManagementMode = managementMode; }
    virtual void SignalClockStop(bool /*stopped*/) {}
    // Adds the properties Name and Type; overrides call the base first.
    virtual void OnSaveDeviceInfo(const tessaly::xml::XmlNode& node);
    // A new task created for this device, or null when the task refused
    // its settings; 10081 when no task could be allocated.
    virtual CTask* CreateTask(std::string_view event, int32_t delay, std::string_view action,
                              std::string_view paramSource, std::string_view customValue,
                              std::string_view dataType, bool enabled);

    int32_t GetState() const { return m_nState; }
    void SetState(int32_t state) { m_nState = state; }
    int32_t GetRTAdjustment() const { return m_nRTAdjustment; }
    void SetRTAdjustment(int32_t adjustment) { m_nRTAdjustment = adjustment; }
    bool GetManagementMode() const { return m_bManagementMode; }
    // 0xDEADBEEF when the device has no generator.
    int32_t GetRandom(int32_t low, int32_t high);
    // Appends a "Device" element to parent and fills it.
    void SaveDeviceInfo(const tessaly::xml::XmlNode* parent);
    CClock* GetClock() const { return m_pClock; }

    // The manager with a new reference, or null.
    static CDeviceManager* GetDeviceManager();
    // Drops the module's manager (the module's end).
    static void ReleaseDeviceManager();
    static uint32_t GetDeviceCount();
    // The device at a 1-based position of the cache with a new reference.
    static CDevice* GetDeviceAt(uint32_t index);
    static void InitAll();
    static void UnInitAll();
    // True from the devices' initialisation (InitAll) until they are
    // uninitialised: a device opened meanwhile is initialised by its open.
    static bool AreDevicesInitialised();
    static void SuspendAll();
    static void ResumeAll();
    static void SignalClockStopAll(bool stopped);
    static void SignalManagementModeAll(bool managementMode);

protected:
    ~CDevice() override;
    void OnNameSet() override;
    void Shutdown() override;
    // The device's own open and close; 0 means success.
    virtual uint32_t OpenDevice() { return 0; }
    virtual void CloseDevice() { UnInit(); }
    // Raises 10071; devices that have tasks override it.
    virtual CTask* AllocateNewTask();

    // Fires the event (when present) with the clock's time now.
    void FireNow(CRteEvent* event);
    // The clock's time in milliseconds; 0 without a clock.
    uint32_t Now() const;

private:
    template <class F> static void ForEach(F&& call);
    void ReleaseEvents();

    CClock* m_pClock;
    bool m_bInitialised = false;
    bool m_bManagementMode = false;
    std::unique_ptr<CRandomNumberGenerator> m_pRandom;
    CRtePtr<CRteEvent> m_pAfterOpenEvent;
    CRtePtr<CRteEvent> m_pBeforeCloseEvent;
    int32_t m_nState = StateClosed;
    int32_t m_nRTAdjustment = 0;

    // Plain pointers in order of construction; script thread only.
    static std::vector<CDevice*> ms_cacheDevices;
    static CRtePtr<CDeviceManager> ms_pDeviceManager;
    static bool ms_bDevicesInitialised;
};
