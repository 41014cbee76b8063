// CellSpec objects, factor tables and deletions: texts and products of
// specs, combination rows, the union of a spec's rows, and the cells each
// deletion keeps.
#include "design/lists/deletion.h"
#include "design/lists/factor_exception.h"
#include "design/lists/factor_table.h"
#include "design/lists/order.h"
#include "design/lists/tests/support/design_fixture.h"

using designtest::DesignTest;

namespace
{
class DesignTableTest : public DesignTest
{
protected:
    // Rows come from the factors in the order they were added, with the last factor changing
    // fastest: row = indexA × 3 + indexB, so a2 × b1 gives 1 × 3 + 0 = 3.
    CFactorTable* MakeTable(const std::string& name, std::initializer_list<CFactorSpace*> factors)
    {
        CFactorTable* table = new CFactorTable;
        table->InitFactorSpace(name);
        for (CFactorSpace* factor : factors)
            table->AddFactor(factor);
        return table;
    }

    static std::vector<int32_t> Rows(CFactorSpace* space, const CellSpec& spec)
    {
        std::vector<int32_t> rows;
        space->GetLevelIndices(spec, rows);
        return rows;
    }

    // The texts of the deletion's cells after a reset of the space.
    static std::vector<std::string> Kept(CFactorSpace* space, CDeletion* deletion)
    {
        // The space takes the deletion, the test's own reference is released, and Reset is what
        // makes the deletion work out its cells.
        space->SetDeletion(deletion);
        deletion->Release();
        space->Reset();
        std::vector<std::string> texts;
        for (const CellSpec& cell : deletion->GetCells())
            texts.push_back(cell.GetText());
        return texts;
    }
};
} // namespace

TEST_F(DesignTableTest, CellSpecTextsAndProducts)
{
    CFactor* a = MakeList("A", {"1", "2"});
    CFactor* b = MakeList("B", {"1"});
    CFactor* trial = MakeList("TrialList", {"1", "2", "3"});
    CellSpec spec(trial, "2");
    spec.Add(trial, "3");
    // Terms are joined by + and each is wrapped in parentheses; adding a cell that is already
    // present leaves the text unchanged.
    EXPECT_EQ(spec.GetText(), "((TrialList(2))+(TrialList(3)))");
    spec.Add(trial, "2");
    EXPECT_EQ(spec.GetText(), "((TrialList(2))+(TrialList(3)))");

    CellSpec a12(a, "1");
    a12.Add(a, "2");
    EXPECT_EQ(a12.Product(CellSpec(b, "1")).GetText(), "((A(1)*B(1))+(A(2)*B(1)))");
    // The product of two different levels of one factor is empty, while a product with the
    // wildcard * keeps A(*).
    EXPECT_EQ(CellSpec(a, "1").Product(CellSpec(a, "2")).GetText(), "()");
    EXPECT_EQ(CellSpec(a, "1").Product(CellSpec(a, "*")).GetText(), "((A(*)))");
    EXPECT_TRUE(CellSpec(a, "*").Covers(CellSpec(a, "2")));
    EXPECT_FALSE(CellSpec().Covers(CellSpec(a, "2")));
    // A list finds its own level inside a product that also names another factor.
    EXPECT_EQ(a->GetLevelIndex(CellSpec(a, "2").Product(CellSpec(b, "1"))), 1);
}

