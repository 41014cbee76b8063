/*
 * Loads BaseKit and DesignKit into one fake engine instance per test and wraps that instance's
 * call, property and object-creation entry points, so tests pass only a class, a member and
 * arguments. SetUp creates the instance that every helper reads. TearDown clears the two DesignKit
 * hooks a test may have installed and then destroys the instance. MakeList builds on New, Set and
 * Method to produce a filled list, and it records each failing call as a non-fatal expectation
 * rather than stopping the test.
 */
#include "design/script/tests/support/module_fixture.h"

#include "core/script/module_state.h"
#include "design/lists/design_state.h"
#include "design/lists/interactive_order.h"
#include "design/script/module_entry.h"

namespace designtest
{
void DesignModuleTest::SetUp()
{
    // BaseKit is listed first, so it is declaration 0 and DesignKit is declaration 1, the index
    // that DesignDeclarations reads.
    m_instance =
        fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term},
                                     {"DesignKit", &designkit::ModuleInit, &designkit::ModuleRegister,
                                      &designkit::ModuleRuntimeCallback, &designkit::ModuleTerm}});
    // A failed ASSERT ends SetUp here, and gtest skips the test body; TearDown still runs and
    // checks the instance for null before destroying it.
    ASSERT_NE(m_instance, nullptr);
    ASSERT_EQ(fake_engine::Declarations(m_instance).size(), 2u);
}

void DesignModuleTest::TearDown()
{
    // Resetting both hooks to nullptr keeps a runner or dialog host that one test installed from
    // staying in place for the next test.
    designkit::SetProcedureRunner(nullptr);
    designkit::SetInteractiveListDialogHost(nullptr);
    if (m_instance)
        QzvmDestroyInstance(m_instance);
    m_instance = nullptr;
}

const fake_engine::ModuleDecl& DesignModuleTest::DesignDeclarations() const
{
    // Index 1 is DesignKit because SetUp lists it second and asserts that there are exactly two
    // declarations.
    return fake_engine::Declarations(m_instance)[1];
}

CallResult DesignModuleTest::Global(const std::string& name, const std::vector<Value>& args)
{
    return fake_engine::CallGlobal(m_instance, name, args);
}

CallResult DesignModuleTest::Method(const std::string& cls, void* object, const std::string& name,
                                    const std::vector<Value>& args)
{
    return fake_engine::CallMethod(m_instance, cls, object, name, args);
}

CallResult DesignModuleTest::Get(const std::string& cls, void* object, const std::string& name)
{
    return fake_engine::GetProperty(m_instance, cls, object, name);
}

CallResult DesignModuleTest::Set(const std::string& cls, void* object, const std::string& name,
                                 const Value& value)
{
    return fake_engine::SetProperty(m_instance, cls, object, name, value);
}

CRteObject* DesignModuleTest::New(const std::string& cls)
{
    CallResult made = fake_engine::CreateObject(m_instance, cls);
    // A raised creation is reported, but the helper still returns whatever ObjectOf finds in the
    // result.
    EXPECT_FALSE(made.raised) << cls << ": " << made.text;
    return ObjectOf(made);
}

CRteObject* DesignModuleTest::ObjectOf(const CallResult& result)
{
    // Any result that is not an object maps to nullptr instead of being cast.
    return result.result.type == QZVT_OBJECT ? static_cast<CRteObject*>(result.result.objVal) : nullptr;
}

CRteObject* DesignModuleTest::MakeList(const std::string& name)
{
    CRteObject* list = New("List");
    EXPECT_FALSE(Set("List", list, "Name", Value::String(name)).raised);
    // The levels are added in the order A, B, C.
    for (const char* level : {"A", "B", "C"})
        EXPECT_FALSE(Method("List", list, "AddLevel", {Value::String(level)}).raised);
    EXPECT_FALSE(Method("List", list, "AddAttrib", {Value::String("Stim")}).raised);
    const char* values[] = {"a", "b", "c"};
    // The first SetAttrib argument is 1-based: i = 0 sets index 1 to "a", and i = 2 sets index 3
    // to "c".
    for (int16_t i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(Method("List", list, "SetAttrib",
                            {Value::Integer(static_cast<int16_t>(i + 1)), Value::String("Stim"),
                             Value::String(values[i])})
                         .raised);
    }
    return list;
}
} // namespace designtest
