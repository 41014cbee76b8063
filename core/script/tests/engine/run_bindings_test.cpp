// Audit and runnable objects, runnable input objects, procedures and waits
// driven through the engine: property round trips, the members that check or
// convert something of their own, the life cycles and the casts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/rte_ptr.h"
#include "core/runtime/device.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/echo_client.h"
#include "core/runtime/mask_manager.h"
#include "core/runtime/procedure.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/summation.h"
#include "core/runtime/task_manager.h"
#include "core/runtime/wait.h"
#include "core/script/module_state.h"
#include "platform/xml/xml_document.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_engine/fake_engine.h"

namespace
{

using fake_engine::CallGlobal;
using fake_engine::CallMethod;
using fake_engine::CallResult;
using fake_engine::GetProperty;
using fake_engine::SetProperty;
using fake_engine::Value;

// A stimulus that answers the response values with its own.
class AnsweringWait : public CWait
{
public:
    std::string GetRESP() const override { return "own"; }
    int32_t GetRT() const override { return 412; }
    int32_t GetRTTime() const override { return 5412; }
    int32_t GetACC() const override { return 1; }

protected:
    ~AnsweringWait() override = default;
};

class PlainDevice : public CDevice
{
protected:
    ~PlainDevice() override = default;
};

// A device with echo clients of its own, handed out with a reference.
class EchoingDevice : public CDevice
{
public:
    EchoingDevice() { m_clients.Attach(new CEchoClientManager()); }
    CEchoClientCollection* GetEchoClients() override
    {
        m_clients->AddRef();
        return m_clients.Get();
    }
    CRtePtr<CEchoClientManager> m_clients;

protected:
    ~EchoingDevice() override = default;
};

class RunBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_instance = fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
        ASSERT_NE(m_instance, nullptr);
    }
    void TearDown() override
    {
        for (CRteObject* o : m_owned)
        {
            o->Release();
        }
        QzvmDestroyInstance(m_instance);
        qzxSetRealtimeClock(nullptr);
    }
    CRteObject* Create(const char* className)
    {
        CallResult r = fake_engine::CreateObject(m_instance, className);
        EXPECT_FALSE(r.raised) << className << ": " << r.text;
        return Own(static_cast<CRteObject*>(r.result.objVal));
    }
    CRteObject* Own(CRteObject* o)
    {
        if (o)
        {
            m_owned.push_back(o);
        }
        return o;
    }
    CRteObject* Take(const CallResult& r)
    {
        EXPECT_FALSE(r.raised) << r.text;
        return Own(r.result.type == QZVT_OBJECT ? static_cast<CRteObject*>(r.result.objVal) : nullptr);
    }

    qzHINSTANCE m_instance = nullptr;
    std::vector<CRteObject*> m_owned;
    tessaly::FakeClock m_clock;
};

void RunBindingsExpectError(const CallResult& r, int32_t number)
{
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.number, number) << r.text;
    EXPECT_FALSE(r.fatal);
}

// Wait and Procedure can be created from a script. The three base classes cannot, and each attempt
// to create one raises 10069.
TEST_F(RunBindings, LifeCyclesOfCreatableAndAbstractClasses)
{
    CRteObject* wait = Create("Wait");
    EXPECT_NE(dynamic_cast<CWait*>(wait), nullptr);
    CRteObject* procedure = Create("Procedure");
    EXPECT_NE(dynamic_cast<CProcedure*>(procedure), nullptr);
    // AddRef and Release go through the binding of each class by name and are called as a balanced
    // pair, so the count that TearDown releases is unchanged.
    for (auto [className, object] : {std::pair{"Wait", wait}, std::pair{"Procedure", procedure}})
    {
        EXPECT_FALSE(fake_engine::AddRefObject(m_instance, className, object).raised);
        EXPECT_FALSE(fake_engine::ReleaseObject(m_instance, className, object).raised);
    }
    for (const char* abstract : {"RteAuditObject", "RteRunnableObject", "RteRunnableInputObject"})
    {
        SCOPED_TRACE(abstract);
        RunBindingsExpectError(fake_engine::CreateObject(m_instance, abstract), 10069);
    }
}

