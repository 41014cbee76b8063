// VisualKit's side of the extension-module contract and the module-wide
// state behind it. The module file exports these under the contract's
// names; tests drive them directly.
#pragma once

#include <cstdint>

#include "quill/qzvm.h"

namespace visualkit
{
int32_t ModuleInit(qzHINSTANCE instance);
qzHMODULE ModuleRegister();
void ModuleRuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args);
int32_t ModuleTerm(int32_t reserved);

// The engine instance Init received; null before Init and after Term.
qzHINSTANCE GetQzInstance();

// The script thread of the call in progress (set at every callback,
// cleared by Term), for drawing and dialog code that lets the engine run.
void SetScriptThread(qzHTHREAD thread);
qzHTHREAD GetScriptThread();

// Runs one call through the dispatch table. Every exception kind is caught:
// the object model's errors and integer conversion errors reach the script
// with their numbers; anything else becomes the fatal 10110, since an
// unknown failure may have left the binding half done.
using Binding = void (*)(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args);
void Dispatch(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args, Binding binding) noexcept;

// Raises the fatal 10110 "Internal Error" on the thread.
void RaiseInternalError(qzHTHREAD thread) noexcept;

// The display script surface (display/script): its declarations, with
// dispatch indices counted from 1, and the binding at an index (an index
// without one raises the fatal 10110). Linked into the module beside its
// exports (script_surface.cpp); tests bring their own.
void DeclareDisplayPrototypes(qzHPROTOLIST list);
void CallDisplayBinding(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args);
} // namespace visualkit
