// BaseKit's declarations as the engine receives them: a dump of every item
// compared with the checked-in list, and the properties of the surface that
// scripts rely on (index continuity, counts, values, flags).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/script/binding_table.h"
#include "core/script/module_state.h"
#include "tests/fake_engine/fake_engine.h"

namespace
{

using fake_engine::ClassDecl;
using fake_engine::MemberDecl;
using fake_engine::MemberKind;
using fake_engine::ModuleDecl;
using fake_engine::TypeSpec;

// Each test gets a fresh engine instance that loads the BaseKit module through its four entry
// points. SetUp insists that exactly one module was declared, because every test reads that
// declaration through Module().
class Registration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_instance = fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
        ASSERT_NE(m_instance, nullptr);
        ASSERT_EQ(fake_engine::Declarations(m_instance).size(), 1u);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp stopped it early, and m_instance is still
        // null if CreateInstance failed.
        if (m_instance)
        {
            QzvmDestroyInstance(m_instance);
        }
    }
    // Index 0 is valid only because SetUp asserted that there is exactly one declaration.
    const ModuleDecl& Module() const { return fake_engine::Declarations(m_instance)[0]; }

    qzHINSTANCE m_instance = nullptr;
};

// TESSALY_TEST_DIR must be defined when this file is compiled; the checked-in list is read from
// that directory.
const std::filesystem::path kGolden = std::filesystem::path(TESSALY_TEST_DIR) / "basekit_declarations.txt";

TEST_F(Registration, MatchesTheGoldenDump)
{
    const std::string dump = fake_engine::DumpDeclarations(Module());
    std::ifstream in(kGolden, std::ios::binary);
    // The dump is written only when the file is missing and TESSALY_WRITE_GOLDEN is set, and the
    // test is then skipped. An existing file is never overwritten here, and a missing file without
    // the variable fails at the next assertion.
    if (!in && std::getenv("TESSALY_WRITE_GOLDEN"))
    {
        std::ofstream(kGolden, std::ios::binary) << dump;
        GTEST_SKIP() << "golden dump written to " << kGolden;
    }
    ASSERT_TRUE(in) << kGolden;
    std::stringstream expected;
    // The whole file is read in binary mode, as it was written, so the comparison is byte for
    // byte, line endings included.
    expected << in.rdbuf();
    EXPECT_EQ(dump, expected.str());
}

TEST_F(Registration, CountsAndIndexContinuity)
{
    // BaseKit's own items; the colour manager's class and constant follow.
    ModuleDecl module = Module();
    // The colour manager's class and constant must be the last entries. The two asserts guard that
    // order before the pops drop them, so the counts below cover BaseKit alone.
    ASSERT_EQ(module.constants.back().name, "Color");
    ASSERT_EQ(module.classes.back().name, "ColorManager");
    module.constants.pop_back();
    module.classes.pop_back();
    EXPECT_EQ(module.constants.size(), 151u);
    EXPECT_EQ(module.classes.size(), 62u);
    // 45 functions and subs, then the 52 casts.
    ASSERT_EQ(module.globals.size(), 97u);
    int32_t casts = 0;
    // The casts are globals 45 through 96, which is 97 - 45 = 52 entries. Each one must start with
    // "C" and take at most one argument, so a reordered global lowers the count.
    for (size_t i = 45; i < module.globals.size(); ++i)
    {
        casts += module.globals[i].name.starts_with("C") && module.globals[i].maxArgs == 1;
    }
    EXPECT_EQ(casts, 52);

    std::map<MemberKind, int32_t> members;
    std::vector<int32_t> indices;
    for (const auto& g : module.globals)
    {
        indices.push_back(g.index);
    }
    int32_t withoutLifeCycle = 0;
    for (const auto& c : module.classes)
    {
        // A class with no life-cycle index adds nothing to the index list; exactly five classes
        // are expected to have none.
        if (c.lifeIndex == QZVM_NO_INDEX)
        {
            ++withoutLifeCycle;
        }
        else
        {
            indices.push_back(c.lifeIndex);
        }
        for (const auto& m : c.members)
        {
            ++members[m.kind];
            // A writable property uses two consecutive indices, the setter first. For example,
            // setIndex 40 must pair with index 41, and both go into the list.
            if (m.kind == MemberKind::Property && m.setIndex != -1)
            {
                EXPECT_EQ(m.setIndex + 1, m.index) << c.name << '.' << m.name;
                indices.push_back(m.setIndex);
            }
            indices.push_back(m.index);
        }
    }
    EXPECT_EQ(withoutLifeCycle, 5);
    EXPECT_EQ(members[MemberKind::MethodFunction], 103);
    EXPECT_EQ(members[MemberKind::MethodSub], 112);
    // Every property row of the class tables; the writable ones take two
    // indices each.
    EXPECT_EQ(members[MemberKind::Property], 229);

    std::sort(indices.begin(), indices.end());
    // After sorting, any duplicate sits next to its twin. This check is needed because the set
    // comparison below would merge duplicates silently.
    EXPECT_EQ(std::adjacent_find(indices.begin(), indices.end()), indices.end())
        << "an index is declared twice";
    std::set<int32_t> expected;
    // Expected indices run from 1 to 686, skipping the unused 579, which gives 685 values. The set
    // comparison then catches both gaps and stray indices.
    for (int32_t i = 1; i <= 686; ++i)
    {
        if (i != 579)
        {
            expected.insert(i);
        }
    }
    EXPECT_EQ(std::set<int32_t>(indices.begin(), indices.end()), expected);
}