TEST_F(RunBindings, PropertiesStoreTheScriptsValuesUnchanged)
{
    CRteObject* wait = Create("Wait");
    // Set and read back through the class that declares the property; the
    // 32-bit times and port values keep every bit of the script's Long.
    const struct
    {
        const char* className;
        const char* property;
        int32_t value;
    } longs[] = {
        {"RteAuditObject", "StartTime", -5},
        {"RteAuditObject", "OnsetTime", 1234},
        {"RteAuditObject", "OffsetTime", 0x7fffffff},
        {"RteAuditObject", "FinishTime", -1},
        {"RteRunnableObject", "Duration", -1},
        {"RteRunnableObject", "TargetOnsetTime", -2},
        {"RteRunnableObject", "TargetOffsetTime", 9000},
        {"RteRunnableObject", "ActionTime", 77},
        {"RteRunnableObject", "ActionDelay", -3},
        {"RteRunnableInputObject", "RT", -40},
        {"RteRunnableInputObject", "RTTime", 4000},
        {"RteRunnableInputObject", "ACC", 2},
        {"RteRunnableInputObject", "TimingMode", 7},
        {"RteRunnableInputObject", "PreRelease", qzPreReleaseSameAsDuration},
        {"RteRunnableInputObject", "DurationError", qzDurationErrorIndeterminate},
        {"RteRunnableInputObject", "OnsetDelay", 6},
        {"RteRunnableInputObject", "OffsetDelay", -6},
        {"RteRunnableInputObject", "OnsetSync", 0},
        {"RteRunnableInputObject", "OffsetSync", 3},
        {"RteRunnableInputObject", "CustomOnsetTime", 7000},
        {"RteRunnableInputObject", "CustomOffsetTime", -7500},
        {"RteRunnableInputObject", "OnsetSignalPort", 0x10378},
        {"RteRunnableInputObject", "OnsetSignalData", 0x1FF},
        {"RteRunnableInputObject", "OffsetSignalPort", 0x379},
        {"RteRunnableInputObject", "OffsetSignalData", -1},
        {"RteRunnableInputObject", "OnsetToOnsetTime", 500},
        {"RteRunnableInputObject", "RTAdjustment", -12},
    };
    // Each Long is written and then read back straight away, so a setter or getter that dropped or
    // clamped bits fails on the entry that shows it.
    for (const auto& c : longs)
    {
        SCOPED_TRACE(c.property);
        EXPECT_FALSE(SetProperty(m_instance, c.className, wait, c.property, Value::Long(c.value)).raised);
        CallResult r = GetProperty(m_instance, c.className, wait, c.property);
        EXPECT_FALSE(r.raised) << r.text;
        EXPECT_EQ(r.result.lVal, c.value);
    }
    // String properties come back verbatim, braces and key names included.
    for (const char* text : {"DEVICE", "RESP", "CRESP"})
    {
        SCOPED_TRACE(text);
        const std::string value = std::string("{SPACE}") + text;
        EXPECT_FALSE(
            SetProperty(m_instance, "RteRunnableInputObject", wait, text, Value::String(value)).raised);
        EXPECT_EQ(GetProperty(m_instance, "RteRunnableInputObject", wait, text).resultText, value);
    }
    const struct
    {
        const char* className;
        const char* property;
    } switches[] = {
        {"RteRunnableObject", "HandlesConditionalExit"},
        {"RteRunnableInputObject", "OnsetSignalEnabled"},
        {"RteRunnableInputObject", "OffsetSignalEnabled"},
    };
    for (const auto& c : switches)
    {
        SCOPED_TRACE(c.property);
        // The sequence true, false, true checks that a switch can change in both directions. A
        // read gives the script's Boolean convention: -1 for true and 0 for false.
        for (bool value : {true, false, true})
        {
            EXPECT_FALSE(
                SetProperty(m_instance, c.className, wait, c.property, Value::Boolean(value)).raised);
            EXPECT_EQ(GetProperty(m_instance, c.className, wait, c.property).result.boolVal, value ? -1 : 0);
        }
    }
    auto* object = dynamic_cast<CWait*>(wait);
    // The object itself keeps the bits as unsigned 32-bit values. -1 reads as 0xFFFFFFFF and -2 as
    // 0xFFFFFFFE, and the port value 0x10378, wider than 16 bits, comes back whole.
    EXPECT_EQ(object->GetOnsetSignalPort(), 0x10378u);
    EXPECT_EQ(object->GetOffsetSignalData(), 0xFFFFFFFFu);
    EXPECT_EQ(object->GetTargetOnsetTime(), 0xFFFFFFFEu);

    // The reset clears the audit and response values, and keeps the
    // duration, the targets and the settings.
    EXPECT_FALSE(CallMethod(m_instance, "RteAuditObject", wait, "ResetLoggingProperties", {}).raised);
    for (const char* zero : {"StartTime", "OnsetTime", "OffsetTime", "FinishTime"})
    {
        EXPECT_EQ(GetProperty(m_instance, "RteAuditObject", wait, zero).result.lVal, 0) << zero;
    }
    EXPECT_EQ(GetProperty(m_instance, "RteRunnableObject", wait, "ActionTime").result.lVal, 0);
    EXPECT_EQ(GetProperty(m_instance, "RteRunnableInputObject", wait, "RESP").resultText, "");
    EXPECT_EQ(GetProperty(m_instance, "RteRunnableInputObject", wait, "RT").result.lVal, 0);
    EXPECT_EQ(GetProperty(m_instance, "RteRunnableObject", wait, "Duration").result.lVal, -1);
    EXPECT_EQ(GetProperty(m_instance, "RteRunnableObject", wait, "TargetOffsetTime").result.lVal, 9000);
    EXPECT_EQ(GetProperty(m_instance, "RteRunnableInputObject", wait, "TimingMode").result.lVal, 7);
    EXPECT_EQ(GetProperty(m_instance, "RteRunnableInputObject", wait, "RTAdjustment").result.lVal, -12);
}

