// The Counter module: life cycle, the Value property and the Add method behind one RuntimeCallback.
#include "bench/quill/counter_module.h"

namespace quillbench
{

namespace
{

// Counters created minus counters deleted, as reported by LiveCounters.
int32_t g_live = 0;

// Slot 1 holds the object and may be null. Create puts a new Counter, starting at one reference,
// into slot 0. The Counter is deleted only when a release brings refs to zero.
void LifeCycle(int32_t op, qzARGS* args)
{
    auto* counter = static_cast<Counter*>(QzvmGetArgObject(args, 1));
    if (op == QZVM_LIFE_CREATE)
    {
        ++g_live;
        QzvmSetArgObject(args, 0, new Counter);
    }
    else if (op == QZVM_LIFE_ADDREF && counter)
        ++counter->refs;
    else if (op == QZVM_LIFE_RELEASE && counter && --counter->refs == 0)
    {
        --g_live;
        delete counter;
    }
}

// For the life index, count carries the life operation. Otherwise slot 1 is the Counter, slot 2
// the Long argument and slot 0 the result. Any other index does nothing.
void Callback(qzHTHREAD, uint16_t index, int32_t count, qzARGS* args)
{
    if (index == kCounterLife)
        return LifeCycle(count, args);
    auto* self = static_cast<Counter*>(QzvmGetArgObject(args, 1));
    switch (index)
    {
    case kCounterValueGet:
        QzvmSetArgLong(args, 0, self->value);
        break;
    case kCounterValueLet:
        self->value = QzvmGetArgLong(args, 2);
        break;
    case kCounterAdd:
        self->value += QzvmGetArgLong(args, 2);
        break;
    default:
        break;
    }
}

int32_t Init(qzHINSTANCE)
{
    return 1;
}

// The indices registered here are the ones Callback switches on: the class with its life index,
// Value with its let and get indices, and Add taking one Long.
qzHMODULE Register()
{
    qzHPROTOLIST list = QzvmBeginPrototypes();
    QzvmRegisterClass(list, "Counter", kCounterLife, nullptr);
    QzvmRegisterProperty(list, 0, "Value", kCounterValueLet, kCounterValueGet, QZVT_LONG, nullptr);
    QzvmRegisterMethodSub(list, 0, "Add", kCounterAdd, 1, 1, QZVT_LONG);
    qzHMODULE module = nullptr;
    QzvmEndPrototypes(list, &module, 0);
    return module;
}

int32_t Term(int32_t)
{
    return 0;
}

} // namespace

quill::InProcessModule CounterModule()
{
    return {"BenchKit", &Init, &Register, &Callback, &Term};
}

int32_t LiveCounters()
{
    return g_live;
}

} // namespace quillbench