TEST_F(Registration, ConstantsThatScriptsCompare)
{
    // Constants are looked up by name. If a name appeared twice, the later declaration would win.
    std::map<std::string, const fake_engine::ConstantDecl*> byName;
    for (const auto& c : Module().constants)
    {
        byName[c.name] = &c;
    }
    // Each case pins a constant's declared variant type and its integer value.
    struct Case
    {
        const char* name;
        uint32_t type;
        intptr_t value;
    } cases[] = {
        {"qzInputAccepted", QZVT_LONG, -998},
        {"qzJump", QZVT_LONG, -998},
        {"qzStatePress", QZVT_LONG, 1},
        {"qzStateRelease", QZVT_LONG, 0},
        {"qzErrorPRNGInvalidRange", QZVT_INTEGER, -401},
        {"qzDurationErrorIndeterminate", QZVT_LONG, -999999},
        {"qzTimeLimitUntilFeedback", QZVT_LONG, -3},
        {"qzUseCompareOption", QZVT_LONG, -1},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(byName.count(c.name)) << c.name;
        EXPECT_EQ(byName[c.name]->type, c.type) << c.name;
        EXPECT_EQ(byName[c.name]->value, c.value) << c.name;
    }
    EXPECT_EQ(byName["qzBackslash"]->text, "\\");
    EXPECT_EQ(byName["qzEmptyText"]->text, "");
    EXPECT_EQ(byName["qzLogNameOnsetToOnsetTime"]->text, "OnsetToOnsetTime");
    // Each of these constants is typed as an object of the class with the same name. That class
    // must be declared with flags 1 and no life-cycle index.
    for (const char* object : {"PRNG", "Clock", "Debug", "Rte", "TargetRegion"})
    {
        ASSERT_TRUE(byName.count(object)) << object;
        EXPECT_EQ(byName[object]->type, QZVT_OBJECT);
        EXPECT_EQ(byName[object]->className, object);
        const ClassDecl* cls = fake_engine::FindClass(m_instance, object);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->flags, 1u);
        EXPECT_EQ(cls->lifeIndex, QZVM_NO_INDEX);
    }
}

TEST_F(Registration, DefaultMembersAndTheVersionPatchText)
{
    std::set<std::string> defaults;
    for (const auto& c : Module().classes)
    {
        for (const auto& m : c.members)
        {
            if (m.flags & QZMF_DEFAULT)
            {
                // The key holds the index, so a member declared twice under one name counts once
                // per index, as ScriptEvent.Fire does at 188 and 189.
                defaults.insert(c.name + "." + m.name + "/" + std::to_string(m.index));
            }
            else
            {
                // Any member named Item must carry the default flag.
                EXPECT_NE(m.name, "Item") << c.name << " declares Item without the default flag";
            }
        }
    }
    for (const char* d : {"RteCollection.RequestItem/147", "ScriptEvent.Fire/188", "ScriptEvent.Fire/189",
                          "EventManager.GetEvent/193", "EventData.GetParameterValue/219",
                          "TargetRegion.CreateRect/298", "RteColor.Color/513"})
    {
        EXPECT_TRUE(defaults.count(d)) << d;
    }
    const ClassDecl* version = fake_engine::FindClass(m_instance, "RteVersion");
    ASSERT_NE(version, nullptr);
    // The test fails, rather than passing vacuously, if RteVersion has no Patch member.
    auto patch = std::find_if(version->members.begin(), version->members.end(),
                              [](const MemberDecl& m) { return m.name == "Patch"; });
    ASSERT_NE(patch, version->members.end());
    EXPECT_EQ(patch->result.type, uint32_t(QZVT_STRING));
}

TEST_F(Registration, TheUnusedIndexHasAnEmptyEntry)
{
    // The binding table must be empty at index 0, at the unused 579, and at
    // kFirstColorManagerIndex.
    const BindingTable& table = GetBindingTable();
    EXPECT_EQ(table[0], nullptr);
    EXPECT_EQ(table[579], nullptr);
    EXPECT_EQ(table[kFirstColorManagerIndex], nullptr);
}

TEST_F(Registration, TheColorManagerFollowsFromIndex687)
{
    const ClassDecl* manager = fake_engine::FindClass(m_instance, "ColorManager");
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->flags, 1u);
    EXPECT_EQ(manager->lifeIndex, QZVM_NO_INDEX);
    EXPECT_EQ(manager->base, "BaseKit.RteCollection");
    // The 141 members occupy consecutive indices from 687 to 827, since 827 - 687 + 1 = 141. The
    // colour names start at the third member, AliceBlue, index 689.
    ASSERT_EQ(manager->members.size(), 141u);
    EXPECT_EQ(manager->members[0].index, 687);
    EXPECT_EQ(manager->members[1].index, 688);
    EXPECT_EQ(manager->members[2].name, "AliceBlue");
    EXPECT_EQ(manager->members[2].index, 689);
    EXPECT_EQ(manager->members.back().name, "YellowGreen");
    EXPECT_EQ(manager->members.back().index, 827);
}

} // namespace
