/*
 * Wraps one script call's argument block: each reader maps a 1-based argument number to its engine
 * slot and calls the matching engine getter, and each Return writer stores into slot 0. The
 * constructor fixes the argument count and slot offset once, and every accessor only reads them.
 * Str alone checks n and locks an engine string while it copies the text out.
 */
#include "core/script/bs_args.h"

#include "core/object/rte_object.h"

#include <climits>
#include <cstring>

#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"

CBSArgs::CBSArgs(qzARGS* args, const char* signature, qzHTHREAD thread, bool isMethod, int32_t count)
    : m_nArgCount(0), m_nSignatureLength(signature ? static_cast<int32_t>(std::strlen(signature)) : 0),
      m_nSlotOffset(isMethod ? 1 : 0), m_pArgs(args), m_hThread(thread)
{
    // With count -1 and signature "so" the count is 2; a null signature with count -1 gives 0, so
    // every Str call then throws.
    m_nArgCount = count == -1 ? m_nSignatureLength : count;
}

int32_t CBSArgs::Int(int32_t n) const
{
    return QzvmGetArgInteger(m_pArgs, Slot(n));
}

int32_t CBSArgs::Long(int32_t n) const
{
    return QzvmGetArgLong(m_pArgs, Slot(n));
}

uint32_t CBSArgs::ULong(int32_t n) const
{
    // The engine's Long is signed, so -5, for example, reads as 0 rather than 4294967291.
    const int32_t value = QzvmGetArgLong(m_pArgs, Slot(n));
    return value < 0 ? 0u : static_cast<uint32_t>(value);
}

int16_t CBSArgs::Bool(int32_t n) const
{
    return QzvmGetArgBoolean(m_pArgs, Slot(n));
}

float CBSArgs::Single(int32_t n) const
{
    return QzvmGetArgSingle(m_pArgs, Slot(n));
}

double CBSArgs::Double(int32_t n) const
{
    return QzvmGetArgDouble(m_pArgs, Slot(n));
}

CRteObject* CBSArgs::Object(int32_t n) const
{
    return RteObjectFromArg(QzvmGetArgObject(m_pArgs, Slot(n)));
}

std::string CBSArgs::Str(int32_t n) const
{
    // n of 0 is rejected too: it would reach the result slot, or the object slot of a method.
    if (n < 1 || n > m_nArgCount)
    {
        EnsureBaseKitStrings();
        ThrowRteException(10003);
    }
    qzHSTRING handle = QzvmGetArgString(m_pArgs, Slot(n));
    // A null handle reads as the empty text, without locking anything.
    if (!handle)
    {
        return std::string();
    }
    // Unlock even when the copy fails, so the engine's string is never left
    // locked.
    struct Lock
    {
        qzHTHREAD thread;
        qzHSTRING handle;
        const char* text;
        ~Lock() { QzvmUnlockString(thread, handle); }
    } lock{m_hThread, handle, QzvmLockString(m_hThread, handle)};
    // Quill strings may hold NUL characters: copy by length, not to the first NUL.
    return lock.text ? std::string(lock.text, QzvmGetStringLength(m_hThread, handle)) : std::string();
}

qzVARIANT CBSArgs::Variant(int32_t n) const
{
    return QzvmGetArgVariant(m_pArgs, Slot(n));
}

void CBSArgs::LPVariant(int32_t n, qzVARIANT* variant) const
{
    QzvmGetArgLPVariant(m_pArgs, Slot(n), variant);
}

void CBSArgs::ReturnInt(int32_t value) const
{
    // The value is narrowed to int16_t, so 70000, for example, is stored as 4464.
    QzvmSetArgInteger(m_pArgs, 0, static_cast<int16_t>(value));
}

void CBSArgs::ReturnLong(int32_t value) const
{
    QzvmSetArgLong(m_pArgs, 0, value);
}

void CBSArgs::ReturnULong(uint32_t value) const
{
    // For example 3000000000 is stored as 2147483647, while 2147483647 itself passes unchanged.
    QzvmSetArgLong(m_pArgs, 0,
                   value > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(value));
}

void CBSArgs::ReturnBool(int16_t value) const
{
    QzvmSetArgBoolean(m_pArgs, 0, value);
}

void CBSArgs::ReturnSingle(float value) const
{
    QzvmSetArgSingle(m_pArgs, 0, value);
}

void CBSArgs::ReturnDouble(double value) const
{
    QzvmSetArgDouble(m_pArgs, 0, value);
}

void CBSArgs::ReturnObject(CRteObject* object) const
{
    QzvmSetArgObject(m_pArgs, 0, object);
}

void CBSArgs::ReturnStr(const std::string& text) const
{
    // The string is made on the call's thread from the text's size, so embedded NULs survive the
    // way out as Str keeps them on the way in.
    QzvmSetArgString(m_pArgs, 0, QzvmCreateStringN(m_hThread, text.data(), text.size()));
}

void CBSArgs::ReturnVariant(const qzVARIANT& variant) const
{
    QzvmSetArgVariant(m_pArgs, 0, &variant);
}

void CBSArgs::ReturnLPVariant(const qzVARIANT* variant) const
{
    QzvmSetArgVariant(m_pArgs, 0, variant);
}
