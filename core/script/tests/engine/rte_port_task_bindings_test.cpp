// ReadPort, WritePort and IOPort on the register-level fake port device, and
// CreateScriptTask called from a script thread, through the fake engine.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/runtime/experiment.h"
#include "core/runtime/port_client_driver.h"
#include "core/runtime/port_driver_accessors.h"
#include "core/script/module_state.h"
#include "core/script/script_task.h"
#include "tests/fake_devices/fake_port_io.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/fake_engine/fake_internal.h"

namespace
{

using fake_engine::CallGlobal;
using fake_engine::CallMethod;
using fake_engine::CallResult;
using fake_engine::GetProperty;
using fake_engine::SetProperty;
using fake_engine::Value;

// The fake's registers, but only the ports of one parallel port exist: any
// other port fails as a port the system does not have.
class ParallelPortSpace final : public IPortSpace
{
public:
    // Known runs first, so an out-of-range access never reaches the fake registers and fails with
    // ENXIO.
    bool Read(uint16_t port, uint8_t* bytes, uint32_t count, int32_t& error) override
    {
        return Known(port, count, error) && registers.Read(port, bytes, count, error);
    }
    bool Write(uint16_t port, const uint8_t* bytes, uint32_t count, int32_t& error) override
    {
        return Known(port, count, error) && registers.Write(port, bytes, count, error);
    }
    tessaly::FakePortSpace registers;

private:
    static bool Known(uint16_t port, uint32_t count, int32_t& error)
    {
        // The valid ports are 0x378 to 0x37A, and the whole access must fit. For example, port
        // 0x37A with count 1 ends at 0x37B and passes, while 0x3F8 fails.
        if (port >= 0x378 && port + count <= 0x37B)
            return true;
        error = ENXIO;
        return false;
    }
};

// SetUp, TearDown and the driver factory share this state. Setting g_deviceMissing makes the next
// device open fail with ENOENT.
std::shared_ptr<ParallelPortSpace> g_space;
bool g_deviceMissing = false;

std::unique_ptr<CPortClientDriverBase> MakeFakeDriver()
{
    // Each device the driver opens is made over the current g_space. The shared_ptr keeps the
    // space alive as long as any such device holds it.
    return std::make_unique<CPortClientDriverWdm>(
        [](int32_t& error) -> std::unique_ptr<IPortIoDevice>
        {
            if (g_deviceMissing)
            {
                error = ENOENT;
                return nullptr;
            }
            return std::make_unique<CPortSpaceIoDevice>(g_space);
        });
}

class PortBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_space = std::make_shared<ParallelPortSpace>();
        g_deviceMissing = false;
        // The fake driver source is installed before the instance is created, so the module's port
        // calls reach these fake registers.
        SetPortClientDriverSources(&MakeFakeDriver, {});
        m_instance = fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
        ASSERT_NE(m_instance, nullptr);
    }
    void TearDown() override
    {
        // The instance goes first, then the driver and its sources. g_space is reset last because
        // the driver's device may still hold it.
        QzvmDestroyInstance(m_instance);
        ReleasePortClientDriver();
        SetPortClientDriverSources(nullptr, {});
        g_space.reset();
    }
    qzHINSTANCE m_instance = nullptr;
};

TEST_F(PortBindings, ReadPortAndWritePort)
{
    g_space->registers.SetRegister(0x379, 0x5A);
    // ReadPort returns the register's byte as the script's Integer: 0x5A set at 0x379 reads back
    // 0x5A.
    CallResult read = CallGlobal(m_instance, "ReadPort", {Value::Integer(0x379)});
    ASSERT_FALSE(read.raised) << read.text;
    EXPECT_EQ(read.result.iVal, 0x5A);

    // Only the value's low byte is written.
    const struct
    {
        int16_t port;
        int16_t value;
        uint8_t written;
    } writes[] = {{0x378, 0x41, 0x41}, {0x378, 0x1FF, 0xFF}, {0x37A, -1, 0xFF}, {0x37A, 0x100, 0x00}};
    // Only the low byte of each value is stored: 0x1FF stores 0xFF, -1 stores 0xFF and 0x100
    // stores 0x00.
    for (const auto& w : writes)
    {
        CallResult r = CallGlobal(m_instance, "WritePort", {Value::Integer(w.port), Value::Integer(w.value)});
        ASSERT_FALSE(r.raised) << r.text;
        EXPECT_EQ(g_space->registers.GetRegister(static_cast<uint16_t>(w.port)), w.written) << w.value;
    }
}

