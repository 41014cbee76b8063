// Engine calls that bindings make but the slot-level tests never reach
// (arrays, dates): present so that the module's code links, inert here.
// Tests of those bindings use the shared fake engine.
#include "quill/qzvm.h"

qzHARRAY QzvmGetArgArray(qzARGS*, int32_t)
{
    return nullptr;
}

void QzvmSetArgDate(qzARGS*, int32_t, double)
{
}

QzvmArrayDesc* QzvmLockArray(qzHTHREAD, qzHARRAY)
{
    return nullptr;
}

void QzvmUnlockArray(qzHTHREAD, qzHARRAY)
{
}

void* QzvmLockArrayData(qzHTHREAD, QzvmArrayDesc*)
{
    return nullptr;
}

void QzvmUnlockArrayData(qzHTHREAD, QzvmArrayDesc*)
{
}

int32_t QzvmRedimArray(qzHTHREAD, qzHARRAY, int32_t)
{
    return 1;
}

void* QzvmGetArgRecord(qzARGS*, int32_t)
{
    return nullptr;
}
