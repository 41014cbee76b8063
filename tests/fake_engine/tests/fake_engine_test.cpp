// Tests of the fake engine's own interface: declarations, direct member calls, objects, arrays and the
// host's tiny script language.
#include "tests/fake_engine/fake_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using fake_engine::Value;

// A module with a counted class, a base class, a record and a ByRef argument.
struct Counter
{
    // Starts at 1 for the creator's reference; the release that brings it to zero deletes the
    // object.
    int refs = 1;
    int32_t value = 0;
};

// Counts the Counter objects now alive; the tests expect it back at 0.
int g_liveCounters = 0;

// Register and Callback share these indices: a member registered with an index reaches Callback
// with that index.
enum : int32_t
{
    kLife = 1,
    kValueSet = 2,
    kValueGet = 3,
    kBump = 4,
    kItem = 5,
    kSwap = 6,
    kFill = 7,
    kArea = 8,
    kLocate = 9
};

struct Rect
{
    int32_t left, top, right, bottom;
};

qzHMODULE Register()
{
    qzHPROTOLIST list = QzvmBeginPrototypes();
    // The string constant passes its text pointer as the value, and the object constant names the
    // class Rte.
    QzvmRegisterConstant(list, "qzName", QZVT_STRING, nullptr, reinterpret_cast<intptr_t>("fake"));
    QzvmRegisterConstant(list, "Rte", QZVT_OBJECT, "Rte", 1);
    QzvmRegisterType(list, "Rect");
    // Callback reads these four Long fields through Rect, so their order must match Rect's layout.
    for (const char* field : {"Left", "Top", "Right", "Bottom"})
        QzvmRegisterTypeField(list, field, QZVT_LONG, nullptr);
    QzvmRegisterClassEx(list, QZCF_PREDECLARED, "Rte", QZVM_NO_INDEX, nullptr);
    QzvmRegisterClassEx(list, 0, "Base", QZVM_NO_INDEX, nullptr);
    QzvmRegisterMethodSub(list, 0, "Bump", kBump, 0, 1, QZVT_LONG);
    // Counter takes kLife as its life-cycle entry and names Test.Base as its base; Rte and Base
    // have no entry.
    QzvmRegisterClassEx(list, 0, "Counter", kLife, "Test.Base");
    QzvmRegisterProperty(list, 0, "Value", kValueSet, kValueGet, QZVT_LONG, nullptr);
    // The test expects Counter to hold two members (Value and Item), and Item to be the default
    // member.
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", kItem, QZVT_OBJECT, "Counter", 1, 1, QZVT_LONG);
    // The test expects Swap, Fill, Area and Locate to be the module's four globals, in this order.
    QzvmRegisterSub(list, 0, "Swap", kSwap, 2, 2, QZVT_LONG | QZTW_BYREF, QZVT_LONG | QZTW_BYREF);
    QzvmRegisterSub(list, 0, "Fill", kFill, 1, 1, QZTW_ARRAY);
    QzvmRegisterFunction(list, 0, "Area", kArea, QZVT_LONG, nullptr, 1, 1, QZVT_RECORD, "Rect");
    QzvmRegisterFunction(list, 0, "Locate", kLocate, QZVT_STRING, nullptr, 1, 2, QZVT_STRING, QZVT_LONG);
    qzHMODULE module = nullptr;
    QzvmEndPrototypes(list, &module, 0);
    return module;
}