// A port the system does not have, or no port device at all, reaches the
// script as the driver's run-time error, not fatal.
TEST_F(PortBindings, PortErrorsAreScriptErrors)
{
    // 0x3F8 is outside the parallel port, so the space fails with ENXIO and the script sees 10057,
    // which is not fatal.
    CallResult read = CallGlobal(m_instance, "ReadPort", {Value::Integer(0x3F8)});
    EXPECT_TRUE(read.raised);
    EXPECT_EQ(read.number, 10057);
    EXPECT_FALSE(read.fatal);
    // The Integer -1 becomes port 0xFFFF, which is outside the range, and the write fails as
    // 10058.
    CallResult write = CallGlobal(m_instance, "WritePort", {Value::Integer(-1), Value::Integer(1)});
    EXPECT_TRUE(write.raised);
    EXPECT_EQ(write.number, 10058);

    // The driver is released first, so the next ReadPort must open the device again, and that open
    // now fails. The script gets 10055 with the driver message.
    ReleasePortClientDriver();
    g_deviceMissing = true;
    CallResult missing = CallGlobal(m_instance, "ReadPort", {Value::Integer(0x378)});
    EXPECT_TRUE(missing.raised);
    EXPECT_EQ(missing.number, 10055);
    EXPECT_NE(missing.text.find("Unable to communicate with the Port I/O device driver"), std::string::npos);
}

TEST_F(PortBindings, IOPortObject)
{
    CallResult created = fake_engine::CreateObject(m_instance, "IOPort");
    ASSERT_FALSE(created.raised);
    void* port = created.result.objVal;
    ASSERT_NE(dynamic_cast<CIOPort*>(static_cast<CRteObject*>(port)), nullptr);

    // Address and Data keep what the script wrote until Read or Write uses it.
    for (const char* property : {"Address", "Data"})
    {
        // Address and Data store whatever the script wrote, including -2 and 0, with no check
        // until Read or Write uses them.
        for (int16_t value : {int16_t{0x378}, int16_t{-2}, int16_t{0}})
        {
            ASSERT_FALSE(SetProperty(m_instance, "IOPort", port, property, Value::Integer(value)).raised);
            EXPECT_EQ(GetProperty(m_instance, "IOPort", port, property).result.iVal, value) << property;
        }
    }
    SetProperty(m_instance, "IOPort", port, "Address", Value::Integer(0x378));
    // 0x1C3 is written as its low byte, 0xC3, to port 0x378; Writes().back() is the most recent
    // register write.
    SetProperty(m_instance, "IOPort", port, "Data", Value::Integer(0x1C3));
    ASSERT_FALSE(CallMethod(m_instance, "IOPort", port, "Write", {}).raised);
    EXPECT_EQ(g_space->registers.Writes().back(), (std::pair<uint16_t, uint8_t>{0x378, 0xC3}));

    g_space->registers.SetRegister(0x37A, 0x7E);
    SetProperty(m_instance, "IOPort", port, "Address", Value::Integer(0x37A));
    ASSERT_FALSE(CallMethod(m_instance, "IOPort", port, "Read", {}).raised);
    EXPECT_EQ(GetProperty(m_instance, "IOPort", port, "Data").result.iVal, 0x7E);

    // 0x2F8 is outside the parallel port, so Read raises 10057, the same error ReadPort raises.
    SetProperty(m_instance, "IOPort", port, "Address", Value::Integer(0x2F8));
    CallResult unknown = CallMethod(m_instance, "IOPort", port, "Read", {});
    EXPECT_TRUE(unknown.raised);
    EXPECT_EQ(unknown.number, 10057);

    // The port object never owned the driver: ports keep working without it.
    fake_engine::ReleaseObject(m_instance, "IOPort", port);
    CallResult read = CallGlobal(m_instance, "ReadPort", {Value::Integer(0x37A)});
    ASSERT_FALSE(read.raised) << read.text;
    EXPECT_EQ(read.result.iVal, 0x7E);
}

// ---- CreateScriptTask ----

// Main is the lines outside any procedure (none here).
const char* const kTaskScript = R"(sub OnlyContext Context
end sub
sub WithLong Context Long
end sub
sub WithInteger Context Integer
end sub
)";

