// StickKit's module entry points, under names of their own so that tests can
// load the module in-process beside BaseKit; the built module exports them
// under the contract's names.
#pragma once

#include <cstdint>

#include "quill/qzvm.h"

namespace stickkit
{

int32_t Init(qzHINSTANCE instance);
qzHMODULE Register();
void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args);
int32_t Term(int32_t reserved);

} // namespace stickkit
