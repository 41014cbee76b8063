// Module variants: copies of script variants that a module keeps beyond one
// call. A module variant has the engine's layout, but a String holds a
// module-owned UTF-8 text (char*) instead of an engine string, and an
// object holds one reference of its own.
#pragma once

#include "platform/export.h"
#include "quill/qzvm.h"

// A new heap variant copied from an engine variant; empty for a null source.
TESSALY_C_EXPORT qzVARIANT* qzxCreateVariant(qzHTHREAD thread, const qzVARIANT* source);
// Copies one module variant into another (which must be empty or cleared).
TESSALY_C_EXPORT void qzxDuplicateVariant(qzVARIANT* destination, const qzVARIANT* source);
// Empties the module variant, then copies the engine variant into it.
TESSALY_C_EXPORT void qzxGetVariant(qzHTHREAD thread, const qzVARIANT* source, qzVARIANT* destination);
// Clears the engine variant, then copies the module variant into it as a
// new engine string or a new object reference.
TESSALY_C_EXPORT void qzxSetVariant(qzHTHREAD thread, qzVARIANT* destination, const qzVARIANT* source);
// Frees the text or releases the object and leaves the variant Empty.
TESSALY_C_EXPORT void qzxClearVariant(qzVARIANT* variant);
// Clears and frees a variant made by qzxCreateVariant; null does nothing.
TESSALY_C_EXPORT void qzxDestroyVariant(qzVARIANT* variant);
