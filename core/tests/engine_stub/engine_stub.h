// A minimal stand-in of the engine's argument slots, strings, errors and
// registration for BaseKit's unit tests: a test builds a call's slots, runs
// a binding or an entry point, and reads the result slot and the errors
// raised.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quill/qzvm.h"

struct QzvmArgBlock
{
    std::vector<qzVARIANT> slots;
};

namespace basekit_test
{

struct RaisedError
{
    qzHTHREAD thread;
    int32_t fatal;
    int32_t number;
    std::string text;
};

struct EngineStubState
{
    std::vector<RaisedError> errors;
    bool refuseBegin = false;
    bool refuseEnd = false;
    int begins = 0;
    int ends = 0;
    int liveStrings = 0;
    int lockedStrings = 0;
    std::vector<std::pair<int32_t, intptr_t>> controls; // code, lParam
};

// The stub's record of what happened; Reset empties it.
EngineStubState& Stub();
void ResetStub();

// The argument slots of one call; slot 0 is the result.
class StubCall
{
public:
    explicit StubCall(int slots);
    ~StubCall();
    qzARGS* Args() { return &m_block; }
    qzVARIANT& Slot(int n) { return m_block.slots.at(n); }

    void SetInteger(int n, int16_t value);
    void SetLong(int n, int32_t value);
    void SetDouble(int n, double value);
    void SetBoolean(int n, int16_t value);
    void SetString(int n, const std::string& text);
    void SetNullString(int n);
    void SetObject(int n, void* object);

    // The result slot's text (empty unless it holds a String).
    std::string ResultString();

private:
    QzvmArgBlock m_block;
};

// A new engine string and its text, for variants built by tests.
qzHSTRING MakeString(const std::string& text);
std::string StringText(qzHSTRING string);

} // namespace basekit_test