TEST_F(RunBindings, ResponseValuesAreReadThroughTheObjectsOwnGetters)
{
    // AnsweringWait is made with new rather than through the engine, and is then registered for
    // release.
    CRteObject* answering = Own(new AnsweringWait());
    // RT is set to 1 first, yet the read gives 412. So the binding reads the response values
    // through the object's getters and not from a stored field.
    SetProperty(m_instance, "RteRunnableInputObject", answering, "RT", Value::Long(1));
    EXPECT_EQ(GetProperty(m_instance, "RteRunnableInputObject", answering, "RESP").resultText, "own");
    EXPECT_EQ(GetProperty(m_instance, "RteRunnableInputObject", answering, "RT").result.lVal, 412);
    EXPECT_EQ(GetProperty(m_instance, "RteRunnableInputObject", answering, "RTTime").result.lVal, 5412);
    EXPECT_EQ(GetProperty(m_instance, "RteRunnableInputObject", answering, "ACC").result.lVal, 1);
}

TEST_F(RunBindings, ObjectsAndReadOnlyValues)
{
    CRteObject* wait = Create("Wait");
    // Take treats each returned object as a reference to release in TearDown, so these reads add
    // no lasting references.
    auto* masks = dynamic_cast<CInputMaskManager*>(
        Take(GetProperty(m_instance, "RteRunnableInputObject", wait, "InputMasks")));
    EXPECT_NE(masks, nullptr);
    EXPECT_NE(dynamic_cast<CTaskManager*>(Take(GetProperty(m_instance, "RteRunnableObject", wait, "Tasks"))),
              nullptr);
    // A fresh wait has no pending masks, and its LoadTime equals qzDurationErrorIndeterminate.
    EXPECT_EQ(GetProperty(m_instance, "RteRunnableInputObject", wait, "PendingInputMasks").result.lVal, 0);
    EXPECT_EQ(GetProperty(m_instance, "RteRunnableInputObject", wait, "LoadTime").result.lVal,
              qzDurationErrorIndeterminate);
    // The statistics exist once the object is named; a wait takes no part
    // in onset-to-onset statistics.
    const char* stats[] = {"OnsetDelayStats", "LoadTimeStats", "OnsetToOnsetStats"};
    // Before the wait has a name, all three statistics read as Nothing.
    for (const char* name : stats)
    {
        EXPECT_EQ(Take(GetProperty(m_instance, "RteRunnableInputObject", wait, name)), nullptr) << name;
    }
    wait->SetName("Pause1");
    EXPECT_NE(dynamic_cast<CLoggableSummation*>(
                  Take(GetProperty(m_instance, "RteRunnableInputObject", wait, "OnsetDelayStats"))),
              nullptr);
    EXPECT_NE(dynamic_cast<CLoggableSummation*>(
                  Take(GetProperty(m_instance, "RteRunnableInputObject", wait, "LoadTimeStats"))),
              nullptr);
    EXPECT_EQ(Take(GetProperty(m_instance, "RteRunnableInputObject", wait, "OnsetToOnsetStats")), nullptr);
    // EndOfProcedure succeeds on the named wait that now has statistics.
    EXPECT_FALSE(CallMethod(m_instance, "RteRunnableInputObject", wait, "EndOfProcedure", {}).raised);
    // No data section for the object: nothing changes.
    SetProperty(m_instance, "RteRunnableObject", wait, "Duration", Value::Long(250));
    // Duration is set to 250 first, so a load that changed it would show in the read that follows.
    EXPECT_FALSE(CallMethod(m_instance, "RteRunnableObject", wait, "LoadProperties", {}).raised);
    EXPECT_EQ(GetProperty(m_instance, "RteRunnableObject", wait, "Duration").result.lVal, 250);
}

