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

} // namespace devices