// Slot 0 carries the result. For members, slot 1 is the object and arguments start at slot 2. For
// globals, arguments start at slot 1. Outside kLife, count is compared with 2 to tell whether slot
// 2 was passed.
void Callback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    // In a global call slot 1 holds no object, so self is null; only the member cases use it.
    auto* self = static_cast<Counter*>(QzvmGetArgObject(args, 1));
    switch (index)
    {
    case kLife:
        if (count == QZVM_LIFE_CREATE)
        {
            ++g_liveCounters;
            // The new object comes back in slot 0 holding its one initial reference.
            QzvmSetArgObject(args, 0, new Counter);
        }
        else if (count == QZVM_LIFE_ADDREF)
            ++self->refs;
        else if (count == QZVM_LIFE_RELEASE && --self->refs == 0)
        {
            --g_liveCounters;
            delete self;
        }
        break;
    case kValueSet:
        self->value = QzvmGetArgLong(args, 2);
        break;
    case kValueGet:
        QzvmSetArgLong(args, 0, self->value);
        break;
    case kBump:
        self->value += count >= 2 ? QzvmGetArgLong(args, 2) : 1;
        break;
    case kItem:
        if (QzvmGetArgLong(args, 2) != 0)
        {
            // Raises error 9 and returns, so no result is set and no reference is added.
            QzvmRaiseError(thread, 0, 9, "Subscript out of range");
            return;
        }
        // Item returns the object itself, so it adds the reference that the result carries.
        ++self->refs;
        QzvmSetArgObject(args, 0, self);
        break;
    case kSwap:
    {
        int32_t a = QzvmGetArgLong(args, 1), b = QzvmGetArgLong(args, 2);
        QzvmSetArgLong(args, 1, b);
        QzvmSetArgLong(args, 2, a);
        break;
    }
    case kFill:
    {
        qzHARRAY array = QzvmGetArgArray(args, 1);
        QzvmArrayDesc* desc = QzvmLockArray(thread, array);
        // Only a dynamic, one-dimensional Long array is accepted. The lock is dropped before the
        // resize.
        bool acceptable = desc && desc->type == QZVT_LONG && desc->dimensions <= 1 && desc->flags == 0;
        QzvmUnlockArray(thread, array);
        // A fixed array fails here with 12005. An empty array made with lower bound 1 grows to
        // bounds 1..3.
        if (!acceptable || QzvmRedimArray(thread, array, 3) != 0)
        {
            QzvmRaiseError(thread, 0, 12005, "Internal error resizing array");
            return;
        }
        desc = QzvmLockArray(thread, array);
        auto* data = static_cast<int32_t*>(QzvmLockArrayData(thread, desc));
        // Writes 10, 20 and 30 into the three elements.
        for (int i = 0; i < 3; ++i)
            data[i] = (i + 1) * 10;
        QzvmUnlockArrayData(thread, desc);
        QzvmUnlockArray(thread, array);
        break;
    }
    case kArea:
    {
        auto* rect = static_cast<Rect*>(QzvmGetArgRecord(args, 1));
        QzvmSetArgLong(args, 0, (rect->right - rect->left) * (rect->bottom - rect->top));
        rect->left = 0; // records are written in place
        break;
    }
    case kLocate:
    {
        const char* text = QzvmLockString(thread, QzvmGetArgString(args, 1));
        // Without a second argument the number is -1, so "a" gives "a:-1".
        std::string found = std::string(text) + ":" + std::to_string(count >= 2 ? QzvmGetArgLong(args, 2) : -1);
        // Slot 1 already holds a string, so this returns the same handle without making a new one.
        QzvmUnlockString(thread, QzvmGetArgString(args, 1));
        // Slot 0 takes ownership of the new string.
        QzvmSetArgString(args, 0, QzvmCreateString(thread, found.c_str()));
        break;
    }
    default:
        break;
    }
}

class FakeEngineTest : public ::testing::Test
{
protected:
    // A single module, Test, is registered through Register, with Callback as its runtime
    // callback.
    void SetUp() override
    {
        fake_engine::ModuleEntryPoints module;
        module.name = "Test";
        module.registerModule = &Register;
        module.runtimeCallback = &Callback;
        m_instance = fake_engine::CreateInstance({module});
    }
    void TearDown() override { QzvmDestroyInstance(m_instance); }

    qzHINSTANCE m_instance = nullptr;
};

TEST_F(FakeEngineTest, RecordsEveryDeclarationWithItsFlagsAndTypes)
{
    const auto& modules = fake_engine::Declarations(m_instance);
    ASSERT_EQ(modules.size(), 1u);
    const auto& m = modules[0];
    EXPECT_TRUE(m.registered);
    ASSERT_EQ(m.constants.size(), 2u);
    EXPECT_EQ(m.constants[0].text, "fake");
    EXPECT_EQ(m.constants[1].className, "Rte");
    ASSERT_EQ(m.records.size(), 1u);
    EXPECT_EQ(m.records[0].fields.size(), 4u);

    const auto* rte = fake_engine::FindClass(m_instance, "Rte");
    ASSERT_NE(rte, nullptr);
    EXPECT_EQ(rte->flags, static_cast<uint32_t>(QZCF_PREDECLARED));
    const auto* counter = fake_engine::FindClass(m_instance, "Counter");
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->base, "Test.Base");
    ASSERT_EQ(counter->members.size(), 2u);
    EXPECT_EQ(counter->members[1].flags, static_cast<uint32_t>(QZMF_DEFAULT));
    EXPECT_EQ(counter->members[1].result.className, "Counter");

    // Variadic argument lists: type words, object and record types followed by their names.
    const auto& globals = m.globals;
    // The four globals come in registration order: Swap, Fill, Area, Locate.
    ASSERT_EQ(globals.size(), 4u);
    EXPECT_EQ(globals[0].args[0].type, static_cast<uint32_t>(QZVT_LONG | QZTW_BYREF));
    EXPECT_EQ(globals[1].args[0].type, static_cast<uint32_t>(QZTW_ARRAY));
    EXPECT_EQ(globals[2].args[0].className, "Rect");
    EXPECT_EQ(globals[3].minArgs, 1);
    EXPECT_EQ(globals[3].maxArgs, 2);
}

