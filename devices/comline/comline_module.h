// ComLineKit's module entry points (the extension contract), kept in a
// namespace so that tests can load the module beside BaseKit in one
// program; the built module exports them under their fixed names.
#pragma once

#include <cstdint>

#include "quill/qzvm.h"

namespace comlinekit
{

int32_t Init(qzHINSTANCE instance);
qzHMODULE Register();
void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args);
int32_t Term(int32_t reserved);

// The script thread of the call in progress (null outside one).
qzHTHREAD CurrentScriptThread();

} // namespace comlinekit
