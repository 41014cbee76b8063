/*
 * Loads BaseKit and VisualKit together into one fake engine instance and routes the tests' calls
 * to it: globals, methods, properties and object creation go through the fake engine by name,
 * while Call runs VisualKit's Dispatch directly on the instance's main thread. m_instance is the
 * only state the helpers share; Load creates it and Unload destroys it, and every helper but
 * ObjectOf, References and MakeRecordArray needs Load to have run first.
 */
#include "display/script/tests/support/visual_module_fixture.h"

#include "core/script/module_state.h"
#include "display/script/registration.h"

namespace visualtest
{
namespace
{
int32_t VisualInit(qzHINSTANCE)
{
    return 1;
}

// Builds VisualKit's prototype list with the counter starting at 1, as DeclareDisplayPrototypes
// does, and gives null when the list cannot be begun or ending it returns 0.
qzHMODULE VisualRegister()
{
    qzHPROTOLIST list = QzvmBeginPrototypes();
    if (!list)
        return nullptr;
    int32_t counter = 1;
    visualkit::RegisterDisplayPrototypes(list, &counter);
    qzHMODULE module = nullptr;
    return QzvmEndPrototypes(list, &module, 0) != 0 ? module : nullptr;
}

int32_t VisualTerm(int32_t)
{
    return 1;
}
} // namespace

void VisualModule::Load()
{
    // BaseKit comes first in the list, so Declarations()[1] is VisualKit, which the checks below
    // and VisualDeclarations rely on.
    m_instance = fake_engine::CreateInstance(
        {{"BaseKit", &Init, &Register, &RuntimeCallback, &Term},
         {"VisualKit", &VisualInit, &VisualRegister, &visualkit::Dispatch, &VisualTerm}});
    ASSERT_NE(m_instance, nullptr);
    ASSERT_EQ(fake_engine::Declarations(m_instance).size(), 2u);
    ASSERT_TRUE(fake_engine::Declarations(m_instance)[1].registered);
}

void VisualModule::Unload()
{
    // The null check lets Unload follow a Load whose assertion failed, and clearing the handle
    // makes a second call do nothing.
    if (m_instance)
        QzvmDestroyInstance(m_instance);
    m_instance = nullptr;
}

const fake_engine::ModuleDecl& VisualModule::VisualDeclarations() const
{
    return fake_engine::Declarations(m_instance)[1];
}

CallResult VisualModule::Global(const std::string& name, const std::vector<Value>& args)
{
    return fake_engine::CallGlobal(m_instance, name, args);
}

CallResult VisualModule::Method(const std::string& cls, void* object, const std::string& name,
                                const std::vector<Value>& args)
{
    return fake_engine::CallMethod(m_instance, cls, object, name, args);
}

CallResult VisualModule::Get(const std::string& cls, void* object, const std::string& name)
{
    return fake_engine::GetProperty(m_instance, cls, object, name);
}

CallResult VisualModule::Set(const std::string& cls, void* object, const std::string& name,
                             const Value& value)
{
    return fake_engine::SetProperty(m_instance, cls, object, name, value);
}

CRteObject* VisualModule::New(const std::string& cls)
{
    CallResult made = fake_engine::CreateObject(m_instance, cls);
    EXPECT_FALSE(made.raised) << cls << ": " << made.text;
    return ObjectOf(made);
}

uint32_t VisualModule::References(CRteObject* object)
{
    // AddRef returns the count after its increment, so one is taken off: an object holding 1
    // reference gives 2 - 1 = 1, and Release then restores it.
    const uint32_t n = object->AddRef() - 1;
    object->Release();
    return n;
}

CRteObject* VisualModule::ObjectOf(const CallResult& result)
{
    // Any result that is not an object gives null; no reference is added here.
    return result.result.type == QZVT_OBJECT ? static_cast<CRteObject*>(result.result.objVal) : nullptr;
}
} // namespace visualtest

#include "tests/fake_engine/fake_internal.h"

namespace visualtest
{
CallResult VisualModule::Call(uint16_t index, std::vector<qzVARIANT> slots)
{
    QzvmThread* thread = m_instance->mainThread.get();
    QzvmArgBlock block;
    block.thread = thread;
    block.slots = std::move(slots);
    thread->raised = false;
    // Slot 0 holds the return value, so the count passed is one less than the slots: three slots
    // give a count of 2. raised is cleared before the call and again after it is copied, so one
    // call's error never shows up in the next.
    visualkit::Dispatch(thread, index, static_cast<int32_t>(block.slots.size()) - 1, &block);
    CallResult result;
    result.raised = thread->raised;
    result.number = thread->raisedNumber;
    result.text = thread->raisedText;
    result.fatal = thread->raisedFatal;
    thread->raised = false;
    // at(0) throws when no slots were given.
    result.result = block.slots.at(0);
    result.slots = block.slots;
    return result;
}
} // namespace visualtest

namespace visualtest
{
qzHARRAY VisualModule::MakeRecordArray(int32_t count, uint32_t elementSize)
{
    qzHARRAY array = fake_engine::MakeArray(QZVT_RECORD, 0, count);
    array->desc.elementSize = elementSize;
    // The count is widened before multiplying, so 3 records of 16 bytes give 48 zeroed bytes with
    // no 32-bit overflow.
    array->data.assign(static_cast<size_t>(count) * elementSize, 0);
    return array;
}
} // namespace visualtest
