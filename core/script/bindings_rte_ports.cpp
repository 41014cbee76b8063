// Bindings of the port functions ReadPort and WritePort and of IOPort: every
// access goes through the module's port client driver; without one they do
// nothing. Errors of the driver reach the script as run-time errors.
#include "core/runtime/port_client_driver.h"
#include "core/runtime/port_driver_accessors.h"
#include "core/script/binding_list.h"

void BindReadPort(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "i", thread, false);
    if (CPortClientDriverBase* driver = qzxGetPortClientDriver())
    {
        a.ReturnInt(driver->ReadByte(static_cast<uint16_t>(a.Int(1))));
    }
}

void BindWritePort(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ii", thread, false);
    if (CPortClientDriverBase* driver = qzxGetPortClientDriver())
    {
        driver->WriteByte(static_cast<uint16_t>(a.Int(1)), static_cast<uint8_t>(a.Int(2)));
    }
}

// ---- IOPort ----

void BindIOPortLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycleCreatable<CIOPort>(operation, args);
}

// Address and Data are Integers in the script, kept as the script wrote
// them (sign-extended) until Read or Write uses them.
void BindIOPortSetAddress(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "i", thread, true);
    BindingSelf<CIOPort>(a)->SetAddress(static_cast<uint32_t>(a.Int(1)));
}

void BindIOPortGetAddress(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnInt(static_cast<int16_t>(BindingSelf<CIOPort>(a)->GetAddress()));
}

void BindIOPortSetData(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "i", thread, true);
    BindingSelf<CIOPort>(a)->SetData(static_cast<uint32_t>(a.Int(1)));
}

void BindIOPortGetData(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnInt(static_cast<int16_t>(BindingSelf<CIOPort>(a)->GetData()));
}

void BindIOPortWrite(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CIOPort>(a)->Write();
}

void BindIOPortRead(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CIOPort>(a)->Read();
}