TEST_F(FakeEngineTest, ObjectsLiveThroughTheirLifeCycleIndex)
{
    auto created = fake_engine::CreateObject(m_instance, "Counter");
    ASSERT_EQ(created.result.type, QZVT_OBJECT);
    void* counter = created.result.objVal;
    EXPECT_EQ(g_liveCounters, 1);

    fake_engine::SetProperty(m_instance, "Counter", counter, "Value", Value::Long(40));
    // Bump is declared on Base and found through Counter's base, so 40 + 2 gives 42.
    fake_engine::CallMethod(m_instance, "Counter", counter, "Bump", {Value::Long(2)}); // a base class's method
    EXPECT_EQ(fake_engine::GetProperty(m_instance, "Counter", counter, "Value").result.lVal, 42);

    auto item = fake_engine::CallMethod(m_instance, "Counter", counter, "Item", {Value::Long(0)});
    EXPECT_EQ(item.result.objVal, counter);
    // A nonzero index makes Item raise error 9, which is not fatal.
    auto missing = fake_engine::CallMethod(m_instance, "Counter", counter, "Item", {Value::Long(5)});
    EXPECT_TRUE(missing.raised);
    EXPECT_EQ(missing.number, 9);
    EXPECT_FALSE(missing.fatal);

    // The object result carried a reference; a variant copy owns one more and clearing it drops it.
    const auto* cls = fake_engine::FindClass(m_instance, "Counter");
    qzVARIANT v{};
    v.type = QZVT_OBJECT;
    v.reserved1 = cls->id;
    v.objVal = counter;
    // An object has no text: the conversion is refused and leaves the
    // variant, and no string, behind.
    const int32_t strings = fake_engine::LiveStrings();
    EXPECT_EQ(QzvmConvertVariant(&v, QZVT_STRING), 13);
    EXPECT_EQ(fake_engine::LiveStrings(), strings) << "a refused conversion made a string";
    EXPECT_EQ(v.type, QZVT_OBJECT);
    // Clearing goes through ReleaseVariant, which finds Counter through reserved1 and calls its
    // release entry.
    QzvmClearVariant(&v);
    fake_engine::ReleaseObject(m_instance, "Counter", counter);
    EXPECT_EQ(g_liveCounters, 0);
}

TEST_F(FakeEngineTest, ByRefRecordsAndArraysAreWrittenInPlace)
{
    auto swapped = fake_engine::CallGlobal(m_instance, "Swap", {Value::Long(1), Value::Long(2)});
    // Both arguments are ByRef, so the swapped values come back in slots 1 and 2.
    EXPECT_EQ(swapped.slots[1].lVal, 2);
    EXPECT_EQ(swapped.slots[2].lVal, 1);

    Rect rect{1, 1, 4, 3};
    // (4 - 1) * (3 - 1) = 6. Afterwards left reads 0, because the record was passed by pointer.
    EXPECT_EQ(fake_engine::CallGlobal(m_instance, "Area", {Value::Record(&rect)}).result.lVal, 6);
    EXPECT_EQ(rect.left, 0);

    // An empty dynamic array with bounds 1..0.
    qzHARRAY dynamic = fake_engine::MakeArray(QZVT_LONG, 1, 0);
    EXPECT_FALSE(fake_engine::CallGlobal(m_instance, "Fill", {Value::Array(dynamic)}).raised);
    QzvmArrayDesc* desc = QzvmLockArray(nullptr, dynamic);
    EXPECT_EQ(desc->bounds[0].lower, 1);
    EXPECT_EQ(desc->bounds[0].upper, 3);
    EXPECT_EQ(static_cast<int32_t*>(QzvmLockArrayData(nullptr, desc))[2], 30);
    QzvmUnlockArray(nullptr, dynamic);
    fake_engine::FreeArray(dynamic);

    qzHARRAY fixed = fake_engine::MakeArray(QZVT_LONG, 0, 2, true);
    // The fixed flag makes the Fill callback refuse the array and raise 12005.
    EXPECT_EQ(fake_engine::CallGlobal(m_instance, "Fill", {Value::Array(fixed)}).number, 12005);
    fake_engine::FreeArray(fixed);
}

TEST_F(FakeEngineTest, OptionalArgumentsShowInTheCount)
{
    EXPECT_EQ(fake_engine::CallGlobal(m_instance, "Locate", {Value::String("a")}).resultText, "a:-1");
    EXPECT_EQ(fake_engine::CallGlobal(m_instance, "Locate", {Value::String("a"), Value::Long(4)}).resultText, "a:4");
    EXPECT_EQ(QzvmControl(m_instance, QZCI_RELEASE_UNUSED, 0, 0), fake_engine::LiveStrings());
    // After unused items are released, no string handle stays live.
    EXPECT_EQ(fake_engine::LiveStrings(), 0);
}

