// The dispatch of a script call: what each kind of exception thrown by a
// binding becomes, the front handler's indices, and calls that cannot be
// dispatched.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "common/integer.h"
#include "common/rte_exception.h"
#include "core/script/binding_table.h"
#include "core/script/module_state.h"
#include "core/script/thread_interrupt.h"
#include "core/tests/engine_stub/engine_stub.h"

using basekit_test::Stub;
using basekit_test::StubCall;

namespace
{

// A fake handle that is only passed through and compared against the thread recorded with each
// error, never dereferenced.
qzHTHREAD const kBindingDispatchThread = reinterpret_cast<qzHTHREAD>(0x1234);

// Set per case to what the binding at index 5 should throw; an empty function would throw
// std::bad_function_call, so each test assigns it before dispatching index 5.
std::function<void()> g_throw;
int g_bindingCalls = 0;

void ThrowingBinding(qzHTHREAD, int32_t, qzARGS*)
{
    ++g_bindingCalls;
    g_throw();
}

struct FrontHandler : IBindingCommandHandler
{
    int handled = 0;
    void DeclarePrototypes(qzHPROTOLIST, int32_t) override {}
    // Claims every index from kFirstColorManagerIndex upward, so those indices go to the handler
    // instead of the table.
    bool CanHandleCommand(uint16_t index) override { return index >= kFirstColorManagerIndex; }
    void HandleCommand(uint16_t, qzHTHREAD, int32_t, qzARGS*) override { ++handled; }
};

class BindingDispatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        basekit_test::ResetStub();
        g_bindingCalls = 0;
        // Every entry is null except 5, so any other index below the table size reaches an empty
        // entry.
        m_table.fill(nullptr);
        m_table[5] = &ThrowingBinding;
    }

    void Dispatch(uint16_t index, IBindingCommandHandler* front = nullptr)
    {
        StubCall call(2);
        DispatchBindingCall(m_table, front, kBindingDispatchThread, index, 1, call.Args());
    }

    BindingTable m_table{};
};

} // namespace

TEST_F(BindingDispatchTest, EachExceptionBecomesOneScriptError)
{
    // Static so the thrown pointer stays valid after the lambda returns.
    static CRteException pointed(10044, "pointed", true);
    const struct
    {
        const char* what;
        std::function<void()> raise;
        int32_t number;
        int32_t fatal;
        std::string text;
    } cases[] = {
        {"CRteException", [] { throw CRteException(10043, "bad name", false); }, 10043, 0, "bad name"},
        {"fatal CRteException", [] { throw CRteException(10006, "Assertion Failed", true); }, 10006, 1,
         "Assertion Failed"},
        {"CRteException pointer", [] { throw &pointed; }, 10044, 1, "pointed"},
        {"CThreadInterrupt", [] { throw CThreadInterrupt(91); }, 91, 0, ""},
        {"CThreadInterrupt with the nested thread's text",
         [] { throw CThreadInterrupt(91, "Object variable not set"); }, 91, 0, "Object variable not set"},
        {"CIntegerException", [] { throw CInteger::CIntegerException(CInteger::CIntegerException::Overflow); },
         CInteger::CIntegerException(CInteger::CIntegerException::Overflow).GetNumber(), 1,
         CInteger::CIntegerException(CInteger::CIntegerException::Overflow).GetText()},
        {"int", [] { throw 7; }, 10110, 1, "Internal Error"},
        {"std::exception", [] { throw std::runtime_error("boom"); }, 10110, 1, "Internal Error"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, 10110, 1, "Internal Error"},
    };
    for (const auto& c : cases)
    {
        // Reset per case so that exactly one recorded error is expected each time.
        basekit_test::ResetStub();
        g_throw = c.raise;
        Dispatch(5);
        ASSERT_EQ(Stub().errors.size(), 1u) << c.what;
        EXPECT_EQ(Stub().errors[0].thread, kBindingDispatchThread) << c.what;
        EXPECT_EQ(Stub().errors[0].number, c.number) << c.what;
        EXPECT_EQ(Stub().errors[0].fatal, c.fatal) << c.what;
        EXPECT_EQ(Stub().errors[0].text, c.text) << c.what;
    }
}

TEST_F(BindingDispatchTest, NullExceptionPointerRaisesNothing)
{
    g_throw = [] { throw static_cast<CRteException*>(nullptr); };
    // The binding runs, but a null exception pointer produces no script error.
    Dispatch(5);
    EXPECT_EQ(g_bindingCalls, 1);
    EXPECT_TRUE(Stub().errors.empty());
}

TEST_F(BindingDispatchTest, BindingWithoutErrorRaisesNothing)
{
    g_throw = [] {};
    Dispatch(5);
    EXPECT_EQ(g_bindingCalls, 1);
    EXPECT_TRUE(Stub().errors.empty());
}

TEST_F(BindingDispatchTest, UndispatchableIndicesAreInternalErrors)
{
    // Indices 0 and 6 are empty entries; kFirstColorManagerIndex is empty when no front handler is
    // given; kBindingTableSize and 0xFFFF lie past the end of the table.
    for (uint16_t index : {uint16_t(0), uint16_t(6), uint16_t(kFirstColorManagerIndex), uint16_t(kBindingTableSize),
                           uint16_t(0xFFFF)})
    {
        basekit_test::ResetStub();
        Dispatch(index);
        ASSERT_EQ(Stub().errors.size(), 1u) << index;
        EXPECT_EQ(Stub().errors[0].number, 10110) << index;
        EXPECT_EQ(Stub().errors[0].fatal, 1) << index;
        EXPECT_EQ(Stub().errors[0].text, "Internal Error") << index;
    }
    EXPECT_EQ(g_bindingCalls, 0);
}

TEST_F(BindingDispatchTest, FrontHandlerIndicesNeverReachTheTable)
{
    FrontHandler front;
    m_table[kFirstColorManagerIndex] = &ThrowingBinding;
    g_throw = [] {};
    // Both indices go to the front handler even though the table entry at kFirstColorManagerIndex
    // is set; only index 5 reaches the table.
    Dispatch(kFirstColorManagerIndex, &front);
    Dispatch(kFirstColorManagerIndex + 3, &front);
    Dispatch(5, &front);
    EXPECT_EQ(front.handled, 2);
    EXPECT_EQ(g_bindingCalls, 1);
    EXPECT_TRUE(Stub().errors.empty());
}

TEST_F(BindingDispatchTest, ModuleTableLeavesUndeclaredIndicesEmpty)
{
    const BindingTable& table = GetBindingTable();
    EXPECT_EQ(table.size(), 688u);
    EXPECT_EQ(table[0], nullptr);
    EXPECT_EQ(table[kFirstColorManagerIndex], nullptr);

    // Through the exported entry point: an empty entry is a fatal internal
    // error, never a call through a null pointer.
    uint16_t unused = 1;
    // Finds the first empty entry after 0; the loop stops at the latest at
    // kFirstColorManagerIndex, which is checked to be null above.
    while (table[unused])
    {
        ++unused;
    }
    StubCall call(1);
    RuntimeCallback(kBindingDispatchThread, unused, 0, call.Args());
    // 4000 is past the 688 entries, so it takes the out-of-range path rather than an empty entry.
    RuntimeCallback(kBindingDispatchThread, 4000, 0, call.Args());
    ASSERT_EQ(Stub().errors.size(), 2u);
    EXPECT_EQ(Stub().errors[0].number, 10110);
    EXPECT_EQ(Stub().errors[1].number, 10110);
}