class ScriptTaskBinding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_instance = fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
        ASSERT_NE(m_instance, nullptr);
        // The request's version and size must be set before QzvmCompile. The code is freed once
        // the script has been created from it.
        QzvmCompileRequest request{};
        request.version = 1;
        request.size = sizeof(request);
        request.source = kTaskScript;
        request.instance = m_instance;
        ASSERT_EQ(QzvmCompile(&request), 0);
        m_script = QzvmCreateScript(m_instance, request.code, nullptr, nullptr, 0);
        QzvmFreeCode(request.code);
        QzvmEntry main{};
        std::strcpy(main.name, "Main");
        // The thread runs Main and serves as the calling script thread that Create passes to
        // RuntimeCallback.
        m_caller = QzvmCreateThread(m_script, &main, QZTC_PROCEDURE, nullptr);
        ASSERT_NE(m_caller, nullptr);
        // The experiment's events exist while the experiment object does.
        m_rte.Attach(qzxGetRte());
    }
    void TearDown() override
    {
        // The reference to the experiment object is dropped first, so that ReleaseRte later
        // releases the object the module itself holds.
        m_rte.Release();
        QzvmDestroyThread(m_caller);
        QzvmDestroyScript(m_script);
        // As the module's Term does before it releases every object (its
        // registration is not linked here).
        ReleaseRte();
        QzvmDestroyInstance(m_instance);
    }

    struct Arguments
    {
        const char* event;
        int32_t delay;
        const char* procedure;
        const char* source;
        const char* custom;
        const char* type;
        bool enabled;
    };

    // CreateScriptTask as the script thread calls it; the task (owned by
    // the caller) or null, and the error raised.
    CScriptTask* Create(const Arguments& args, int32_t& error)
    {
        // Slot 0 receives the result, and slots 1 to 7 hold the seven arguments in script order.
        QzvmArgBlock block;
        block.thread = static_cast<QzvmThread*>(m_caller);
        block.slots.resize(8);
        // The null entry stands for slot 2, the delay, which is set as a Long just below instead
        // of as text.
        const char* texts[] = {args.event, nullptr, args.procedure, args.source, args.custom, args.type};
        for (int i = 0; i < 6; ++i)
        {
            if (texts[i])
            {
                block.slots[i + 1].type = QZVT_STRING;
                block.slots[i + 1].strVal = QzvmCreateString(m_caller, texts[i]);
            }
        }
        block.slots[2].type = QZVT_LONG;
        block.slots[2].lVal = args.delay;
        block.slots[7].type = QZVT_BOOLEAN;
        block.slots[7].boolVal = args.enabled ? -1 : 0;
        // The raised flag is cleared first, so an error left by an earlier call is not reported
        // for this one.
        block.thread->raised = false;
        RuntimeCallback(m_caller, 44, 7, &block);
        for (auto& slot : block.slots)
        {
            // Only argument slots are freed, since this method created their strings; slot 0 holds
            // the result.
            if (slot.type == QZVT_STRING && &slot != &block.slots[0])
                QzvmFreeString(m_caller, slot.strVal);
        }
        error = block.thread->raised ? block.thread->raisedNumber : 0;
        // Clearing the flag again keeps this error from carrying into the next case on the same
        // thread.
        block.thread->raised = false;
        return dynamic_cast<CScriptTask*>(static_cast<CRteObject*>(block.slots[0].objVal));
    }

    qzHINSTANCE m_instance = nullptr;
    qzHSCRIPT m_script = nullptr;
    qzHTHREAD m_caller = nullptr;
    CRef<CRte> m_rte;
};

TEST_F(ScriptTaskBinding, SevenArgumentsInOrder)
{
    // Each case gives the seven arguments, the error expected (0 for success), and the parameter
    // type the task should report.
    const struct
    {
        Arguments args;
        int32_t error;
        uint16_t parameterType;
    } cases[] = {
        {{".ExperimentStart", 25, "OnlyContext", "(custom)", "", "", true}, 0, 0},
        {{".ExperimentStart", 0, "WithLong", "(custom)", "7", "Long", false}, 0, QZVT_LONG},
        {{".ExperimentStart", 0, "WithInteger", "(custom)", "7", "Byte", true}, 0, QZVT_INTEGER},
        // The delay is unsigned: a negative Long keeps its bits.
        {{".ExperimentStart", -1, "OnlyContext", "(custom)", "", "", true}, 0, 0},
        {{".ExperimentStart", 0, "WithLong", "(custom)", "7", "long", true}, 10107, 0},
        {{".ExperimentStart", 0, "Missing", "(custom)", "", "", true}, 10105, 0},
        {{".ExperimentStart", 0, "OnlyContext", "(custom)", "7", "Long", true}, 10105, 0},
        {{"NoSuchEvent", 0, "OnlyContext", "(custom)", "", "", true}, 10084, 0},
        {{".ExperimentStart", 0, "WithLong", "(custom)", "7", "String", true}, 10105, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.args.procedure) + "/" + c.args.type + "/" + c.args.event);
        int32_t error = -1;
        CScriptTask* task = Create(c.args, error);
        EXPECT_EQ(error, c.error);
        if (c.error != 0)
        {
            EXPECT_EQ(task, nullptr);
            continue;
        }
        ASSERT_NE(task, nullptr);
        // The delay is read back unsigned, so the -1 case must come back as 0xFFFFFFFF.
        EXPECT_EQ(task->GetDelay(), static_cast<uint32_t>(c.args.delay));
        EXPECT_EQ(task->GetAction(), "ScriptTask");
        EXPECT_EQ(task->GetParameterDataType(), c.args.type);
        EXPECT_EQ(task->GetParameterCustomValue(), c.args.custom);
        EXPECT_EQ(task->GetEnabled(), c.args.enabled);
        EXPECT_EQ(task->GetParameterType(), c.parameterType);
        // The caller owns the returned task, so each successful case releases it.
        task->Release();
    }
}

// Called through CallGlobal, no script thread is calling, so the procedure cannot be resolved. The
// call raises 10081 and returns a null object.
TEST_F(ScriptTaskBinding, OutsideAScriptThereIsNoCaller)
{
    CallResult r =
        CallGlobal(m_instance, "CreateScriptTask",
                   {Value::String(".ExperimentStart"), Value::Long(0), Value::String("OnlyContext"),
                    Value::String("(custom)"), Value::String(""), Value::String(""), Value::Boolean(true)});
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.number, 10081);
    EXPECT_EQ(r.result.objVal, nullptr);
}

} // namespace
