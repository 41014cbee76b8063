/*
 * Copies engine strings into std::string and wraps engine arrays in scoped locks. Each array class
 * locks the array handle, checks its shape, then locks the element storage, and its destructor
 * unlocks them in reverse order. UsableRecordsOrRaise lets a binding tell a wrong argument, which
 * it reports, from an unreadable one, which it skips.
 */
#include "devices/common/engine_args.h"

namespace devices
{

std::string EngineStringText(qzHTHREAD thread, qzHSTRING string)
{
    if (string == nullptr)
        return {};
    // The lock is held only for the copy, so the returned text outlives it.
    const char* text = QzvmLockString(thread, string);
    std::string copy = text ? text : "";
    QzvmUnlockString(thread, string);
    return copy;
}

IntegerArrayArg::IntegerArrayArg(qzHTHREAD thread, qzHARRAY array) : m_hThread(thread), m_hArray(array)
{
    if (array == nullptr)
        return;
    m_pDesc = QzvmLockArray(thread, array);
    if (m_pDesc == nullptr)
        return;
    const QzvmArrayBounds& b = m_pDesc->bounds[0];
    if (m_pDesc->dimensions != 1 || m_pDesc->type != QZVT_INTEGER || b.upper < b.lower)
        return;
    m_pData = static_cast<int16_t*>(QzvmLockArrayData(thread, m_pDesc));
    if (m_pData != nullptr)
        m_nCount = static_cast<size_t>(static_cast<int64_t>(b.upper) - b.lower + 1);
}

IntegerArrayArg::~IntegerArrayArg()
{
    // Data is unlocked before the array, the reverse of locking. A descriptor that was locked but
    // failed the shape check is still unlocked.
    if (m_pData != nullptr)
        QzvmUnlockArrayData(m_hThread, m_pDesc);
    if (m_pDesc != nullptr)
        QzvmUnlockArray(m_hThread, m_hArray);
}

RecordArrayArg::RecordArrayArg(qzHTHREAD thread, qzHARRAY array, size_t elementSize)
    : m_hThread(thread), m_hArray(array)
{
    if (array == nullptr)
        return;
    m_pDesc = QzvmLockArray(thread, array);
    if (m_pDesc == nullptr || m_pDesc->dimensions != 1 || m_pDesc->type != QZVT_RECORD ||
        m_pDesc->elementSize < elementSize)
        return;
    // Valid is set before the storage lock, so an array whose storage cannot be locked is valid
    // but not usable.
    m_bValid = true;
    m_pData = static_cast<const uint8_t*>(QzvmLockArrayData(thread, m_pDesc));
    const QzvmArrayBounds& b = m_pDesc->bounds[0];
    if (m_pData != nullptr && b.upper >= b.lower)
        m_nCount = static_cast<size_t>(static_cast<int64_t>(b.upper) - b.lower + 1);
}

RecordArrayArg::~RecordArrayArg()
{
    if (m_pData != nullptr)
        QzvmUnlockArrayData(m_hThread, m_pDesc);
    if (m_pDesc != nullptr)
        QzvmUnlockArray(m_hThread, m_hArray);
}

bool UsableRecordsOrRaise(qzHTHREAD thread, const RecordArrayArg& records)
{
    // The engine records the raise and this function still returns, giving false for an invalid
    // array because its storage was never locked.
    if (!records.Valid())
        QzvmRaiseError(thread, 0, 10063, "Invalid Array Parameter");
    return records.Usable();
}

} // namespace devices