TEST_F(DesignTableTest, CombinationsAndTheirRows)
{
    CFactor* a = MakeList("FA", {"a1", "a2"}, {"Color"});
    CFactor* b = MakeList("FB", {"b1", "b2", "b3"}, {"Shape"});
    b->SetAttrib("b2", "Shape", "circle");
    CFactorTable* table = MakeTable("Tab", {a, b});
    EXPECT_EQ(table->Size(), 6);
    EXPECT_EQ(table->GetLevelIndex(CellSpec(a, "a2").Product(CellSpec(b, "b1"))), 3);
    EXPECT_EQ(Rows(table, CellSpec(a, "a2")), (std::vector<int32_t>{3, 4, 5}));

    // Several terms: the union of each term's rows (a row counted by one
    // term never leaks into another's test).
    CellSpec two(a, "a1");
    two.AddTerm(*CellSpec(b, "b3").GetTerms().begin());
    EXPECT_EQ(Rows(table, two), (std::vector<int32_t>{0, 1, 2, 5}));
    CellSpec both = CellSpec(a, "a2").Product(CellSpec(b, "b2"));
    both.AddTerm(*CellSpec(b, "b1").GetTerms().begin());
    // (a2 × b2) adds row 4 and b1 adds rows 0 and 3, which gives 0, 3, 4.
    EXPECT_EQ(Rows(table, both), (std::vector<int32_t>{0, 3, 4}));
    // A level a factor lacks matches no row.
    EXPECT_EQ(Rows(table, CellSpec(a, "zz")), (std::vector<int32_t>{}));

    std::string value;
    EXPECT_TRUE(table->GetAttrib(CellSpec(a, "a1").Product(CellSpec(b, "b2")), "Shape", value));
    EXPECT_EQ(value, "circle");

    CFactor* clash = MakeList("FC", {"c1"}, {"Color"});
    try
    {
        table->AddFactor(clash);
        FAIL();
    }
    catch (const CDuplicateAttribException& e)
    {
        EXPECT_STREQ(e.ErrMsg(),
                     "Factor Error:\nCan't add \"FC\" to \"Tab\" because attribute \"Color\" already exists");
    }
    EXPECT_EQ(table->Size(), 6) << "unchanged";
    EXPECT_NO_THROW(table->AddFactor(MakeList("FD", {"d1"}))) << "a shared Nested is fine";

    // A table inside itself would have no end to its size.
    CFactorTable* outer = MakeTable("Outer", {table});
    // A table is refused inside itself, whether directly or through Outer, which contains it.
    // Outer stays at 2 × 3 × 1 = 6, since FD added a single level.
    EXPECT_THROW(table->AddFactor(table), CFactorException);
    EXPECT_THROW(table->AddFactor(outer), CFactorException);
    EXPECT_EQ(outer->Size(), 6);
}

TEST_F(DesignTableTest, DeletionsKeepTheirCells)
{
    CFactor* list = MakeList("Del", {"x1", "x2", "x3"});
    // Weights 2, 0 and 1: with no deletion x1 is kept twice, x2 is dropped and x3 is kept once.
    list->SetWeight(0, 2);
    list->SetWeight(1, 0);
    EXPECT_EQ(Kept(list, new CNoDeletion),
              (std::vector<std::string>{"((Del(x1)))", "((Del(x1)))", "((Del(x3)))"}));
    EXPECT_EQ(Kept(list, new CPickOne(1)), (std::vector<std::string>{"((Del(x2)))"}))
        << "kept once despite weight 0";
    // CPickOne(4) picks 4 mod 3 = 1, which is x2, and a negative index is clamped to 0.
    EXPECT_EQ(Kept(list, new CPickOne(4)), (std::vector<std::string>{"((Del(x2)))"})) << "index 4 mod 3";
    CPickOne* clamped = new CPickOne(-1);
    EXPECT_EQ(clamped->GetIndex(), 0);
    clamped->Release();
    // Latin squares are refused on a plain list.
    EXPECT_THROW(Kept(list, new CLatinSquares(0)), CLatinSquaresTablesOnly);
}

TEST_F(DesignTableTest, LatinSquares)
{
    CFactor* a = MakeList("LA", {"a0", "a1", "a2"});
    CFactor* b = MakeList("LB", {"b0", "b1", "b2"});
    CFactorTable* table = MakeTable("Square", {a, b});
    struct Case
    {
        int32_t index;
        std::vector<std::string> kept;
    } cases[] = {
        {0, {"((LA(a0)*LB(b0)))", "((LA(a1)*LB(b1)))", "((LA(a2)*LB(b2)))"}},
        {1, {"((LA(a0)*LB(b1)))", "((LA(a1)*LB(b2)))", "((LA(a2)*LB(b0)))"}},
        {2, {"((LA(a0)*LB(b2)))", "((LA(a1)*LB(b0)))", "((LA(a2)*LB(b1)))"}},
    };
    // Row a_i keeps b at (i + index) mod 3: for index 1, a0 goes with b1, a1 with b2 and a2 with
    // b0.
    for (const Case& c : cases)
        EXPECT_EQ(Kept(table, new CLatinSquares(c.index)), c.kept) << "index " << c.index;

    CFactor* c2 = MakeList("LC", {"c0", "c1"});
    CFactor* c3 = MakeList("LD", {"d0", "d1", "d2"});
    CFactorTable* small = MakeTable("Small", {c2, c3});
    CLatinSquares* latin = new CLatinSquares(0);
    // On a 2 × 3 table the kept cells pair c at k mod 2 with d at k mod 3 for k = 0, 1, 2, and
    // they are listed by row.
    EXPECT_EQ(Kept(small, latin),
              (std::vector<std::string>{"((LC(c0)*LD(d0)))", "((LC(c0)*LD(d2)))", "((LC(c1)*LD(d1)))"}));
    EXPECT_EQ(latin->TotalSamplesNeeded(), 3);
    EXPECT_EQ(latin->TotalRunsNeeded(), 2);
}
