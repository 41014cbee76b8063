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

} // namespace devices
