/*
 * Tests CRteVersion's level-limited comparison and the writable flags on its setters. Make builds
 * each version through the InternalSet methods, which bypass the writable flags, so any part can
 * be set on a default-constructed object. For each level from 0 to 5, ComparisonLevels checks
 * IsEqual in both directions and whether second is greater than first. It also checks that a
 * version equals itself and is not greater than itself.
 */
#include "core/object/rte_version.h"

#include <gtest/gtest.h>

namespace
{

struct Parts
{
    uint32_t major, minor, internal, build, servicePack;
    char16_t patch;
};

// The caller owns the returned reference and must Release it.
CRteVersion* Make(const Parts& p)
{
    auto* v = new CRteVersion();
    v->InternalSetMajor(p.major);
    v->InternalSetMinor(p.minor);
    v->InternalSetInternal(p.internal);
    v->InternalSetBuild(p.build);
    v->InternalSetServicePack(p.servicePack);
    v->InternalSetPatch(p.patch);
    return v;
}

TEST(RteVersionTest, ComparisonLevels)
{
    struct Case
    {
        Parts first;
        Parts second;
        // Expected per level 0..5: equal, second greater than first.
        const char* equal;
        const char* secondGreater;
    };
    const Case cases[] = {
        // 3.0.1.5 against 3.0.2.1
        {{3, 0, 1, 5, 0, 0}, {3, 0, 2, 1, 0, 0}, "YYYNNN", "NNNYYY"},
        // only the service pack differs
        {{3, 0, 1, 5, 1, 0}, {3, 0, 1, 5, 2, 0}, "YYYNNN", "NNNYYY"},
        // only the build differs
        {{3, 0, 1, 5, 0, 0}, {3, 0, 1, 6, 0, 0}, "YYYYNN", "NNNNYY"},
        // only the patch differs
        {{3, 0, 1, 5, 0, u'a'}, {3, 0, 1, 5, 0, u'b'}, "YYYYYN", "NNNNNY"},
        // the major part decides before anything else
        {{2, 9, 9, 9, 9, 9}, {3, 0, 0, 0, 0, 0}, "NNNNNN", "YYYYYY"},
        // minor decides before a greater internal
        {{3, 1, 0, 0, 0, 0}, {3, 0, 9, 0, 0, 0}, "YNNNNN", "NNNNNN"},
        // unsigned comparison
        {{3, 0, 0, 0, 0, 0}, {0xFFFFFFFF, 0, 0, 0, 0, 0}, "NNNNNN", "YYYYYY"},
    };
    for (const auto& c : cases)
    {
        CRteVersion* first = Make(c.first);
        CRteVersion* second = Make(c.second);
        for (int level = 0; level <= 5; ++level)
        {
            const auto l = static_cast<CRteVersion::enumVersion>(level);
            EXPECT_EQ(first->IsEqual(second, l), c.equal[level] == 'Y') << "level " << level;
            EXPECT_EQ(second->IsEqual(first, l), c.equal[level] == 'Y') << "level " << level;
            EXPECT_EQ(second->IsGreater(first, l), c.secondGreater[level] == 'Y') << "level " << level;
            EXPECT_FALSE(first->IsGreater(first, l));
            EXPECT_TRUE(first->IsEqual(first, l));
        }
        // Comparing with nullptr gives false for both IsEqual and IsGreater.
        EXPECT_FALSE(first->IsEqual(nullptr, CRteVersion::VersionPatch));
        EXPECT_FALSE(first->IsGreater(nullptr, CRteVersion::VersionPatch));
        first->Release();
        second->Release();
    }
}

TEST(RteVersionTest, LevelsOutsideTheRangeStillCompareMajor)
{
    CRteVersion* a = Make({3, 0, 0, 0, 0, 0});
    CRteVersion* b = Make({4, 0, 0, 0, 0, 0});
    // -1 lies below level 0, yet the major part is still compared.
    EXPECT_FALSE(a->IsEqual(b, static_cast<CRteVersion::enumVersion>(-1)));
    EXPECT_TRUE(b->IsGreater(a, static_cast<CRteVersion::enumVersion>(-1)));
    a->Release();
    b->Release();
}

TEST(RteVersionTest, WritableFlagsGuardTheCheckedSetters)
{
    // A default-constructed version has every part read-only: each checked setter raises a
    // non-fatal 10050 and leaves the value at 0.
    auto* readOnly = new CRteVersion();
    struct Setter
    {
        const char* name;
        void (*set)(CRteVersion*);
    };
    const Setter setters[] = {
        {"Major", [](CRteVersion* v) { v->SetMajor(1); }},
        {"Minor", [](CRteVersion* v) { v->SetMinor(1); }},
        {"Internal", [](CRteVersion* v) { v->SetInternal(1); }},
        {"Build", [](CRteVersion* v) { v->SetBuild(1); }},
        {"Patch", [](CRteVersion* v) { v->SetPatch(u'x'); }},
        {"ServicePack", [](CRteVersion* v) { v->SetServicePack(1); }},
    };
    for (const auto& s : setters)
    {
        try
        {
            s.set(readOnly);
            ADD_FAILURE() << s.name;
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(e.ErrNum(), 10050u) << s.name;
            EXPECT_FALSE(e.IsFatal());
        }
    }
    EXPECT_EQ(readOnly->GetMajor(), 0u);
    EXPECT_EQ(readOnly->GetPatch(), 0);
    readOnly->Release();

    // The second and fifth flags make minor and patch writable while build stays read-only;
    // InternalSetBuild still changes it.
    auto* partly = new CRteVersion(false, true, false, false, true, false);
    partly->SetMinor(7);
    partly->SetPatch(u'b');
    EXPECT_THROW(partly->SetBuild(1), CRteException);
    EXPECT_EQ(partly->GetMinor(), 7u);
    EXPECT_EQ(partly->GetPatch(), u'b');
    partly->InternalSetBuild(9);
    EXPECT_EQ(partly->GetBuild(), 9u);
    partly->Release();
}

} // namespace
