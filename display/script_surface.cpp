// The module's link to the display script surface: its registration and
// dispatch when the surface is built, else a module that declares nothing.
#include "display/module_entry.h"

#ifdef TESSALY_HAVE_VISUALKIT_SCRIPT
#include "display/script/registration.h"
#endif

namespace visualkit
{
#ifdef TESSALY_HAVE_VISUALKIT_SCRIPT
void DeclareDisplayPrototypes(qzHPROTOLIST list)
{
    int32_t counter = 1;
    RegisterDisplayPrototypes(list, &counter);
}

void CallDisplayBinding(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    Dispatch(thread, index, count, args);
}
#else
void DeclareDisplayPrototypes(qzHPROTOLIST) {}

void CallDisplayBinding(qzHTHREAD thread, uint16_t, int32_t, qzARGS*)
{
    RaiseInternalError(thread);
}
#endif
} // namespace visualkit
