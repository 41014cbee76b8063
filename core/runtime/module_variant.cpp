/*
 * Copies variants between the script engine's form and the module form described in the header,
 * and frees module variants. Every copy starts with one shared step for the header words and raw
 * value. Strings and objects then get a text copy or a reference of their own. Engine strings are
 * read by locking the engine handle, and module texts become engine strings through
 * QzvmCreateString.
 */
#include "core/runtime/module_variant.h"

#include <cstring>

#include "core/object/rte_object.h"

namespace
{

char* CopyVariantText(const char* text, size_t bytes)
{
    // Room for bytes plus a terminator; the source need not be terminated, since exactly bytes are
    // copied.
    char* copy = new char[bytes + 1];
    std::memcpy(copy, text, bytes);
    copy[bytes] = '\0';
    return copy;
}

void AddObjectRef(void* object)
{
    if (object)
    {
        static_cast<CRteObject*>(object)->AddRef();
    }
}

// The header words, then the value by type. The whole 8-byte value is
// copied, so a Double, Date or Currency keeps all its bits.
void CopyHeaderAndPlainValue(qzVARIANT* destination, const qzVARIANT* source)
{
    destination->type = source->type;
    destination->reserved1 = source->reserved1;
    destination->reserved2 = source->reserved2;
    // raw is zeroed first, so a String, Object or Dispatch starts with no value; none of the
    // copies here carries a Dispatch value over.
    destination->raw = 0;
    if (source->type != QZVT_STRING && source->type != QZVT_OBJECT && source->type != QZVT_DISPATCH)
    {
        destination->raw = source->raw;
    }
}

// From an engine variant (a String is an engine string handle).
void CopyFromEngine(qzHTHREAD thread, qzVARIANT* destination, const qzVARIANT* source)
{
    CopyHeaderAndPlainValue(destination, source);
    if (source->type == QZVT_STRING)
    {
        const char* text = QzvmLockString(thread, source->strVal);
        char* copy = nullptr;
        try
        {
            // A null locked text becomes empty; otherwise the engine's length is used, so the copy
            // may hold inner NUL bytes.
            copy = CopyVariantText(text ? text : "", text ? QzvmGetStringLength(thread, source->strVal) : 0);
        }
        catch (...)
        {
            // The string is unlocked even when the allocation throws, and the exception is passed
            // on.
            QzvmUnlockString(thread, source->strVal);
            throw;
        }
        QzvmUnlockString(thread, source->strVal);
        destination->objVal = copy;
    }
    else if (source->type == QZVT_OBJECT)
    {
        destination->objVal = source->objVal;
        AddObjectRef(source->objVal);
    }
}

} // namespace

qzVARIANT* qzxCreateVariant(qzHTHREAD thread, const qzVARIANT* source)
{
    // Value-initialised, which is what a null source leaves it as.
    auto* variant = new qzVARIANT{};
    if (source)
    {
        try
        {
            CopyFromEngine(thread, variant, source);
        }
        catch (...)
        {
            // The new variant is freed before rethrowing, so a failed copy leaves nothing behind.
            delete variant;
            throw;
        }
    }
    return variant;
}

void qzxDuplicateVariant(qzVARIANT* destination, const qzVARIANT* source)
{
    if (!destination || !source)
    {
        return;
    }
    CopyHeaderAndPlainValue(destination, source);
    if (source->type == QZVT_STRING)
    {
        const char* text = static_cast<const char*>(source->objVal);
        // Module texts are terminated, so the length comes from strlen and the copy ends at the
        // first NUL.
        destination->objVal = CopyVariantText(text ? text : "", text ? std::strlen(text) : 0);
    }
    else if (source->type == QZVT_OBJECT)
    {
        destination->objVal = source->objVal;
        AddObjectRef(source->objVal);
    }
}

void qzxGetVariant(qzHTHREAD thread, const qzVARIANT* source, qzVARIANT* destination)
{
    if (!source || !destination)
    {
        return;
    }
    // The destination's own text or reference is let go before the copy.
    qzxClearVariant(destination);
    CopyFromEngine(thread, destination, source);
}

void qzxSetVariant(qzHTHREAD thread, qzVARIANT* destination, const qzVARIANT* source)
{
    if (!destination || !source)
    {
        return;
    }
    // The engine's own clear frees whatever the engine variant held before it is overwritten.
    QzvmClearVariant(destination);
    CopyHeaderAndPlainValue(destination, source);
    if (source->type == QZVT_STRING)
    {
        const char* text = static_cast<const char*>(source->objVal);
        destination->strVal = QzvmCreateString(thread, text ? text : "");
    }
    else if (source->type == QZVT_OBJECT)
    {
        destination->objVal = source->objVal;
        AddObjectRef(source->objVal);
    }
}

void qzxClearVariant(qzVARIANT* variant)
{
    if (!variant)
    {
        return;
    }
    if (variant->type == QZVT_STRING)
    {
        // delete[] matches the new[] in CopyVariantText; a null text is fine.
        delete[] static_cast<char*>(variant->objVal);
    }
    else if (variant->type == QZVT_OBJECT && variant->objVal)
    {
        static_cast<CRteObject*>(variant->objVal)->Release();
    }
    *variant = qzVARIANT{};
}

void qzxDestroyVariant(qzVARIANT* variant)
{
    if (!variant)
    {
        return;
    }
    qzxClearVariant(variant);
    delete variant;
}
