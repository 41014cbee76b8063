// A script's one-dimensional array of records, locked with its storage for
// the length of one call: what a binding reads or writes of it can be
// bounded by the array's real element count and record size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quill/qzvm.h"

struct ScriptRecords
{
    uint8_t* data = nullptr;
    size_t count = 0;       // elements in the array
    size_t elementSize = 0; // bytes per element, at least the minimum asked for
};

// Locks the array and its storage; both are unlocked by the destructor.
// Records() stays empty for no array, another shape or type, or records
// smaller than minRecordSize.
class ScriptRecordArray
{
public:
    ScriptRecordArray(qzHTHREAD thread, qzHARRAY array, size_t minRecordSize);
    ~ScriptRecordArray();
    ScriptRecordArray(const ScriptRecordArray&) = delete;
    ScriptRecordArray& operator=(const ScriptRecordArray&) = delete;
    const ScriptRecords& Records() const { return m_records; }

private:
    qzHTHREAD m_hThread;
    qzHARRAY m_hArray;
    QzvmArrayDesc* m_pDesc = nullptr;
    ScriptRecords m_records;
};
