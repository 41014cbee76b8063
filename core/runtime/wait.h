// A wait: the simplest runnable input object, which lets time pass or
// collects responses for a while and adds nothing of its own.
#pragma once

#include "core/runtime/runnable_input.h"

class TESSALY_EXPORT CWait : public CRteRunnableInputObject
{
public:
    CWait() = default;

protected:
    ~CWait() override = default;
};
