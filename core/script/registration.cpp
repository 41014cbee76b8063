#include "core/script/registration.h"

void DeclareBaseKitPrototypes(qzHPROTOLIST /*list*/)
{
    // The script surface is declared here as its bindings join the table.
}
