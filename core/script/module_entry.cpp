// The entry points through which the engine drives BaseKit, and the ordered
// release of every module-wide singleton at Term, so that Init ... Term can
// run again in the same process.
#include <exception>

#include "core/object/basekit_strings.h"
#include "core/object/rte_object.h"
#include "core/runtime/device.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/port_driver_accessors.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/target.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/script/binding_table.h"
#include "core/script/module_state.h"
#include "core/script/registration.h"
#include "platform/module/module.h"

namespace
{

// One release step of Term: a failing step must not keep the later ones
// from running, or the next Init would start from half-released state.
template <class F> void TermStep(F&& step) noexcept
{
    try
    {
        step();
    }
    catch (...)
    {
    }
}

void RunTermRelease(TermRelease step) noexcept
{
    if (TermReleaseFunction release = GetTermRelease(step))
    {
        TermStep(release);
    }
}

// Clears the module's reference to the device manager and lets it go: the
// run loop's release when it installed one, then the module's own pointer in
// any case, so that no manager outlives the cycle.
void ReleaseModuleDeviceManager()
{
    if (auto release = GetRuntimeStateServices().releaseDeviceManager)
    {
        release();
    }
    CDevice::ReleaseDeviceManager();
}

} // namespace

int32_t Init(qzHINSTANCE instance)
{
    try
    {
        EnsureBaseKitStrings();
        // A device manager left over from an earlier cycle in this process.
        ReleaseModuleDeviceManager();
        SetEngineInstance(instance);
        const RteTimingModeInfo empty{};
        qzxSetTimingModeInfo(&empty);
        // The design module sits beside BaseKit; the loader would not look
        // there by itself, so it is opened by full path.
        LoadDesignKitBinding(tessaly::ThisModuleFolder());
        return 1;
    }
    catch (...)
    {
        return 0;
    }
}

qzHMODULE Register()
{
    try
    {
        qzHPROTOLIST list = QzvmBeginPrototypes();
        if (!list)
        {
            return nullptr;
        }
        DeclareBaseKitPrototypes(list);
        if (IBindingCommandHandler* front = GetBindingFrontHandler())
        {
            front->DeclarePrototypes(list, kFirstColorManagerIndex);
        }
        qzHMODULE module = nullptr;
        const int16_t closed = QzvmEndPrototypes(list, &module, 0);
        return closed != 0 ? module : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    DispatchBindingCall(GetBindingTable(), GetBindingFrontHandler(), thread, index, count, args);
}

int32_t Term(int32_t /*reserved*/)
{
    TermStep([] { FreeDesignKitBinding(); });
    TermStep([] { ReleaseDebugObject(); });
    RunTermRelease(TermRelease::ColorManager);
    TermStep([] { ReleaseDefaultDevices(); });
    RunTermRelease(TermRelease::PortClientDriver);
    TermStep([] { ReleasePortClientDriver(); });
    RunTermRelease(TermRelease::DataSections);
    RunTermRelease(TermRelease::RuntimeConfiguration);
    RunTermRelease(TermRelease::RuntimeVersion);
    RunTermRelease(TermRelease::CpuInfo);
    RunTermRelease(TermRelease::ExperimentAdvisor);
    TermStep([] { CTaskScheduleManager::ReleaseGlobal(); });
    TermStep([] { ReleaseLastObjects(); });
    RunTermRelease(TermRelease::StartupInfo);
    RunTermRelease(TermRelease::OutputFiles);
    RunTermRelease(TermRelease::ExperimentObject);
    TermStep([] { CEventManager::DeleteInstance(); });
    RunTermRelease(TermRelease::TargetRegion);
    TermStep([] { ReleaseTargetRegion(); });
    // Nothing was asked of the power manager during the run on this
    // platform, so there is no display- or system-required request to clear.
    TermStep([] {
        qzxSetRealtimeClock(nullptr);
        ReleaseModuleDeviceManager();
    });
    // The module's random number generator goes with the module: the host destroys the one it ran
    // with before Term, so what is left here was made for a run of the module alone.
    TermStep([] { qzxDestroyRandomNumberGenerator(nullptr); });
    // The last run and onset objects are held: let go of them while they are
    // whole, before the release of every object below frees them.
    TermStep([] {
        SetLastRunObject(nullptr);
        SetLastOnsetObject(nullptr);
    });
    TermStep([] {
        ResetRuntimeState();
        ResetSingletonPointers();
        SetBreakStatus(0);
    });
    RunTermRelease(TermRelease::ExperimentNames);
    TermStep([] { CRteObject::ReleaseAll(); });
    SetEngineInstance(nullptr);
    return 1;
}