TEST_F(RunBindings, RunRefusedWhileTheDeviceManagerIsSuspended)
{
    // The fake clock is set and installed before Run, so any timing read comes from it and not
    // from the real clock.
    m_clock.SetMilliseconds(2000);
    qzxSetRealtimeClock(&m_clock);
    Own(new PlainDevice()); // brings the module's device manager
    CRtePtr<CDeviceManager> manager;
    manager.Attach(CDevice::GetDeviceManager());
    ASSERT_TRUE(manager);
    // The manager is suspended for the calls below and resumed at the end, so it is not left
    // suspended after this test.
    manager->Suspend();

    auto* wait = dynamic_cast<CWait*>(Create("Wait"));
    // Onset and offset are preset to 11 and 22 so the checks after the loop can show that the
    // refused Run left them as they were.
    wait->SetOnsetTime(11);
    wait->SetOffsetTime(22);
    auto* procedure = dynamic_cast<CProcedure*>(Create("Procedure"));
    // Run raises 10007 with the same text both with no argument and with a procedure as context.
    for (const auto& args : {std::vector<Value>{}, std::vector<Value>{Value::Object(procedure)}})
    {
        CallResult r = CallMethod(m_instance, "RteRunnableObject", wait, "Run", args);
        RunBindingsExpectError(r, 10007);
        EXPECT_EQ(r.text, "Cannot call .Run when DeviceManger is suspended");
    }
    // A run count of 0 shows the refusal came before any run was counted.
    EXPECT_EQ(wait->GetRunCount(), 0);
    EXPECT_EQ(wait->GetOnsetTime(), 11u);
    EXPECT_EQ(wait->GetOffsetTime(), 22u);
    manager->Resume();
}

