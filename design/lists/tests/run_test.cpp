// The list run: samples, cycles and triggers, nested lists, the context
// frames a run leaves behind, and errors inside the sample loop.
#include "design/lists/deletion.h"
#include "design/lists/design_state.h"
#include "design/lists/factor_exception.h"
#include "design/lists/order.h"
#include "design/lists/tests/support/design_fixture.h"
#include "tests/fake_clock/fake_clock.h"

using designtest::DesignTest;
using RunNames = std::vector<std::string>;

namespace
{
// Each test gets a fresh context and a default callback that appends the Item value of every
// procedure call to seen, so a test can check the order in which levels were drawn.
class DesignRunTest : public DesignTest
{
protected:
    void SetUp() override
    {
        // The base SetUp has to run first: it resets the design state and installs the procedure
        // runner that onProcedure depends on.
        DesignTest::SetUp();
        context = MakeContext();
        onProcedure = [this](const std::string&, CContext* c)
        {
            std::string value;
            c->GetAttrib("Item", value, 1);
            seen.push_back(value);
        };
    }

    // A list whose levels carry Item = their name and the procedure Proc.
    CFactor* ItemList(const std::string& name, std::initializer_list<std::string> levels)
    {
        CFactor* list = MakeList(name, levels, {"Item"});
        // Each level's Item is set to its own name, so reading Item inside the procedure shows
        // which level the sample drew.
        for (int32_t i = 0; i < list->Size(); ++i)
        {
            list->SetAttrib(i, "Item", list->GetLevelName(i));
            list->SetProc(i, "Proc");
        }
        return list;
    }

    // Installs the trigger as the terminate condition when terminate is true and as the reset
    // condition otherwise, then releases the reference the test got from new, so the test keeps no
    // reference of its own.
    template <class T> static void Use(CFactorSpace* list, T* trigger, bool terminate)
    {
        if (terminate)
            list->SetTerminateCondition(trigger);
        else
            list->SetResetCondition(trigger);
        trigger->Release();
    }

    // Reads through the fixture's context rather than the callback's argument, so callbacks that
    // ignore their context argument can still use it.
    std::string Get(const std::string& name)
    {
        std::string value;
        context->GetAttrib(name, value, 1);
        return value;
    }

    CContext* context = nullptr;
    RunNames seen;
};
} // namespace

