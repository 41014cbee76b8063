// ClickpadKit's module entry points (the extension contract), kept in a
// namespace so that tests can load the module beside BaseKit in one
// program; the built module exports them under their fixed names.
#pragma once

#include <cstdint>
#include <string>

#include "quill/qzvm.h"

namespace clickpad
{

int32_t Init(qzHINSTANCE instance);
qzHMODULE Register();
void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args);
int32_t Term(int32_t reserved);

// CLampMode: "Normal", "Toggle", "Sticky" in any case; 19002 otherwise.
int32_t LampModeOf(const std::string& text);

} // namespace clickpad
