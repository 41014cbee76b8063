// DesignKit's side of the extension-module contract. The module file
// exports these under the contract's names; tests drive them directly,
// beside BaseKit's entry points of the same names.
#pragma once

#include <cstdint>

#include "quill/qzvm.h"

class CRteObject;
class CSimpleContext;

namespace designkit
{
int32_t ModuleInit(qzHINSTANCE instance);
qzHMODULE ModuleRegister();
void ModuleRuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args);
int32_t ModuleTerm(int32_t reserved);
// The object as the run's context with one reference added for the caller;
// null for null and for anything that is not a Context.
CSimpleContext* ConvertToSimpleContext(CRteObject* object);
// Runs one call through the module's table: every exception the binding
// throws becomes one script error (none reaches the engine).
void Dispatch(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args) noexcept;
} // namespace designkit
