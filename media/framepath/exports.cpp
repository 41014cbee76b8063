// FramePath's one export.
#include "media/framepath/dx_target_object.h"
#include "platform/export.h"

TESSALY_C_EXPORT DxTarget::IUnknown* CreateDxTarget(DxTarget::DebugPrintFunction print)
{
    // An exception from setup or construction, such as a failed allocation, becomes a null result
    // instead of crossing the C export.
    try
    {
        FramePath::SetDebugPrintFunction(print);
        auto* target = new FramePath::CDxTarget();
        return static_cast<DxTarget::IDxTarget*>(target);
    }
    catch (...)
    {
        return nullptr;
    }
}
