// Orders: the sequences each kind hands out (the random kinds under a fixed
// seed), history and look-ahead, and the errors of orders without a space.
#include <algorithm>

#include "design/lists/deletion.h"
#include "design/lists/design_state.h"
#include "design/lists/factor_exception.h"
#include "design/lists/factor_table.h"
#include "design/lists/order.h"
#include "design/lists/tests/support/design_fixture.h"

using designtest::DesignTest;
using OrderNames = std::vector<std::string>;

namespace
{
class DesignOrderTest : public DesignTest
{
protected:
    // A list a, b, c (or the given levels) under the order.
    CFactor* ListWith(COrder* order, std::initializer_list<std::string> levels = {"a", "b", "c"})
    {
        CFactor* list = MakeList("L", levels);
        list->SetOrder(order);
        order->Release();
        list->Reset();
        return list;
    }
};

std::string Level(CFactorSpace* space, const CellSpec& spec)
{
    std::string name;
    space->GetAttrib(spec, space->GetSpaceName(), name);
    return name;
}
} // namespace

TEST_F(DesignOrderTest, DeterministicKindsGiveTheirSequences)
{
    struct Case
    {
        const char* what;
        std::function<COrder*()> make;
        OrderNames expected; // two cycles of a, b, c
    } cases[] = {
        {"sequential", [] { return new CSequentialOrder; }, {"a", "b", "c", "a", "b", "c"}},
        {"offset 2 starts with the second",
         [] { return new COffsetOrder(1); },
         {"b", "c", "a", "b", "c", "a"}},
        {"offset 5 is offset 4 mod 3", [] { return new COffsetOrder(4); }, {"b", "c", "a", "b", "c", "a"}},
        {"permutation 1 is the list order",
         [] { return new CPermutationOrder(0); },
         {"a", "b", "c", "a", "b", "c"}},
        {"permutation 2", [] { return new CPermutationOrder(1); }, {"a", "c", "b", "a", "c", "b"}},
        {"permutation 3", [] { return new CPermutationOrder(2); }, {"b", "a", "c", "b", "a", "c"}},
        {"permutation 7 wraps to the first",
         [] { return new CPermutationOrder(6); },
         {"a", "b", "c", "a", "b", "c"}},
        {"explicit by index, repeats allowed",
         [] { return new CExplicitOrder("3 1 2,2"); },
         {"c", "a", "b", "b", "c", "a"}},
        {"explicit by name", [] { return new CExplicitOrderByName("c A"); }, {"c", "a", "c", "a", "c", "a"}},
    };
    for (const Case& c : cases)
    {
        CFactor* list = ListWith(c.make());
        EXPECT_EQ(Draw(list, 6), c.expected) << c.what;
        list->Release();
        ReleaseDesignObjects();
    }
}

