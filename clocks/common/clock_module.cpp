// The shared, member-less half of the clock modules' contract.
#include "clocks/common/clock_module.h"

namespace clocks
{

qzHMODULE RegisterWithoutMembers()
{
    qzHPROTOLIST list = QzvmBeginPrototypes();
    if (list == nullptr)
    {
        return nullptr;
    }
    qzHMODULE module = nullptr;
    return QzvmEndPrototypes(list, &module, 0) != 0 ? module : nullptr;
}

void RejectMemberCall(qzHTHREAD thread)
{
    // The module registers no member, so no index can name one.
    QzvmRaiseError(thread, 1, 10110, "Internal Error");
}

} // namespace clocks