TEST_F(RunBindings, EchoClientsOfADeviceHandTheScriptOneReference)
{
    auto* device = static_cast<EchoingDevice*>(Own(new EchoingDevice()));
    // references() takes a reading without changing the count. AddRef returns the new count and
    // the Release undoes it. If the manager holds 1 reference, AddRef returns 2 and the lambda
    // returns 1.
    auto references = [device]
    {
        const uint32_t n = device->m_clients->AddRef() - 1;
        device->m_clients->Release();
        return n;
    };
    const uint32_t before = references();
    for (int i = 0; i < 3; ++i)
    {
        CRteObject* clients = Take(GetProperty(m_instance, "Device", device, "EchoClients"));
        EXPECT_EQ(clients, static_cast<CRteObject*>(device->m_clients.Get()));
        // While the script holds the result, the count is one more than before. That one is the
        // AddRef made in GetEchoClients.
        EXPECT_EQ(references(), before + 1) << "the script holds one reference";
        // The result is taken off m_owned and released here, so each round starts from the same
        // count. Three rounds check that repeated reads do not pile up references.
        m_owned.pop_back();
        clients->Release();
    }
    EXPECT_EQ(references(), before);
    // A device without echo clients of its own gives Nothing.
    EXPECT_EQ(Take(GetProperty(m_instance, "Device", Own(new PlainDevice()), "EchoClients")), nullptr);
}

TEST_F(RunBindings, RunTakesTheObjectOfTheVariantAsContext)
{
    m_clock.SetMilliseconds(3000);
    // Every clock reading advances the time by 100, so onset and offset are read at different
    // times and the onset cannot stay 0.
    m_clock.SetAdvancePerRead(100); // each reading moves the clock on
    qzxSetRealtimeClock(&m_clock);
    auto* wait = dynamic_cast<CWait*>(Create("Wait"));
    wait->SetName("Blank");
    wait->SetOnsetSync(0);
    // The Duration of 5 enters the DurationError check at the end.
    wait->SetDuration(5);
    CRteObject* context = Create("Summation");
    // Without a context, with one, and with a number, which is never taken
    // for an object.
    for (const auto& args : {std::vector<Value>{}, std::vector<Value>{Value::Object(context)},
                             std::vector<Value>{Value::Long(12345678)}, std::vector<Value>{Value::Empty()}})
    {
        CallResult r = CallMethod(m_instance, "RteRunnableObject", wait, "Run", args);
        EXPECT_FALSE(r.raised) << r.number << " " << r.text;
    }
    // All four calls run and none raises, including the ones given a Long or Empty argument, so
    // the run count is 4.
    EXPECT_EQ(wait->GetRunCount(), 4);
    EXPECT_NE(wait->GetOnsetTime(), 0u);
    // DurationError is the measured span less the Duration. With onset 3100 and offset 3200, for
    // example, it would be 100 - 5 = 95. The unsigned difference is cast to a signed value before
    // the subtraction.
    EXPECT_EQ(wait->GetDurationError(),
              static_cast<int32_t>(wait->GetOffsetTime() - wait->GetOnsetTime()) - 5);
}

