// BaseKit's declarations to the engine: its constants, global functions and
// classes with their dispatch indices 1 to 686.
#pragma once

#include "quill/qzvm.h"

void DeclareBaseKitPrototypes(qzHPROTOLIST list);
