#include "core/script/registration.h"

#include "core/object/color_manager.h"
#include "core/script/registration_list.h"

void DeclareBaseKitPrototypes(qzHPROTOLIST list)
{
    // The results are not examined: a refused item leaves the rest of the
    // surface intact, and the engine reports what it refused itself.
#define BK_NUMERIC_CONSTANT(name, type, value) QzvmRegisterConstant(list, name, type, nullptr, (value));
#define BK_STRING_CONSTANT(name, text)                                                                           \
    QzvmRegisterConstant(list, name, QZVT_STRING, nullptr, reinterpret_cast<intptr_t>(static_cast<const char*>(text)));
#define BK_FUNCTION(flags, name, index, type, cls, minArgs, maxArgs, ...)                                          \
    QzvmRegisterFunction(list, flags, name, index, type, cls, minArgs, maxArgs __VA_OPT__(, ) __VA_ARGS__);
#define BK_SUB(flags, name, index, minArgs, maxArgs, ...)                                                          \
    QzvmRegisterSub(list, flags, name, index, minArgs, maxArgs __VA_OPT__(, ) __VA_ARGS__);
#define BK_CLASS(classFlags, name, lifeIndex, base) QzvmRegisterClassEx(list, classFlags, name, lifeIndex, base);
#define BK_METHOD_FUNCTION(flags, name, index, type, cls, minArgs, maxArgs, ...)                                   \
    QzvmRegisterMethodFunction(list, flags, name, index, type, cls, minArgs, maxArgs __VA_OPT__(, ) __VA_ARGS__);
#define BK_METHOD_SUB(flags, name, index, minArgs, maxArgs, ...)                                                   \
    QzvmRegisterMethodSub(list, flags, name, index, minArgs, maxArgs __VA_OPT__(, ) __VA_ARGS__);
#define BK_PROPERTY(flags, name, setIndex, getIndex, type, cls)                                                    \
    QzvmRegisterProperty(list, flags, name, setIndex, getIndex, type, cls);
    // The engine tells the predeclared objects apart by class; the value is
    // only a token, never an address.
#define BK_OBJECT_CONSTANT(name) QzvmRegisterConstant(list, name, QZVT_OBJECT, name, 1);

    BASEKIT_DECLARATIONS(BK_NUMERIC_CONSTANT, BK_STRING_CONSTANT, BK_FUNCTION, BK_SUB, BK_CLASS, BK_METHOD_FUNCTION,
                         BK_METHOD_SUB, BK_PROPERTY, BK_OBJECT_CONSTANT)

#undef BK_NUMERIC_CONSTANT
#undef BK_STRING_CONSTANT
#undef BK_FUNCTION
#undef BK_SUB
#undef BK_CLASS
#undef BK_METHOD_FUNCTION
#undef BK_METHOD_SUB
#undef BK_PROPERTY
#undef BK_OBJECT_CONSTANT

    // The colour manager declares its members next, from the first index
    // after BaseKit's, and answers them before the module's table.
    qzxGetColorManager();
}
