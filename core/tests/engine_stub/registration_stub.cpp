// The slot-level stand-in accepts every declaration and keeps none: tests
// that look at what BaseKit declares use the shared fake engine.
#include "quill/qzvm.h"

// Each registration call ignores its arguments and returns 0. Nothing is recorded, so a slot-level
// test cannot see what was declared.
int32_t QzvmRegisterConstant(qzHPROTOLIST, const char*, uint32_t, const char*, intptr_t)
{
    return 0;
}

// The variadic tail is never read, so any argument list a caller passes is accepted.
int32_t QzvmRegisterFunction(qzHPROTOLIST, uint32_t, const char*, int32_t, uint32_t, const char*, int32_t, int32_t,
                             ...)
{
    return 0;
}

int32_t QzvmRegisterSub(qzHPROTOLIST, uint32_t, const char*, int32_t, int32_t, int32_t, ...)
{
    return 0;
}

int32_t QzvmRegisterType(qzHPROTOLIST, const char*)
{
    return 0;
}

int32_t QzvmRegisterTypeField(qzHPROTOLIST, const char*, uint32_t, const char*)
{
    return 0;
}

// Class registration, like the others, returns 0 and keeps nothing.
int32_t QzvmRegisterClass(qzHPROTOLIST, const char*, int32_t, const char*)
{
    return 0;
}

int32_t QzvmRegisterClassEx(qzHPROTOLIST, uint32_t, const char*, int32_t, const char*)
{
    return 0;
}

int32_t QzvmRegisterMethodSub(qzHPROTOLIST, uint32_t, const char*, int32_t, int32_t, int32_t, ...)
{
    return 0;
}

int32_t QzvmRegisterMethodFunction(qzHPROTOLIST, uint32_t, const char*, int32_t, uint32_t, const char*, int32_t,
                                   int32_t, ...)
{
    return 0;
}

int32_t QzvmRegisterProperty(qzHPROTOLIST, uint32_t, const char*, int32_t, int32_t, uint32_t, const char*)
{
    return 0;
}