TEST_F(DesignRunTest, DefaultsRunOneCycleAndTheNextRunContinues)
{
    CFactor* list = ItemList("Seq", {"a", "b", "c"});
    std::vector<std::string> cycles, samples;
    onProcedure = [&](const std::string&, CContext* c)
    {
        cycles.push_back(Get("Seq.Cycle"));
        samples.push_back(Get("Seq.Sample"));
        EXPECT_EQ(Get("Running"), "Seq");
        EXPECT_EQ(c->GetLevel(), 1);
    };
    // With no conditions set, one run takes one sample per level: samples 1 to 3, all in cycle 1,
    // at context level 1 during each call and back at 0 afterwards.
    list->Run(context, nullptr);
    EXPECT_EQ(samples, (RunNames{"1", "2", "3"}));
    EXPECT_EQ(cycles, (RunNames{"1", "1", "1"}));
    EXPECT_EQ(list->GetCycleCount(), 2) << "the reset condition reset it after the third sample";
    EXPECT_EQ(context->GetLevel(), 0);

    // Counters are not restarted between runs, so the second run continues with samples 4 to 6,
    // all in cycle 2.
    list->Run(context, nullptr);
    EXPECT_EQ(samples, (RunNames{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(cycles, (RunNames{"1", "1", "1", "2", "2", "2"}));
}

TEST_F(DesignRunTest, TerminateConditions)
{
    struct Case
    {
        const char* what;
        std::function<void(CFactorSpace*)> set;
        RunNames expected;
    } cases[] = {
        {"Cycles(2)", [](CFactorSpace* l) { Use(l, new CCycles(2), true); }, {"a", "b", "c", "a", "b", "c"}},
        {"Samples(4)", [](CFactorSpace* l) { Use(l, new CSamples(4), true); }, {"a", "b", "c", "a"}},
        {"reset after 2 samples",
         [](CFactorSpace* l) { Use(l, new CSamples(2), false); },
         {"a", "b", "a", "b"}},
    };
    for (const Case& c : cases)
    {
        seen.clear();
        CFactor* list = ItemList("Trig", {"a", "b", "c"});
        c.set(list);
        // The reset case's lambda sets only a reset condition, so it also gets Samples(4) as its
        // terminate condition: a reset after a and b, then a stop at four samples, gives a, b, a,
        // b.
        if (std::string(c.what) == "reset after 2 samples")
            Use(list, new CSamples(4), true);
        list->Run(context, nullptr);
        EXPECT_EQ(seen, c.expected) << c.what;
        // Every case builds a new list under the same name Trig, so the previous one is shut down
        // and released before the next is made.
        list->Shutdown();
        list->Release();
    }
}

TEST_F(DesignRunTest, TimedConditionComparesElapsedTimeAcrossTheWrap)
{
    tessaly::FakeClock clock;
    // A timed condition with no clock is refused when it is constructed.
    EXPECT_THROW(new CTimed(5, nullptr), CFactorException);
    // Started 10 ms before the 32-bit millisecond counter wraps.
    clock.SetMilliseconds(0xFFFFFFFFu - 9);
    CFactor* list = ItemList("Timed", {"a", "b", "c"});
    // Cycles(1000) is also a terminate condition, so in practice the time limit is what ends the
    // run.
    Use(list, new CCycles(1000), true);
    CTimed* timed = new CTimed(50, &clock);
    Use(list, timed, true);
    int count = 0;
    // Each sample adds 4 ms: after 12 samples 48 ms have passed, which is still under 50, and
    // after 13 samples 52 ms have passed, so the run stops after the 13th.
    onProcedure = [&](const std::string&, CContext*)
    {
        ++count;
        clock.AdvanceMilliseconds(4);
    };
    list->Run(context, nullptr);
    // The end time (start + 50) lies past the wrap, the first readings do
    // not: only elapsed time says the run goes on until 52 ms have passed.
    EXPECT_EQ(count, 13);
}

TEST_F(DesignRunTest, NestedListsJoinEachSample)
{
    CFactor* outer = ItemList("Outer", {"o1", "o2"});
    CFactor* inner = MakeList("Inner", {"i1", "i2", "i3"}, {"Sub"});
    CFactor* other = MakeList("Other", {"z"}, {"Deep"});
    for (int32_t i = 0; i < 3; ++i)
        inner->SetAttrib(i, "Sub", "s" + std::to_string(i + 1));
    other->SetAttrib(0, "Deep", "zz");
    // Level o1 nests two lists, so each o1 sample draws one level of Inner and one of Other, and
    // their attributes are visible to the procedure.
    outer->SetNested(0, "Inner, Other");
    outer->SetNested(1, "other inner"); // the same two lists, any separators and case
    std::vector<std::string> subs, deep;
    onProcedure = [&](const std::string&, CContext*)
    {
        subs.push_back(Get("Sub"));
        deep.push_back(Get("Deep"));
    };
    outer->Run(context, nullptr);
    // The two Outer samples get s1 and then s2, so Inner goes on to its next level from one sample
    // to the next instead of starting over.
    EXPECT_EQ(subs, (RunNames{"s1", "s2"}));
    EXPECT_EQ(deep, (RunNames{"zz", "zz"}));

    outer->SetNested(0, "???");
    outer->SetNested(1, "NoSuchList");
    subs.clear();
    // The callback is cleared because this part checks only the error that the unknown nested name
    // raises.
    onProcedure = nullptr;
    try
    {
        outer->Run(context, nullptr);
        FAIL();
    }
    catch (const CNoSuchFactorSpace& e)
    {
        EXPECT_STREQ(e.ErrMsg(), "Factor Error:\nThere is no factor or table called \"NoSuchList\"");
    }
    // The failed sample's frame was taken down again.
    EXPECT_EQ(context->GetLevel(), 0);
}

TEST_F(DesignRunTest, ExhaustedNestedListEndsTheRun)
{
    CFactor* outer = ItemList("Parent", {"p1", "p2"});
    CFactor* empty = MakeList("Empty", {"e1"});
    // With its only level at weight 0, Empty has nothing to draw, so the second sample, p2, which
    // nests Empty, ends the whole run.
    empty->SetWeight(0, 0);
    outer->SetNested(1, "Empty");
    outer->Run(context, nullptr);
    EXPECT_EQ(seen, (RunNames{"p1"})) << "no procedure for the draw that found nothing";
    EXPECT_EQ(outer->GetSampleCount(), 1);
    EXPECT_EQ(context->GetLevel(), 0);
}

TEST_F(DesignRunTest, ProcedureThatLeavesAFramePushedCorruptsTheRun)
{
    CFactor* list = ItemList("Corrupt", {"a", "b"});
    // The callback returns with one extra frame still pushed, so the context level no longer
    // matches what the run expects.
    onProcedure = [](const std::string&, CContext* c) { c->PushNewFrame(); };
    try
    {
        list->Run(context, nullptr);
        FAIL();
    }
    catch (const CFactorException& e)
    {
        EXPECT_STREQ(e.ErrMsg(), "Factor Error:\nThe context has been corrupted");
    }
    EXPECT_EQ(context->GetLevel(), 0) << "the run's frame and the stray one are gone";
}

TEST_F(DesignRunTest, ProcedureLookupErrors)
{
    // MakeList sets no procedure, so the fixture's Runner receives an empty name and throws this
    // message.
    CFactor* none = MakeList("NoProc", {"a"});
    try
    {
        none->Run(context, nullptr);
        FAIL();
    }
    catch (const CFactorException& e)
    {
        EXPECT_STREQ(e.ErrMsg(), "Factor Error:\nCan't find procedure definition");
    }
    designkit::SetProcedureRunner(nullptr); // the real lookup among script objects
    CFactor* named = ItemList("Named", {"a"});
    named->SetProc(0, "NotAnObject");
    try
    {
        named->Run(context, nullptr);
        FAIL();
    }
    catch (const CFactorException& e)
    {
        EXPECT_STREQ(e.ErrMsg(), "Factor Error:\n\"NotAnObject\" is not a procedure object.");
    }
    // A null context is also refused with a factor error.
    EXPECT_THROW(named->Run(static_cast<CContext*>(nullptr), nullptr), CFactorException);
}

TEST_F(DesignRunTest, GetNextAttribBetweenSamplesSkipsALevel)
{
    CFactor* list = ItemList("Skip", {"a", "b", "c", "d"});
    onProcedure = [&](const std::string&, CContext*)
    {
        seen.push_back(Get("Item"));
        std::string next;
        if (seen.size() == 1)
            list->GetNextAttrib("Item", next);
    };
    list->Run(context, nullptr);
    EXPECT_EQ(seen, (RunNames{"a", "c", "d"}));
}

TEST_F(DesignRunTest, ListsNestedWithinThemselvesAreRefused)
{
    // Directly, and through another list.
    for (const bool direct : {true, false})
    {
        const std::string name = direct ? "SelfLoop" : "PairLoop";
        CFactor* a = ItemList(name, {"a"});
        CFactor* b = MakeList(name + "B", {"b"});
        // In the direct case the list nests itself; otherwise it nests its B list, which nests it
        // back.
        a->SetNested(0, direct ? name : name + "B");
        b->SetNested(0, name);
        try
        {
            a->Run(context, nullptr);
            FAIL() << name;
        }
        catch (const CFactorException& e)
        {
            EXPECT_EQ(std::string(e.ErrMsg()),
                      "Factor Error:\nThe list \"" + name + "\" is nested within itself");
        }
        // The refusal leaves no frame behind in either case.
        EXPECT_EQ(context->GetLevel(), 0);
    }
}