TEST_F(RunBindings, ProcedureMembers)
{
    qzxSetRealtimeClock(&m_clock);
    auto* procedure = dynamic_cast<CProcedure*>(Create("Procedure"));
    procedure->SetName("TrialProc");
    tessaly::xml::XmlDocument doc;
    // The two FlowItem elements become the procedure's two children, in document order.
    ASSERT_TRUE(doc.LoadText("<D><ComposaItem><ObjectData><FlowItems>"
                             "<FlowItem><Name>Fixation</Name><TypeName>TextDisplay</TypeName></FlowItem>"
                             "<FlowItem><Name>Probe</Name><TypeName>Wait</TypeName></FlowItem>"
                             "</FlowItems></ObjectData></ComposaItem></D>"));
    const tessaly::xml::XmlNode root = doc.GetDocumentElement();
    procedure->LoadXml(&root, 0);

    EXPECT_FALSE(
        SetProperty(m_instance, "Procedure", procedure, "Subroutine", Value::String("TrialProc_Run")).raised);
    EXPECT_EQ(GetProperty(m_instance, "Procedure", procedure, "Subroutine").resultText, "TrialProc_Run");
    // The count of 2 comes from the two FlowItem elements loaded above.
    EXPECT_EQ(GetProperty(m_instance, "Procedure", procedure, "ChildObjectCount").result.lVal, 2);

    // Positions count from 1; the rest fail with the collection's index error.
    const struct
    {
        const char* member;
        int32_t position;
        const char* expected;
    } children[] = {
        {"GetChildObjectName", 1, "Fixation"},
        {"GetChildObjectName", 2, "Probe"},
        {"GetChildObjectTypeName", 1, "TextDisplay"},
        {"GetChildObjectTypeName", 2, "Wait"},
        {"GetChildObjectName", 0, nullptr},
        {"GetChildObjectName", 3, nullptr},
        {"GetChildObjectTypeName", INT32_MIN, nullptr},
        {"GetChildObjectTypeName", -1, nullptr},
    };
    // Valid positions give the name or type of that child. Positions 0, 3, -1 and INT32_MIN fall
    // outside 1..2 and raise 10041.
    for (const auto& c : children)
    {
        SCOPED_TRACE(testing::Message() << c.member << " " << c.position);
        CallResult r = CallMethod(m_instance, "Procedure", procedure, c.member, {Value::Long(c.position)});
        if (c.expected)
        {
            EXPECT_FALSE(r.raised) << r.text;
            EXPECT_EQ(r.resultText, c.expected);
        }
        else
        {
            RunBindingsExpectError(r, 10041);
        }
    }

    // Run needs an object as its context: Nothing, a number or nothing at
    // all is refused before the procedure runs.
    for (const Value& v : {Value::Object(nullptr), Value::Long(4096), Value::Empty(), Value::String("c")})
    {
        // A String context is refused too, with the same 10010 and text.
        CallResult r = CallMethod(m_instance, "Procedure", procedure, "Run", {v});
        RunBindingsExpectError(r, 10010);
        EXPECT_EQ(r.text, "Invalid Context");
    }
    // None of the refused calls was counted as a run.
    EXPECT_EQ(procedure->GetRunCount(), 0);
    CRteObject* context = Create("Summation");
    // A Summation object is enough as a context, and the one run is counted.
    EXPECT_FALSE(CallMethod(m_instance, "Procedure", procedure, "Run", {Value::Object(context)}).raised);
    EXPECT_EQ(procedure->GetRunCount(), 1);

    // Each phase method takes no arguments and returns without raising after the run.
    for (const char* phase : {"ProcedureStart", "ProcedureFinish", "TimelineStart", "TimelineFinish",
                              "FeedbackStart", "FeedbackFinish", "EndOfProcedure", "ArmTasks"})
    {
        EXPECT_FALSE(CallMethod(m_instance, "Procedure", procedure, phase, {}).raised) << phase;
    }
}

TEST_F(RunBindings, CastsAnswerOnlyObjectsOfTheirClass)
{
    CRteObject* wait = Create("Wait");
    CRteObject* procedure = Create("Procedure");
    CRteObject* summation = Create("Summation");
    // A cast returns its argument when the object is of that class or derives from it, and Nothing
    // otherwise. A procedure is a runnable object but not a runnable input object, and a summation
    // is not an audit object.
    const struct
    {
        const char* cast;
        CRteObject* object;
        bool same;
    } cases[] = {
        {"CWait", wait, true},
        {"CRteRunnableInputObject", wait, true},
        {"CRteRunnableObject", wait, true},
        {"CRteAuditObject", wait, true},
        {"CProcedure", wait, false},
        {"CProcedure", procedure, true},
        {"CRteRunnableObject", procedure, true},
        {"CRteAuditObject", procedure, true},
        {"CRteRunnableInputObject", procedure, false},
        {"CWait", procedure, false},
        {"CRteAuditObject", summation, false},
        {"CWait", nullptr, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cast);
        // The cast never raises, even for Nothing or an unrelated object. A miss gives a null
        // object instead.
        CallResult r = CallGlobal(m_instance, c.cast, {Value::Object(c.object)});
        EXPECT_FALSE(r.raised) << r.text;
        // Take registers a hit for release in TearDown, so each hit is treated as a reference
        // handed out by the cast.
        CRteObject* result = Take(r);
        EXPECT_EQ(result, c.same ? c.object : nullptr);
    }
}

} // namespace
