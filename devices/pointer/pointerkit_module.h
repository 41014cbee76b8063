// PointerKit's side of the extension-module contract: Init, Register (the
// mouse's classes, record type and constants), RuntimeCallback and Term
// (which also frees a cursor confinement left behind). The module's
// exports forward here; tests call them directly.
#pragma once

#include <cstdint>

#include "quill/qzvm.h"

namespace pointerkit
{

int32_t Init(qzHINSTANCE instance);
qzHMODULE Register();
void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args);
int32_t Term(int32_t reserved);

} // namespace pointerkit
