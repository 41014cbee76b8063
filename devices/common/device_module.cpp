/*
 * Builds a module's prototype list. RegisterDeclarations opens the list, runs the module's
 * declaring function and closes it, and turns any throw into a null handle. RegisterLongConstants
 * declares each table entry as a Long.
 */
#include "devices/common/device_module.h"

namespace devices
{

qzHMODULE RegisterDeclarations(void (*declare)(qzHPROTOLIST list))
{
    try
    {
        qzHPROTOLIST list = QzvmBeginPrototypes();
        if (list == nullptr)
            return nullptr;
        declare(list);
        qzHMODULE module = nullptr;
        return QzvmEndPrototypes(list, &module, 0) != 0 ? module : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

void RegisterLongConstants(qzHPROTOLIST list, std::span<const LongConstant> constants)
{
    for (const LongConstant& c : constants)
        QzvmRegisterConstant(list, c.name, QZVT_LONG, nullptr, c.value);
}

} // namespace devices
