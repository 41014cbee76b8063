// ToneKit's side of the extension-module contract: Init, Register (the
// sound namespace: constants, records, classes and casts), RuntimeCallback
// (the dispatch of every script call) and Term. The module's exports
// forward here; tests call them directly.
#pragma once

#include <cstdint>

#include "quill/qzvm.h"

namespace tonekit
{

int32_t Init(qzHINSTANCE instance);
qzHMODULE Register();
void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args);
int32_t Term(int32_t reserved);

} // namespace tonekit
