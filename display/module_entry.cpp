#include "display/module_entry.h"

#include <atomic>
#include <string>

#include "common/integer.h"
#include "common/rte_exception.h"
#include "core/runtime/system_input.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_platform.h"
#include "display/engine/display_strings.h"
#include "display/experiment_windows.h"

namespace visualkit
{
namespace
{
constexpr int32_t kInternalError = 10110;

std::atomic<qzHINSTANCE> g_instance{nullptr};
std::atomic<qzHTHREAD> g_scriptThread{nullptr};

// BaseKit's keep-awake state reaches the display back-end through this.
void InhibitScreenSaver(bool inhibit)
{
    CDisplayPlatform::SetScreenSaverInhibited(inhibit);
}

} // namespace

void RaiseInternalError(qzHTHREAD thread) noexcept
{
    try
    {
        QzvmRaiseError(thread, 1, kInternalError, VisualKitText(kInternalError).c_str());
    }
    catch (...)
    {
        QzvmRaiseError(thread, 1, kInternalError, "Internal Error");
    }
}

qzHINSTANCE GetQzInstance()
{
    return g_instance.load();
}

void SetScriptThread(qzHTHREAD thread)
{
    g_scriptThread.store(thread);
}

qzHTHREAD GetScriptThread()
{
    return g_scriptThread.load();
}

int32_t ModuleInit(qzHINSTANCE instance)
{
    g_instance.store(instance);
    // The display windows live on the queue BaseKit's run loop serves.
    tessaly::UseScriptThreadState(qzxGetScriptThreadMessages(), qzxGetScriptThreadKeyboard(),
                                  qzxGetScriptThreadCursor());
    qzxSetScreenSaverInhibitor(&InhibitScreenSaver);
    return 1;
}

qzHMODULE ModuleRegister()
{
    try
    {
        qzHPROTOLIST list = QzvmBeginPrototypes();
        if (!list)
            return nullptr;
        DeclareDisplayPrototypes(list);
        qzHMODULE module = nullptr;
        return QzvmEndPrototypes(list, &module, 0) != 0 ? module : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

void Dispatch(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args, Binding binding) noexcept
{
    try
    {
        binding(thread, index, count, args);
    }
    catch (const CRteException& e)
    {
        QzvmRaiseError(thread, e.IsFatal() ? 1 : 0, static_cast<int32_t>(e.ErrNum()), e.ErrMsg());
    }
    catch (const CRteException* e)
    {
        if (e)
            QzvmRaiseError(thread, e->IsFatal() ? 1 : 0, static_cast<int32_t>(e->ErrNum()), e->ErrMsg());
        else
            RaiseInternalError(thread);
    }
    catch (const CInteger::CIntegerException& e)
    {
        QzvmRaiseError(thread, 1, e.GetNumber(), e.GetText().c_str());
    }
    catch (...)
    {
        // Memory exhaustion, a library's own error: never into the engine.
        RaiseInternalError(thread);
    }
}

void ModuleRuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    SetScriptThread(thread);
    Dispatch(thread, index, count, args, &CallDisplayBinding);
}

int32_t ModuleTerm(int32_t)
{
    try
    {
        DestroyModuleWindows();
        ReleaseDisplayDeviceList();
    }
    catch (...)
    {
        // The module is going away: what could not be released stays so.
    }
    // The hook must not outlive the module that holds its code.
    qzxSetScreenSaverInhibitor(nullptr);
    CDisplayPlatform::SetScreenSaverInhibited(false);
    // The run's files are collected once the engine ends: its frame images
    // must be complete by then.
    CDisplayPlatform::FlushFrameImages();
    CDisplayPlatform::LeaveVirtualTime();
    SetScriptThread(nullptr);
    g_instance.store(nullptr);
    return 1;
}
} // namespace visualkit
