// The module-wide state of the module contract, apart from the entry points
// so that it carries no call into the engine.
#include "core/script/module_state.h"

#include "core/script/binding_table.h"

namespace
{

qzHINSTANCE g_engineInstance = nullptr;
uint8_t g_breakStatus = 0;
IBindingCommandHandler* g_frontHandler = nullptr;
// Constant-initialised: units install their steps from their own static
// initialisers, in whatever order those run.
TermReleaseFunction g_termReleases[static_cast<int32_t>(TermRelease::Count)] = {};

bool IsStep(TermRelease step)
{
    return step >= TermRelease::ColorManager && step < TermRelease::Count;
}

} // namespace

qzHINSTANCE GetEngineInstance()
{
    return g_engineInstance;
}

void SetEngineInstance(qzHINSTANCE instance)
{
    g_engineInstance = instance;
}

void SetTermRelease(TermRelease step, TermReleaseFunction release)
{
    if (IsStep(step))
    {
        g_termReleases[static_cast<int32_t>(step)] = release;
    }
}

TermReleaseFunction GetTermRelease(TermRelease step)
{
    return IsStep(step) ? g_termReleases[static_cast<int32_t>(step)] : nullptr;
}

void SetBindingFrontHandler(IBindingCommandHandler* handler)
{
    g_frontHandler = handler;
}

IBindingCommandHandler* GetBindingFrontHandler()
{
    return g_frontHandler;
}

int32_t GetRuntimeVersionPersist()
{
    return kRuntimeVersionPersist;
}

uint8_t GetBreakStatus()
{
    return g_breakStatus;
}

uint8_t SetBreakStatus(int32_t flag)
{
    g_breakStatus = static_cast<uint8_t>(flag & 0xFF);
    return g_breakStatus;
}
