/*
 * Locks a script array's descriptor and then its storage, and keeps both locked until destruction.
 * The data is exposed only for a one-dimensional record array whose records are at least the
 * minimum size. Any early return leaves Records() empty, and the destructor still unlocks whatever
 * was locked.
 */
#include "display/engine/script_record_array.h"

ScriptRecordArray::ScriptRecordArray(qzHTHREAD thread, qzHARRAY array, size_t minRecordSize)
    : m_hThread(thread), m_hArray(array)
{
    if (!array)
        return;
    m_pDesc = QzvmLockArray(thread, array);
    if (!m_pDesc)
        return;
    const QzvmArrayBounds& b = m_pDesc->bounds[0];
    if (m_pDesc->dimensions != 1 || m_pDesc->type != QZVT_RECORD || b.upper < b.lower ||
        m_pDesc->elementSize < minRecordSize)
        return;
    m_records.data = static_cast<uint8_t*>(QzvmLockArrayData(thread, m_pDesc));
    if (m_records.data)
    {
        // The count is worked out in 64 bits so that extreme bounds cannot overflow: lower
        // -2147483648 and upper 2147483647 give 4294967296 elements.
        m_records.count = size_t(int64_t(b.upper) - b.lower + 1);
        m_records.elementSize = m_pDesc->elementSize;
    }
}

ScriptRecordArray::~ScriptRecordArray()
{
    // Unlocks in the reverse order of locking: the storage first, then the descriptor.
    if (m_records.data)
        QzvmUnlockArrayData(m_hThread, m_pDesc);
    if (m_pDesc)
        QzvmUnlockArray(m_hThread, m_hArray);
}
