/*
 * Unit tests for the running statistics object and for a collection of loggable items. The
 * statistics tests add observations, remove them, copy the object and read back count, total,
 * mean, variances, standard deviations and extremes. The collection test checks three things: the
 * collection's log switch reaches items already held and items added later, keys can be looked up
 * by 1-based position, and scripts are refused single-item changes. Each object lives in an Owned
 * holder that releases the creator's reference when the test ends.
 */
#include "core/runtime/summation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/rte_exception.h"

namespace
{

// The reset values: an empty summation reports this as its minimum and its negation as its
// maximum.
constexpr double kLargest = std::numeric_limits<double>::max();

// Holds the creator's reference of a script object for the test's scope.
template <class T> struct Owned
{
    // Made with a plain new; the destructor gives up that first reference with Release rather than
    // delete.
    T* p = new T();
    ~Owned() { p->Release(); }
    T* operator->() const { return p; }
};

// Worked numbers: the total is 40 and the mean is 5. The squared deviations 9,1,1,1,0,0,4,16 add
// up to 32, so VarP is 32/8 = 4 and VarS is 32/7.
TEST(SummationTest, StatisticsOfASmallTable)
{
    Owned<CSummation> s;
    for (double x : {2, 4, 4, 4, 5, 5, 7, 9})
        s->AddObservation(x);
    EXPECT_EQ(s->N(), 8);
    EXPECT_DOUBLE_EQ(s->Total(), 40);
    EXPECT_DOUBLE_EQ(s->Mean(), 5);
    EXPECT_DOUBLE_EQ(s->VarP(), 4);
    EXPECT_DOUBLE_EQ(s->StdDevP(), 2);
    EXPECT_DOUBLE_EQ(s->VarS(), 32.0 / 7.0);
    EXPECT_DOUBLE_EQ(s->StdDevS(), std::sqrt(32.0 / 7.0));
    EXPECT_DOUBLE_EQ(s->Min(), 2);
    EXPECT_DOUBLE_EQ(s->Max(), 9);

    // Negative observations move the minimum below the reset value's sign.
    s->AddObservation(-3.5);
    EXPECT_DOUBLE_EQ(s->Min(), -3.5);
    EXPECT_EQ(s->N(), 9);
}

// With no observations every statistic reads 0, so nothing divides by N or by N-1.
TEST(SummationTest, EmptyAndSingleObservation)
{
    Owned<CSummation> s;
    EXPECT_EQ(s->N(), 0);
    EXPECT_EQ(s->Min(), kLargest);
    EXPECT_EQ(s->Max(), -kLargest);
    EXPECT_EQ(s->Mean(), 0);
    EXPECT_EQ(s->VarP(), 0);
    EXPECT_EQ(s->VarS(), 0);
    EXPECT_EQ(s->StdDevS(), 0);

    s->AddObservation(12.5);
    // The sample variance needs two observations; with one it stays 0 instead of dividing by zero.
    EXPECT_EQ(s->VarS(), 0);
    EXPECT_DOUBLE_EQ(s->VarP(), 0);
    EXPECT_EQ(s->Min(), 12.5);
    EXPECT_EQ(s->Max(), 12.5);
    // Removing the only observation returns Min and Max to their reset values, not to 12.5.
    s->RemoveObservation(12.5);
    EXPECT_EQ(s->N(), 0);
    EXPECT_EQ(s->Min(), kLargest);
    EXPECT_EQ(s->Max(), -kLargest);
    EXPECT_EQ(s->Total(), 0);

    // Removing from an empty summation changes nothing.
    s->RemoveObservation(4);
    EXPECT_EQ(s->N(), 0);
    EXPECT_EQ(s->Total(), 0);
}

// Removal only takes from N and Total: the extremes are not recomputed, so Max stays 10 after 10
// is removed.
TEST(SummationTest, RemovingKeepsTheExtremes)
{
    Owned<CSummation> s;
    s->AddObservation(3);
    s->AddObservation(10);
    s->RemoveObservation(10);
    EXPECT_EQ(s->N(), 1);
    EXPECT_DOUBLE_EQ(s->Total(), 3);
    EXPECT_EQ(s->Max(), 10);
    EXPECT_EQ(s->Min(), 3);
}

// Assignment copies the statistics, but the target keeps its own ID and its empty tag.
TEST(SummationTest, AssignmentCopiesTheStatisticsOnly)
{
    Owned<CSummation> a;
    Owned<CSummation> b;
    a->AddObservation(1);
    a->AddObservation(3);
    a->SetTag("a");
    *b.p = *a.p;
    EXPECT_EQ(b->N(), 2);
    EXPECT_DOUBLE_EQ(b->Mean(), 2);
    EXPECT_EQ(b->Min(), 1);
    EXPECT_EQ(b->Max(), 3);
    EXPECT_NE(b->GetID(), a->GetID());
    EXPECT_EQ(b->GetTag(), "");
}

// Items added before the switch is changed follow it. An item added after it takes the
// collection's current value, whatever the item held before.
TEST(LoggableSummationCollectionTest, SwitchAndAdmission)
{
    Owned<CLoggableSummationCollection> collection;
    Owned<CLoggableSummation> first;
    Owned<CLoggableSummation> second;
    EXPECT_TRUE(first->GetLogEnabled());

    collection->InternalAdd(first.p, "100");
    collection->SetLogEnabled(false);
    EXPECT_FALSE(first->GetLogEnabled());
    collection->InternalAdd(second.p, "");
    EXPECT_FALSE(second->GetLogEnabled()) << "a new item takes the collection's switch";
    collection->SetLogEnabled(true);
    EXPECT_TRUE(first->GetLogEnabled());
    EXPECT_TRUE(second->GetLogEnabled());

    // Keys are looked up by 1-based position, and an empty key is stored as it was given. Position
    // 0 and positions past the count give nullopt rather than throwing.
    EXPECT_EQ(collection->GetKey(1u), std::optional<std::string>("100"));
    EXPECT_EQ(collection->GetKey(2u), std::optional<std::string>(""));
    EXPECT_EQ(collection->GetKey(3u), std::nullopt);
    EXPECT_EQ(collection->GetKey(0u), std::nullopt);

    Owned<CSummation> plain;
    // Only loggable summations are admitted; a plain CSummation is refused with an exception.
    EXPECT_THROW(collection->InternalAdd(plain.p, "x"), CRteException);
    // Scripts may not add or remove single items, but may empty it.
    EXPECT_THROW(collection->Add(second.p, "y"), CRteException);
    EXPECT_THROW(collection->Remove(1u), CRteException);
    collection->RemoveAll();
    EXPECT_EQ(collection->GetCount(), 0u);
}

} // namespace