TEST_F(DesignOrderTest, PermutationOfHugeIndexIsReducedNotStepped)
{
    // 10 cells have 3,628,800 permutations; stepping 2^31 - 1 times would
    // take minutes, the reduction is instant and wraps the same way.
    CFactor* list =
        ListWith(new CPermutationOrder(INT32_MAX - 1), {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    CFactor* same = MakeList("M", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    COrder* reduced = new CPermutationOrder((INT32_MAX - 1) % 3628800);
    same->SetOrder(reduced);
    reduced->Release();
    same->Reset();
    EXPECT_EQ(Draw(list, 10), Draw(same, 10));
}

TEST_F(DesignOrderTest, RandomOrdersRepeatPerSeedAndCoverEveryCell)
{
    auto run = [&](uint32_t seed, auto make)
    {
        Seed(seed);
        CFactor* list = ListWith(make(), {"a", "b", "c", "d", "e"});
        OrderNames names = Draw(list, 10);
        list->Release();
        ReleaseDesignObjects();
        return names;
    };
    auto random = [] { return new CRandomOrder; };
    const OrderNames first = run(7, random);
    EXPECT_EQ(first, run(7, random));
    // Pinned: the module generator is the same on every machine.
    EXPECT_EQ(first, (OrderNames{"e", "c", "b", "d", "a", "c", "b", "e", "d", "a"}));
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        OrderNames one(first.begin() + cycle * 5, first.begin() + cycle * 5 + 5);
        std::sort(one.begin(), one.end());
        EXPECT_EQ(one, (OrderNames{"a", "b", "c", "d", "e"})) << "cycle " << cycle;
    }

    auto replace = [] { return new CRandomReplaceOrder; };
    const OrderNames drawn = run(7, replace);
    EXPECT_EQ(drawn, run(7, replace));
    EXPECT_EQ(drawn, (OrderNames{"e", "b", "a", "a", "c", "a", "d", "b", "b", "b"}));
}

TEST_F(DesignOrderTest, NoRepeatAfterResetNeverStartsWithTheLastCell)
{
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        Seed(seed);
        CRandomOrder* order = new CRandomOrder;
        order->SetNoRepeatAfterReset(true);
        CFactor* list = ListWith(order);
        const OrderNames names = Draw(list, 12);
        for (size_t i = 3; i < names.size(); i += 3)
            EXPECT_NE(names[i], names[i - 1]) << "seed " << seed << " at " << i;
        list->Release();
        ReleaseDesignObjects();
    }
    // Over one cell (repeated by its weight) it starts with it anyway.
    CRandomOrder* order = new CRandomOrder;
    order->SetNoRepeatAfterReset(true);
    CFactor* single = ListWith(order, {"only"});
    single->SetWeight(0, 2);
    single->Reset();
    EXPECT_EQ(Draw(single, 4), (OrderNames{"only", "only", "only", "only"}));
}

TEST_F(DesignOrderTest, RandomReplaceCountsItsDrawsDown)
{
    CFactor* list = ListWith(new CRandomReplaceOrder, {"x"});
    list->SetWeight(0, 3);
    list->Reset();
    COrder* order = list->GetOrder();
    EXPECT_EQ(order->Count(), 3);
    order->GetNext();
    EXPECT_EQ(order->Count(), 2);
    std::vector<CellSpec> rest;
    order->TakeRemaining(rest);
    EXPECT_EQ(rest.size(), 2u);
    EXPECT_TRUE(order->IsEmpty());
}

TEST_F(DesignOrderTest, HistoryAndLookAhead)
{
    CFactor* list = ListWith(new CSequentialOrder);
    COrder* order = list->GetOrder();
    EXPECT_THROW(order->GetPrevious(0), CFactorException) << "nothing drawn yet";
    order->GetNext(); // a
    order->GetNext(); // b
    // One cell left: peeking two generates c, then prepares the next cycle.
    // c is still to come in this cycle: the next one begins only when its
    // first cell is drawn.
    EXPECT_EQ(Level(list, order->PeekAhead(2)), "a");
    EXPECT_EQ(Level(list, order->PeekAhead(1)), "c");
    EXPECT_EQ(list->GetCycleCount(), 1);
    EXPECT_EQ(order->Count(), 1) << "c";
    EXPECT_EQ(Level(list, order->GetNext()), "c");
    EXPECT_EQ(list->GetCycleCount(), 1);
    EXPECT_EQ(order->Count(), 0);
    EXPECT_EQ(Level(list, order->GetNext()), "a");
    EXPECT_EQ(list->GetCycleCount(), 2);
    EXPECT_EQ(order->Count(), 2) << "b, c";
    EXPECT_EQ(Level(list, order->GetPrevious(1)), "c");
    try
    {
        order->PeekAhead(0);
        FAIL();
    }
    catch (const CFactorException& e)
    {
        EXPECT_STREQ(e.ErrMsg(), "Factor Error:\nPeek ahead out of bounds");
    }

    for (int i = 0; i < 300; ++i)
        order->GetNext();
    EXPECT_NO_THROW(order->GetPrevious(255));
    EXPECT_THROW(order->GetPrevious(256), CFactorException) << "the history keeps 256";
}

// A reset between samples keeps its promise to a look ahead: when the peek
// already drew the first cell of the next cycle, the reset begins that
// cycle as it was drawn (a random order's shuffle too); cells peeked from
// the middle of a cycle come first, before the cycle the reset builds.
// Moving peeked cells into the history begins the cycles they began.
TEST_F(DesignOrderTest, ResetsAndAdvanceKeepWhatAPeekDrew)
{
    CFactor* list = ListWith(new CSequentialOrder);
    COrder* order = list->GetOrder();
    Draw(list, 3);
    EXPECT_EQ(Level(list, order->PeekAhead(1)), "a");
    list->Reset();
    EXPECT_EQ(list->GetCycleCount(), 2);
    EXPECT_EQ(order->Count(), 3) << "the cycle the peek drew, not another beside it";
    EXPECT_EQ(Draw(list, 3), (OrderNames{"a", "b", "c"}));

    EXPECT_EQ(Level(list, order->PeekAhead(1)), "a");
    EXPECT_EQ(Level(list, order->PeekAhead(2)), "b");
    list->Reset();
    list->Reset();
    EXPECT_EQ(list->GetCycleCount(), 4);
    EXPECT_EQ(order->Count(), 5) << "a, b still to come, then the new cycle";
    EXPECT_EQ(Draw(list, 5), (OrderNames{"a", "b", "a", "b", "c"}));
    list->Release();
    ReleaseDesignObjects();

    Seed(11);
    CFactor* shuffled = ListWith(new CRandomOrder, {"a", "b", "c", "d", "e"});
    COrder* random = shuffled->GetOrder();
    Draw(shuffled, 5);
    OrderNames promised;
    for (int32_t n = 1; n <= 5; ++n)
        promised.push_back(Level(shuffled, random->PeekAhead(n)));
    EXPECT_EQ(shuffled->GetCycleCount(), 1);
    shuffled->Reset();
    EXPECT_EQ(Draw(shuffled, 5), promised);

    // Twelve cells ahead reach three cycles on; none of them has begun.
    EXPECT_EQ(Level(shuffled, random->PeekAhead(12)), Level(shuffled, random->PeekAhead(12)));
    EXPECT_EQ(shuffled->GetCycleCount(), 2);
    EXPECT_EQ(random->Count(), 0) << "the second cycle is used up";
    random->Advance();
    EXPECT_EQ(shuffled->GetCycleCount(), 5);
    EXPECT_EQ(random->Count(), 3);
}

TEST_F(DesignOrderTest, OrderWithoutSpaceRaisesInsteadOfCallingThroughNothing)
{
    for (COrder* order : std::initializer_list<COrder*>{new CSequentialOrder, new CRandomReplaceOrder,
                                                        new CExplicitOrder("1"), new CPermutationOrder(2)})
    {
        try
        {
            order->GetNext();
            FAIL() << order->GetTypeName();
        }
        catch (const CNoFactorSpaceException& e)
        {
            EXPECT_EQ(e.ErrNum(), static_cast<uint32_t>(-996));
            EXPECT_STREQ(e.ErrMsg(), "Factor Error:\nOrder because it doesn't have a FactorSpace.");
        }
        EXPECT_THROW(order->Reset(), CNoFactorSpaceException);
        EXPECT_THROW(order->PeekAhead(1), CNoFactorSpaceException);
        std::vector<CellSpec> rest;
        if (dynamic_cast<CRandomReplaceOrder*>(order))
        {
            // No draws left: nothing to take, and nothing to refill from.
            order->TakeRemaining(rest);
            EXPECT_TRUE(rest.empty());
        }
        else
        {
            EXPECT_THROW(order->TakeRemaining(rest), CNoFactorSpaceException);
        }
        order->Release();
    }
}

TEST_F(DesignOrderTest, ExplicitOrderErrors)
{
    CFactor* list = MakeList("L", {"a", "b", "c"});
    COrder* order = new CExplicitOrder("1,2,2,9");
    list->SetOrder(order);
    order->Release();
    try
    {
        list->Reset();
        FAIL();
    }
    catch (const CFactorException& e)
    {
        EXPECT_STREQ(e.ErrMsg(), "Factor Error:\nExplicitOrder: 8 is not a valid index");
    }
    EXPECT_EQ(order->Count(), 3) << "the cells before the bad index stay";

    COrder* byName = new CExplicitOrderByName("a zz");
    list->SetOrder(byName);
    byName->Release();
    try
    {
        list->Reset();
        FAIL();
    }
    catch (const CFactorException& e)
    {
        EXPECT_STREQ(e.ErrMsg(), "Factor Error:\nExplicitOrderByName: zz is not a level");
    }

    CFactorTable* table = new CFactorTable;
    table->InitFactorSpace("T");
    table->AddFactor(list);
    COrder* onTable = new CExplicitOrderByName("a");
    table->SetOrder(onTable);
    onTable->Release();
    list->SetOrder(new CSequentialOrder);
    list->GetOrder()->Release();
    try
    {
        table->Reset();
        FAIL();
    }
    catch (const CFactorException& e)
    {
        EXPECT_STREQ(e.ErrMsg(), "Factor Error:\nExplictOrderByName requires a Factor or List");
    }
}

// A list owns its order and its deletion, which point back at it without
// keeping it alive: the last release of a list that the script did not name
// destroys all three and its default name, and an order the script
// still holds then has no list.
TEST_F(DesignOrderTest, ListsGoWithTheirLastReference)
{
    const int32_t objectsBefore = CRteObject::GetRteObjectCount();
    auto* list = new CListObject();
    list->InitList();
    list->AddLevel("a", 1);
    const std::string name = list->GetSpaceName();
    list->Release();
    EXPECT_EQ(CRteObject::GetRteObjectCount(), objectsBefore);
    // Its default name went with it: lists made per trial leave no names.
    EXPECT_FALSE(designkit::FindName(name).has_value());

    CFactor* kept = MakeList("Kept", {"a"});
    CRtePtr<COrder> order;
    order = kept->GetOrder();
    kept->Release();
    CRtePtr<CFactorSpace> space;
    space.Attach(order->GetFactorSpace());
    EXPECT_EQ(space.Get(), nullptr);
}

// A level finds its nested lists by name, yet the table holds no reference of
// its own: a list the script named and let go of is destroyed with its order,
// deletion and events, and its name no longer finds it.
TEST_F(DesignOrderTest, NamedListGoesWithItsLastReference)
{
    // The first one also makes the module's managers, which stay.
    for (int trial = 0; trial < 3; ++trial)
    {
        const int32_t objectsBefore = CRteObject::GetRteObjectCount();
        auto* list = new CListObject();
        list->InitList();
        const std::string name = "MadePerTrial" + std::to_string(trial);
        list->SetSpaceName(name);
        list->AddLevel("a", 1);
        list->Release();
        EXPECT_EQ(CRteObject::GetRteObject(name), nullptr);
        // Its name went with it: lists named per trial leave no names.
        EXPECT_FALSE(designkit::FindName(name).has_value());
        if (trial > 0)
        {
            EXPECT_EQ(CRteObject::GetRteObjectCount(), objectsBefore) << trial;
        }
    }
}

// A default name that something else interned too (a context attribute named
// after the list, when the list ran) stays when its list goes, with its key.
TEST_F(DesignOrderTest, DefaultNameInUseElsewhereStays)
{
    auto* list = new CListObject();
    list->InitList();
    const std::string name = list->GetSpaceName();
    const uint32_t key = designkit::InternName(name);
    EXPECT_EQ(key, list->GetNameKey());
    list->Release();
    EXPECT_EQ(designkit::FindName(name), key);
    EXPECT_EQ(designkit::NameText(key), name);
}