TEST_F(FakeEngineTest, SlotsOutsideTheCallReadEmptyAndWritesGoNowhere)
{
    qzARGS* none = nullptr;
    // With no args, every read gives zero or null.
    EXPECT_EQ(QzvmGetArgLong(none, 3), 0);
    EXPECT_EQ(QzvmGetArgObject(none, 1), nullptr);
    EXPECT_EQ(QzvmGetArgString(none, 1), nullptr);
    // No slot exists, so the setter frees the new string instead of keeping it.
    QzvmSetArgString(none, 0, QzvmCreateString(nullptr, "dropped"));
    EXPECT_EQ(fake_engine::LiveStrings(), 0) << "a string set into no slot is freed, not leaked";
}

// The host's tiny language: compile errors where the script says, run-time errors, procedures.
TEST_F(FakeEngineTest, HostScriptsCompileAndRunThroughTheEngineOperations)
{
    struct Errors
    {
        int32_t number = 0, line = 0, column = 0;
        std::string text;
        static void Callback(void* data, const char* text, int32_t number, int32_t line, int32_t column, int32_t,
                             qzHTHREAD, intptr_t)
        {
            auto* e = static_cast<Errors*>(data);
            *e = Errors{number, line, column, text};
        }
    } compile, run;
    // Each callback stores the last error it was given in its own Errors value.
    QzvmControl(m_instance, QZCI_SET_COMPILE_ERROR_CALLBACK, reinterpret_cast<intptr_t>(&compile),
                reinterpret_cast<intptr_t>(&Errors::Callback));
    QzvmControl(m_instance, QZCI_SET_RUNTIME_ERROR_CALLBACK, reinterpret_cast<intptr_t>(&run),
                reinterpret_cast<intptr_t>(&Errors::Callback));

    QzvmCompileRequest request{};
    request.version = 1;
    request.size = sizeof request;
    request.instance = m_instance;
    // The test expects a "syntax" statement to report its own line, column and message as a
    // compile error.
    request.source = "#Const A = 1\nsyntax 12 7 Expected: Then\n";
    EXPECT_NE(QzvmCompile(&request), 0);
    EXPECT_EQ(request.errorLine, 12);
    EXPECT_EQ(request.errorColumn, 7);
    EXPECT_EQ(compile.text, "Expected: Then");

    request.source = "' the host's test\ncall Swap 1 2\nraise 91 Object variable not set\ncall Swap 3 4\n"
                     "sub Task Context Long\nyield\nend sub\n";
    ASSERT_EQ(QzvmCompile(&request), 0);
    QzvmEntry task{};
    std::strcpy(task.name, "Task");
    task.argCount = 2;
    task.args[0].type = QZVT_OBJECT;
    std::strcpy(task.args[0].className, "Context");
    task.args[1].type = QZVT_LONG;
    // The entry check compares argument types: a Context object plus a Long matches Task, but a
    // String in the second place does not.
    EXPECT_EQ(QzvmCheckEntry(request.code, &task), QZVM_ENTRY_OK);
    task.args[1].type = QZVT_STRING;
    EXPECT_EQ(QzvmCheckEntry(request.code, &task), QZVM_ENTRY_TYPES_DIFFER);

    qzHSCRIPT script = QzvmCreateScript(m_instance, request.code, nullptr, nullptr, 1020);
    QzvmFreeCode(request.code);
    QzvmEntry main{};
    std::strcpy(main.name, "Main");
    qzHTHREAD thread = QzvmCreateThread(script, &main, QZTC_PROCEDURE, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(QzvmRunThread(thread), 91);
    EXPECT_EQ(run.number, 91);
    EXPECT_EQ(run.line, 3);
    EXPECT_EQ(run.text, "Object variable not set");
    QzvmDestroyThread(thread);
    QzvmDestroyScript(script);
}

TEST(FakeEngineInstanceTest, ModulePathsThatDoNotLoadAreSkipped)
{
    struct Names
    {
        int asked = 0;
        static int16_t Next(char* buffer, size_t size, void* context)
        {
            auto* names = static_cast<Names*>(context);
            // The first call writes one path and returns -1; the second returns 0 to end the list,
            // so asked ends at 2.
            if (names->asked++ > 0)
                return 0;
            std::snprintf(buffer, size, "%s", "/nonexistent/NoSuch.qzn");
            return -1;
        }
    } names;
    int32_t result = -1;
    qzHINSTANCE instance = QzvmCreateInstance(QZVM_INSTANCE_VERSION, &Names::Next, &result, &names, 32);
    ASSERT_NE(instance, nullptr);
    // The path cannot be loaded, so it is skipped: creation still succeeds, and no module is
    // declared.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(names.asked, 2);
    EXPECT_TRUE(fake_engine::Declarations(instance).empty());
    QzvmDestroyInstance(instance);
}

} // namespace
