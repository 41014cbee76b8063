// The engine's arguments as the device bindings take them: texts of engine
// strings, and one-dimensional Integer arrays locked for the length of a
// call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quill/qzvm.h"

namespace devices
{

// The text of an engine string; empty for none.
std::string EngineStringText(qzHTHREAD thread, qzHSTRING string);

// Locks an Integer array argument and its element storage; both are
// unlocked by the destructor, also when the device throws in between.
class IntegerArrayArg
{
public:
    IntegerArrayArg(qzHTHREAD thread, qzHARRAY array);
    ~IntegerArrayArg();
    IntegerArrayArg(const IntegerArrayArg&) = delete;
    IntegerArrayArg& operator=(const IntegerArrayArg&) = delete;

    // A one-dimensional array whose storage could be locked.
    bool Usable() const { return m_pData != nullptr; }
    // Upper bound minus lower bound plus one; 0 when not usable.
    size_t Count() const { return m_nCount; }
    int16_t* Data() const { return m_pData; }

private:
    qzHTHREAD m_hThread;
    qzHARRAY m_hArray;
    QzvmArrayDesc* m_pDesc = nullptr;
    int16_t* m_pData = nullptr;
    size_t m_nCount = 0;
};

// Locks a one-dimensional array of records and its storage for the length
// of a call; both are unlocked by the destructor.
class RecordArrayArg
{
public:
    // elementSize: the least size of a record the caller reads.
    RecordArrayArg(qzHTHREAD thread, qzHARRAY array, size_t elementSize);
    ~RecordArrayArg();
    RecordArrayArg(const RecordArrayArg&) = delete;
    RecordArrayArg& operator=(const RecordArrayArg&) = delete;

    // A one-dimensional array of records at least that large.
    bool Valid() const { return m_bValid; }
    // Valid, and its storage could be locked.
    bool Usable() const { return m_pData != nullptr; }
    // The number of elements (0 when not usable).
    size_t Count() const { return m_nCount; }
    const uint8_t* Element(size_t i) const { return m_pData + i * m_pDesc->elementSize; }

private:
    qzHTHREAD m_hThread;
    qzHARRAY m_hArray;
    QzvmArrayDesc* m_pDesc = nullptr;
    const uint8_t* m_pData = nullptr;
    size_t m_nCount = 0;
    bool m_bValid = false;
};

// Whether a call's record array can be read; an argument that is not an
// array of records raises 10063 "Invalid Array Parameter" through the
// engine (not fatal), one whose storage cannot be locked is passed over.
bool UsableRecordsOrRaise(qzHTHREAD thread, const RecordArrayArg& records);

} // namespace devices
