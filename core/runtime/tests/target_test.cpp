/*
 * Tests for hit targets and the target manager, run on the input fixture. The first two tests
 * check rectangle and circle hit tests, including overflow at the edges of the 32-bit range,
 * argument checks on areas, and the shared region factory. TargetManagerTest builds a manager
 * holding a 10x10 "upper" rectangle and a 20x20 "lower" one. Its tests feed pointer observations
 * through AddObservation and then read activation, occlusion, the active hash, fixation,
 * responses, z-order, the observation limit, and the not-supported manager a device gets when its
 * class has no targets.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/runtime/target_manager.h"
#include "core/runtime/tests/input_fixture.h"

using namespace tessaly;

using TargetTest = InputFixture;

TEST_F(TargetTest, HitTables)
{
    // The rows below show the rectangle's area is left/top inclusive and right/bottom exclusive:
    // (10,20) and (29,39) hit, while x=30 and y=40 miss.
    auto* rect = new CTargetRect(WindowRect{10, 20, 30, 40});
    auto* circle = new CTargetCircle(0, 0, 5);
    // Center and radius both at INT32_MAX: the differences to far points need more than 32 bits,
    // since INT32_MIN minus INT32_MAX is about -2^32.
    auto* huge = new CTargetCircle(INT32_MAX, INT32_MAX, INT32_MAX);
    struct Case
    {
        CTarget* target;
        int32_t x;
        int32_t y;
        bool inside;
    };
    // The circle's edge counts as inside: (3,4) lies at distance exactly 5, while (4,4) has a
    // squared distance of 32, which is more than 25.
    const Case cases[] = {
        {rect, 10, 20, true},
        {rect, 29, 39, true},
        {rect, 30, 25, false},
        {rect, 15, 40, false},
        {rect, 9, 25, false},
        {circle, 5, 0, true},
        {circle, 3, 4, true},
        {circle, 4, 4, false},
        {circle, 0, -5, true},
        {circle, -4, -4, false},
        // Far points: 32-bit squares would wrap into false hits.
        {circle, 65536, 0, false},
        {circle, INT32_MIN, INT32_MIN, false},
        {circle, 46341, 46341, false},
        {huge, 0, INT32_MAX, true},
        {huge, INT32_MIN, INT32_MIN, false},
        {huge, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.target->Contains(c.x, c.y), c.inside) << c.x << "," << c.y;

    // A zero-width area is accepted but contains no point. A right edge left of the left edge, a
    // null area or a zero radius each throw.
    auto* empty = new CTargetRect();
    WindowRect flat{5, 5, 5, 10};
    EXPECT_NO_THROW(empty->SetArea(&flat));
    EXPECT_FALSE(empty->Contains(5, 6));
    WindowRect inverted{5, 5, 4, 10};
    EXPECT_THROW(empty->SetArea(&inverted), CRteException);
    EXPECT_THROW(empty->SetArea(nullptr), CRteException);
    EXPECT_THROW(circle->SetArea(0, 0, 0), CRteException);
}

TEST_F(TargetTest, RegionFactoryMakesCheckedShapes)
{
    // The factory hands out the same region each time, and each call adds a reference. Both are
    // dropped before ReleaseTargetRegion.
    CTargetRegion* region = qzxGetTargetRegion();
    CTargetRegion* again = qzxGetTargetRegion();
    EXPECT_EQ(region, again);
    CTargetCircle* circle = region->CreateCircle(1, 2, 3);
    EXPECT_EQ(circle->GetRadius(), 3);
    // CreateRect checks the area like SetArea does: a right of 4 below a left of 5 throws.
    EXPECT_THROW(region->CreateRect(WindowRect{5, 0, 4, 1}), CRteException);
    CReferencedObject::DropReference(again);
    CReferencedObject::DropReference(region);
    ReleaseTargetRegion();
}

// Upper is added first and holds position 1; lower holds position 2. Upper lies wholly inside
// lower, so points with both coordinates under 10 hit both.
class TargetManagerTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        m_manager = new CTargetManager(true, true, true);
        m_upper = new CTargetRect(WindowRect{0, 0, 10, 10});
        m_lower = new CTargetRect(WindowRect{0, 0, 20, 20});
        m_manager->Add(m_upper, "upper");
        m_manager->Add(m_lower, "lower");
        m_manager->SetEnabled(true);
    }
    CTargetManager* m_manager = nullptr;
    CTargetRect* m_upper = nullptr;
    CTargetRect* m_lower = nullptr;
};

// Occluding is on by default. When both targets are hit, the upper one becomes active and the
// lower one is made inactive.
TEST_F(TargetManagerTest, OccludingTargetExitsTheOneBelow)
{
    m_manager->AddObservation(15, 15, 100, nullptr); // lower only
    EXPECT_TRUE(m_lower->GetActive());
    // The hash is built from the active targets' positions as text; for the single position "2" it
    // is just the character's code.
    EXPECT_EQ(m_manager->GetActiveHash(), '2');
    m_manager->AddObservation(5, 5, 200, nullptr); // both, upper occludes
    EXPECT_TRUE(m_upper->GetActive());
    EXPECT_FALSE(m_lower->GetActive());
    EXPECT_EQ(m_manager->GetActiveHash(), '1');
    CRtePtr<CTargetCollection> active;
    active.Attach(m_manager->GetActiveTargets());
    EXPECT_EQ(active->GetCount(), 1u);
}

TEST_F(TargetManagerTest, NonOccludingTargetsAreBothActiveAndHashedByPosition)
{
    m_upper->SetOccludes(false);
    m_manager->AddObservation(5, 5, 100, nullptr);
    EXPECT_TRUE(m_upper->GetActive());
    EXPECT_TRUE(m_lower->GetActive());
    // "1,2": ((('1' * 31) + ',') * 31) + '2'
    EXPECT_EQ(m_manager->GetActiveHash(), ((('1' * 31) + ',') * 31) + '2');
    m_manager->AddObservation(50, 50, 200, nullptr);
    // With no target hit the hash is 0, and the manager is no longer active.
    EXPECT_EQ(m_manager->GetActiveHash(), 0);
    EXPECT_FALSE(m_manager->IsActive());
}

// Fixation needs the point to stay inside for the fixation time. It is measured from the first
// observation inside: 300 ms is too short, while 600 ms is at least 500.
TEST_F(TargetManagerTest, FixationAfterTheFixationTime)
{
    m_upper->SetFixationTime(500);
    for (uint32_t t : {0u, 300u})
        m_manager->AddObservation(5, 5, t, nullptr);
    EXPECT_FALSE(m_upper->GetFixated());
    m_manager->AddObservation(5, 5, 600, nullptr);
    EXPECT_TRUE(m_upper->GetFixated());
    EXPECT_TRUE(m_manager->IsFixated());
    CRtePtr<CTargetCollection> fixated;
    fixated.Attach(m_manager->GetFixatedCollection());
    // Members of the fixated collection are keyed by the target's ID as decimal text.
    EXPECT_TRUE(fixated->HasItem(std::to_string(m_upper->GetID())));
    CRtePtr<CTargetResponse> response;
    response.Attach(m_upper->GetActiveResponse());
    // The elapsed time counts from entry at t=0 to the 600 ms observation.
    EXPECT_EQ(response->GetElapsedTime(), 600u);
    // Leaving closes the response; it stays as history.
    m_manager->AddObservation(50, 50, 700, nullptr);
    EXPECT_EQ(m_upper->GetActiveResponse(), nullptr);
    CRtePtr<CTargetResponseCollection> responses;
    responses.Attach(m_upper->GetResponses());
    EXPECT_EQ(responses->GetCount(), 1u);
    m_manager->Reset();
    EXPECT_FALSE(m_upper->GetFixated());
    EXPECT_FALSE(m_manager->IsFixated());
}

// The third target first sits at position 3. Each row runs on the position the row before it left.
TEST_F(TargetManagerTest, ZOrderTable)
{
    auto* third = new CTargetCircle(0, 0, 1);
    m_manager->Add(third, "third");
    struct Case
    {
        int32_t z;
        int32_t error;
        uint32_t expected; // position afterwards
    };
    // Positions run 1..count. A z of 4 is taken as 3 without an error. The values 0, 5 and -1
    // throw 10048 and leave the position at 3.
    const Case cases[] = {{1, 0, 1},     {3, 0, 3},     {2, 0, 2},     {4, 0, 3},
                          {0, 10048, 3}, {5, 10048, 3}, {-1, 10048, 3}};
    for (const Case& c : cases)
    {
        int32_t raised = 0;
        try
        {
            m_manager->SetZ(third, c.z);
        }
        catch (const CRteException& e)
        {
            raised = static_cast<int32_t>(e.ErrNum());
        }
        EXPECT_EQ(raised, c.error) << c.z;
        EXPECT_EQ(m_manager->GetZ(third), c.expected) << c.z;
    }
    // The key follows the target.
    CRtePtr<CRteObject> byName;
    byName.Attach(m_manager->GetItem(std::string_view("third")));
    EXPECT_EQ(byName.Get(), third);
    // A target the manager does not hold throws 10094, and GetZ of null reads 0.
    auto* stranger = new CTargetCircle(0, 0, 1);
    try
    {
        m_manager->SetZ(stranger, 1);
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10094u);
    }
    EXPECT_EQ(m_manager->GetZ(nullptr), 0u);
}

TEST_F(TargetManagerTest, ObservationLimitAndUnsupportedManager)
{
    CRtePtr<CTargetObservationManager> observations;
    observations.Attach(m_manager->GetTargetObservationManager());
    // A limit of 5 is not taken: the limit still reads 1000 afterwards.
    observations->SetMaxCount(5);
    EXPECT_EQ(observations->GetMaxCount(), 1000u);
    for (uint32_t t = 1; t <= 30; ++t)
        m_manager->AddObservation(100, 100, t, nullptr);
    // Lowering the limit to 20 after 30 observations keeps the newest 20. The oldest left is from
    // t=11, that is 30-20+1.
    observations->SetMaxCount(20);
    EXPECT_EQ(observations->GetCount(), 20u);
    CRtePtr<CRteObject> oldest;
    oldest.Attach(observations->GetItem(1u));
    EXPECT_EQ(static_cast<CTargetObservation*>(oldest.Get())->GetTime(), 11u);
    // Observations are looked up only by position in 1..count; a position past the count or a
    // string key throws.
    EXPECT_THROW(observations->GetItem(21u), CRteException);
    EXPECT_THROW(observations->GetItem(std::string_view("x")), CRteException);

    // The not-supported manager throws on changes and observations, but answers the queries with
    // false.
    auto* none = new CTargetManagerNotSupported();
    EXPECT_THROW(none->SetEnabled(true), CRteException);
    EXPECT_FALSE(none->GetEnabled());
    EXPECT_THROW(none->AddObservation(0, 0, 0, nullptr), CRteException);
    EXPECT_FALSE(none->IsActive());
    EXPECT_THROW(none->Add(m_upper, ""), CRteException);
}

TEST_F(TargetManagerTest, DevicesGetTheManagerTheirClassSupports)
{
    // A device that reports target support hands out a real manager.
    auto* pointer = new FakeInputDevice();
    pointer->SetTargetsSupported(true);
    ASSERT_EQ(pointer->Open(), 0u);
    CRtePtr<CTargetManager> targets;
    targets.Attach(pointer->GetTargetManager());
    EXPECT_EQ(dynamic_cast<CTargetManagerNotSupported*>(targets.Get()), nullptr);
    // A "Keys" device gets the not-supported manager.
    FakeInputDevice* keys = MakeOpenDevice("Keys");
    CRtePtr<CTargetManager> none;
    none.Attach(keys->GetTargetManager());
    EXPECT_NE(dynamic_cast<CTargetManagerNotSupported*>(none.Get()), nullptr);
}
